// The measures of full and partial alignments, GO annotation files (each network's own), the
// consensus of several alignments and the two command modes that print them; alignment files
// are read by the one reader in alignment.cpp, as a run reads them.
#include "eval/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "base/kovra.hpp"
#include "cli/output.hpp"
#include "base/utils.hpp"

namespace kovra {

namespace {

// The words of a line split at spaces, tabs and line ends.
void split_words(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && kv_is_space(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !kv_is_space(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
}

[[noreturn]] void fail_open(const char* what, const std::string& path) {
  kv_error("Couldn't open %s file: %s", what, path.c_str());
  kv_quit(1);
}

// Reads both networks, as a run reads them, for a mode whose standard output is a table: the
// reading lines go to standard error.
void read_networks(const std::string& source_path, const std::string& target_path,
                   const network_options& network, std::unique_ptr<graph>& g1,
                   std::unique_ptr<graph>& g2) {
  std::string summary;
  g1 = network_read(source_path, network, summary, stderr);
  g2 = network_read(target_path, network, summary, stderr);
}

// The GO terms of the two networks' proteins, each network's from its own files.
struct side_annotations {
  go_annotations source, target;
};

// Reads one annotation file into the side it is given for or, without one, the side that holds
// more of its names; a file that names proteins of neither network, or as many of each, is
// refused. Says on standard error where each file went.
void add_annotation_file(side_annotations& sides, const std::string& path, char aspect,
                         std::optional<annotation_side> given, const graph& g1, const graph& g2) {
  go_annotations file;
  go_annotations_read(file, path, aspect);
  const int32_t in_source = go_annotations_named(file, g1);
  const int32_t in_target = go_annotations_named(file, g2);
  const annotation_side side = given ? *given : go_annotations_side(in_source, in_target);
  if (side == annotation_side::neither || side == annotation_side::both) {
    kv_error(
        "Annotation file %s names %d of the source network's proteins and %d of the target "
        "network's: expected most of its names in one network (or give it with "
        "--annotations-source or --annotations-target)",
        path.c_str(), in_source, in_target);
    kv_quit(1);
  }
  const bool source = side == annotation_side::source;
  kv_error("%s: GO annotations of the %s network (it names %d source and %d target proteins)",
           path.c_str(), source ? "source" : "target", in_source, in_target);
  go_annotations_merge(source ? sides.source : sides.target, file);
}

side_annotations read_annotations(const evaluate_options& options, const graph& g1,
                                  const graph& g2) {
  side_annotations sides;
  for (const std::string& path : options.annotation_paths)
    add_annotation_file(sides, path, options.aspect, std::nullopt, g1, g2);
  for (const std::string& path : options.source_annotation_paths)
    add_annotation_file(sides, path, options.aspect, annotation_side::source, g1, g2);
  for (const std::string& path : options.target_annotation_paths)
    add_annotation_file(sides, path, options.aspect, annotation_side::target, g1, g2);
  return sides;
}

// An alignment file of the modes, its notes on standard error.
partial_alignment read_alignment_file(const graph& g1, const graph& g2, const std::string& path,
                                      bool target_first) {
  std::vector<std::string> notes;
  partial_alignment p = partial_alignment_read(g1, g2, path, {target_first}, &notes);
  for (const std::string& note : notes) kv_error("%s", note.c_str());
  return p;
}

}  // namespace

partial_alignment partial_alignment_of(const alignment& a) {
  partial_alignment p;
  const int32_t n1 = a.domain->vertex_count;
  kv_allocate("alignment", [&] { p.image.assign(a.perm.map.begin(), a.perm.map.begin() + n1); });
  p.mapped = n1;
  return p;
}

alignment_measures evaluate_measures(const graph& g1, const graph& g2,
                                     std::span<const int32_t> image) {
  alignment_measures m;
  std::vector<uint8_t> is_image;
  kv_assign(is_image, static_cast<std::size_t>(g2.vertex_count), uint8_t{0}, "alignment");
  int32_t correct = 0;
  for (int32_t i = 0; i < g1.vertex_count; ++i) {
    const int32_t t = image[i];
    if (t < 0) continue;
    ++m.mapped;
    is_image[t] = 1;
    correct += g1.vertices_by_number[i].name == g2.vertices_by_number[t].name;
  }
  for (const edge& e : g1.edges) m.conserved += conserved_edge(g2, image, e);
  for (const edge& e : g2.edges) m.induced += is_image[e.u] && is_image[e.v];
  const double conserved = m.conserved;
  m.ec = conserved / g1.edge_count;
  m.ics = conserved / m.induced;
  m.s3 = conserved / (static_cast<double>(g1.edge_count) + m.induced - conserved);
  m.lccs = evaluate_lccs(g1, g2, image);
  m.node_correctness = static_cast<double>(correct) / g1.vertex_count;
  return m;
}

double evaluate_node_score(const carrier& c, std::span<const int32_t> image) {
  double sum = 0.0;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (image[i] >= 0) sum += carrier_similarity(c, static_cast<int32_t>(i), image[i]);
  return sum / static_cast<double>(image.size());
}

// ---- GO annotations ----

namespace {

// "GO:" and seven digits; -1 for anything else.
int32_t go_number(std::string_view text) {
  if (text.size() != 10 || !text.starts_with("GO:")) return -1;
  int32_t value = 0;
  for (char c : text.substr(3)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The tab-separated fields of a line without its line end.
void split_tabs(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::size_t start = 0;
  for (std::size_t at = 0; at <= line.size(); ++at) {
    if (at == line.size() || line[at] == '\t') {
      fields.push_back(line.substr(start, at - start));
      start = at + 1;
    }
  }
}

void add_term(go_annotations& a, std::string_view name, int32_t term) {
  if (name.empty()) return;
  kv_allocate("annotations", [&] { a.terms[std::string(name)].push_back(term); });
}

void sort_terms(go_annotations& a) {
  for (auto& [name, terms] : a.terms) {
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  }
}

}  // namespace

void go_annotations_read(go_annotations& a, const std::string& path, char aspect) {
  text_reader r;
  if (!text_reader_open(r, path)) fail_open("annotation", path);
  std::vector<std::string_view> fields, words;
  std::string_view raw;
  int32_t number = 0;
  auto format_error = [&](const char* expected) {
    network_line_error("File format error in annotation file", path, number, raw, expected);
  };
  while (text_reader_line(r, raw)) {
    ++number;
    if (raw.starts_with('!')) continue;
    split_tabs(raw, fields);
    if (fields.size() >= 15) {  // a GAF row (2.x has 17 columns; the last two are optional)
      const int32_t term = go_number(fields[4]);
      if (term < 0) format_error("a GO identifier (GO:0000001) in column 5 of a GAF row");
      if (fields[3].find("NOT") != std::string_view::npos) continue;
      if (aspect != 0 && (fields[8].size() != 1 || fields[8][0] != aspect)) continue;
      add_term(a, fields[1], term);
      if (fields[2] != fields[1]) add_term(a, fields[2], term);
      continue;
    }
    split_words(raw, words);
    if (words.empty() || words[0].starts_with('#')) continue;
    if (words.size() != 2 || go_number(words[1]) < 0)
      format_error("a GAF row of 15 to 17 tab-separated columns, or a protein and a GO identifier");
    if (aspect != 0) {
      kv_error("Option --aspect needs GAF annotations, not a list (line = %d): %s", number,
               path.c_str());
      kv_quit(1);
    }
    add_term(a, words[0], go_number(words[1]));
  }
  if (r.error) fail_open("annotation", path);
  sort_terms(a);
}

void go_annotations_merge(go_annotations& into, const go_annotations& from) {
  for (const auto& entry : from.terms) {
    kv_allocate("annotations", [&] {
      std::vector<int32_t>& list = into.terms[entry.first];
      list.insert(list.end(), entry.second.begin(), entry.second.end());
    });
  }
  sort_terms(into);
}

int32_t go_annotations_named(const go_annotations& a, const graph& g) {
  int32_t named = 0;
  for (const auto& [name, terms] : a.terms) named += graph_find_vertex_number(g, name) >= 0;
  return named;
}

annotation_side go_annotations_side(int32_t source_named, int32_t target_named) {
  if (source_named == 0 && target_named == 0) return annotation_side::neither;
  if (source_named == target_named) return annotation_side::both;
  return source_named > target_named ? annotation_side::source : annotation_side::target;
}

go_consistency evaluate_go(const go_annotations& source, const go_annotations& target,
                           const graph& g1, const graph& g2, std::span<const int32_t> image) {
  go_consistency result;
  double sum = 0.0;
  for (int32_t i = 0; i < g1.vertex_count; ++i) {
    if (image[i] < 0) continue;
    const auto s = source.terms.find(g1.vertices_by_number[i].name);
    const auto t = target.terms.find(g2.vertices_by_number[image[i]].name);
    if (s == source.terms.end() || t == target.terms.end()) continue;
    const std::vector<int32_t>& x = s->second;
    const std::vector<int32_t>& y = t->second;
    std::size_t common = 0;
    for (std::size_t p = 0, q = 0; p < x.size() && q < y.size();) {
      if (x[p] == y[q]) {
        ++common, ++p, ++q;
      } else if (x[p] < y[q]) {
        ++p;
      } else {
        ++q;
      }
    }
    sum += static_cast<double>(common) / static_cast<double>(x.size() + y.size() - common);
    ++result.pairs;
  }
  result.mean = result.pairs > 0 ? sum / result.pairs : std::nan("");
  return result;
}

// ---- Consensus ----

std::vector<consensus_pair> consensus_count(const graph& g1, const graph& g2,
                                            std::span<const partial_alignment> alignments) {
  std::vector<consensus_pair> pairs;
  for (const partial_alignment& p : alignments) {
    for (int32_t i = 0; i < g1.vertex_count; ++i) {
      if (p.image[i] >= 0) kv_allocate("consensus", [&] { pairs.push_back({i, p.image[i], 1}); });
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const consensus_pair& a, const consensus_pair& b) {
    return a.source != b.source ? a.source < b.source : a.target < b.target;
  });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (kept > 0 && pairs[kept - 1].source == pairs[k].source &&
        pairs[kept - 1].target == pairs[k].target) {
      ++pairs[kept - 1].count;
    } else {
      pairs[kept++] = pairs[k];
    }
  }
  pairs.resize(kept);
  std::sort(pairs.begin(), pairs.end(), [&](const consensus_pair& a, const consensus_pair& b) {
    if (a.count != b.count) return a.count > b.count;
    const std::string& sa = g1.vertices_by_number[a.source].name;
    const std::string& sb = g1.vertices_by_number[b.source].name;
    if (sa != sb) return sa < sb;
    return g2.vertices_by_number[a.target].name < g2.vertices_by_number[b.target].name;
  });
  return pairs;
}

void final_pairs_write(const std::string& path, const alignment& best,
                       std::span<const std::vector<int32_t>> round_bests,
                       std::span<const alignment* const> members) {
  output_write_text(path, final_pairs_text(best, round_bests, members));
}

void evaluate_run(const evaluate_options& options) {
  std::unique_ptr<graph> g1, g2;
  read_networks(options.source_path, options.target_path, options.network, g1, g2);
  std::unique_ptr<carrier> c;
  if (options.matrix_path) {
    c = carrier_create(*g1, *g2, measure_kind::ec, 1.0f, options.matrix_path->c_str(),
                       options.sparse_matrix);
  }
  const side_annotations annotations = read_annotations(options, *g1, *g2);
  const bool go = !options.annotation_paths.empty() || !options.source_annotation_paths.empty() ||
                  !options.target_annotation_paths.empty();
  // How many proteins of each network have terms, the same for every row.
  std::string annotated = "NA\tNA";
  if (go) {
    const int32_t source = go_annotations_named(annotations.source, *g1);
    const int32_t target = go_annotations_named(annotations.target, *g2);
    kv_error("GO terms for %d of %d source proteins and %d of %d target proteins.", source,
             g1->vertex_count, target, g2->vertex_count);
    annotated = std::to_string(source) + "\t" + std::to_string(target);
  }
  std::fflush(stderr);
  std::puts(
      "file\tmapped\tmapped_share\tEC\tICS\tS3\tLCCS_vertices\tLCCS_edges\tnode_score\t"
      "node_correctness\tGO_consistency\tGO_pairs\tGO_source_annotated\tGO_target_annotated");
  for (const std::string& path : options.alignment_paths) {
    const partial_alignment p = read_alignment_file(*g1, *g2, path, options.target_first);
    const alignment_measures m = evaluate_measures(*g1, *g2, p.image);
    const std::string node = c ? evaluate_cell(evaluate_node_score(*c, p.image)) : "NA";
    std::string consistency = "NA\tNA";
    if (go) {
      const go_consistency k =
          evaluate_go(annotations.source, annotations.target, *g1, *g2, p.image);
      consistency = evaluate_cell(k.mean) + "\t" + std::to_string(k.pairs);
    }
    std::printf("%s\t%d\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\n", path.c_str(), m.mapped,
                evaluate_cell(static_cast<double>(m.mapped) / g1->vertex_count).c_str(),
                evaluate_cell(m.ec).c_str(), evaluate_cell(m.ics).c_str(),
                evaluate_cell(m.s3).c_str(), m.lccs.vertices,
                m.lccs.edges, node.c_str(), evaluate_cell(m.node_correctness).c_str(),
                consistency.c_str(), annotated.c_str());
    std::fflush(stdout);
  }
}

void consensus_run(const consensus_options& options) {
  std::unique_ptr<graph> g1, g2;
  read_networks(options.source_path, options.target_path, options.network, g1, g2);
  std::vector<partial_alignment> alignments;
  for (const std::string& path : options.alignment_paths) {
    partial_alignment p = read_alignment_file(*g1, *g2, path, options.target_first);
    kv_allocate("consensus", [&] { alignments.push_back(std::move(p)); });
  }
  const std::vector<consensus_pair> pairs = consensus_count(*g1, *g2, alignments);
  std::fflush(stderr);
  std::puts("source\ttarget\tcount\tfrequency");
  const double files = static_cast<double>(alignments.size());
  for (const consensus_pair& k : pairs) {
    std::printf("%s\t%s\t%d\t%s\n", g1->vertices_by_number[k.source].name.c_str(),
                g2->vertices_by_number[k.target].name.c_str(), k.count,
                evaluate_cell(k.count / files).c_str());
  }
  std::fflush(stdout);
}

}  // namespace kovra
