// The measures of full and partial alignments, the consensus of several alignments and the
// tables of the two command modes that show them; alignment files are read by the one reader in
// io/alignment_files, as a run reads them.
#include "eval/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "base/kovra.hpp"
#include "base/utils.hpp"
#include "io/alignment_files.hpp"
#include "io/similarity_files.hpp"

namespace kovra {

namespace {

// Whether the target network pairs a and b (its pair rows are sorted).
bool target_pairs(const graph& g, int32_t a, int32_t b) {
  const auto first = g.pairs.other.begin() + g.pairs.start[a];
  const auto last = g.pairs.other.begin() + g.pairs.start[a + 1];
  return std::binary_search(first, last, b);
}

bool conserved_edge(const graph& g2, std::span<const int32_t> image, const edge& e) {
  const int32_t x = image[e.u];
  const int32_t y = image[e.v];
  return x >= 0 && y >= 0 && target_pairs(g2, x, y);
}

int32_t find_root(std::vector<int32_t>& parent, int32_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

}  // namespace

std::string evaluate_cell(double value) {
  if (!std::isfinite(value)) return "NA";
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

partial_alignment partial_alignment_of(const alignment& a) {
  partial_alignment p;
  const int32_t n1 = a.domain->vertex_count;
  kv_allocate("alignment", [&] { p.image.assign(a.perm.map.begin(), a.perm.map.begin() + n1); });
  p.mapped = n1;
  return p;
}

conserved_component evaluate_lccs(const graph& g1, const graph& g2,
                                  std::span<const int32_t> image) {
  const int32_t n1 = g1.vertex_count;
  std::vector<int32_t> parent, vertices, edges;
  kv_resize(parent, static_cast<std::size_t>(n1), "conserved subgraph");
  std::iota(parent.begin(), parent.end(), 0);
  kv_assign(vertices, static_cast<std::size_t>(n1), int32_t{0}, "conserved subgraph");
  kv_assign(edges, static_cast<std::size_t>(n1), int32_t{0}, "conserved subgraph");
  std::vector<uint8_t> touched;  // the vertex has a conserved edge
  kv_assign(touched, static_cast<std::size_t>(n1), uint8_t{0}, "conserved subgraph");
  for (const edge& e : g1.edges) {
    if (!conserved_edge(g2, image, e)) continue;
    touched[e.u] = touched[e.v] = 1;
    const int32_t a = find_root(parent, e.u);
    const int32_t b = find_root(parent, e.v);
    if (a != b) parent[a] = b;
  }
  for (const edge& e : g1.edges)
    if (conserved_edge(g2, image, e)) ++edges[find_root(parent, e.u)];
  for (int32_t v = 0; v < n1; ++v)
    if (touched[v]) ++vertices[find_root(parent, v)];
  conserved_component best;
  for (int32_t v = 0; v < n1; ++v) {
    if (vertices[v] > best.vertices || (vertices[v] == best.vertices && edges[v] > best.edges))
      best = {vertices[v], edges[v]};
  }
  return best;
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

std::string final_pairs_text(const alignment& best,
                             std::span<const std::vector<int32_t>> round_bests,
                             std::span<const alignment* const> members) {
  std::string text = "source\ttarget\tround_share\tpopulation_share\n";
  const graph& g1 = *best.domain;
  const graph& g2 = *best.range;
  for (int32_t i = 0; i < g1.vertex_count; ++i) {
    const int32_t t = best.perm.map[i];
    int32_t rounds = 0, agreeing = 0;
    for (const std::vector<int32_t>& r : round_bests) rounds += r[i] == t;
    for (const alignment* m : members) agreeing += m->perm.map[i] == t;
    const std::string round_share =
        evaluate_cell(static_cast<double>(rounds) / static_cast<double>(round_bests.size()));
    const std::string member_share =
        evaluate_cell(static_cast<double>(agreeing) / static_cast<double>(members.size()));
    kv_allocate("pair agreement", [&] {
      (((((text += g1.vertices_by_number[i].name) += '\t') += g2.vertices_by_number[t].name) +=
        '\t') += round_share) += '\t';
      (text += member_share) += '\n';
    });
  }
  return text;
}

double rounds_stability(std::span<const std::vector<int32_t>> round_bests,
                        std::span<const double> scores, std::span<const int32_t> starts) {
  const auto best_of = [&](int32_t unlike) {
    int32_t found = -1;
    for (std::size_t r = 0; r < round_bests.size(); ++r) {
      if (unlike >= 0 && starts[r] == starts[static_cast<std::size_t>(unlike)]) continue;
      if (found < 0 || scores[r] > scores[static_cast<std::size_t>(found)])
        found = static_cast<int32_t>(r);
    }
    return found;
  };
  const int32_t first = best_of(-1);
  const int32_t second = first < 0 ? -1 : best_of(first);
  if (second < 0) return -1.0;
  const std::vector<int32_t>& a = round_bests[static_cast<std::size_t>(first)];
  const std::vector<int32_t>& b = round_bests[static_cast<std::size_t>(second)];
  std::size_t alike = 0;
  for (std::size_t i = 0; i < a.size(); ++i) alike += a[i] == b[i];
  return a.empty() ? 1.0 : static_cast<double>(alike) / static_cast<double>(a.size());
}

// ---- The tables of the modes ----

namespace {

// A network of the modes, read as a run reads it.
std::unique_ptr<graph> mode_network(const std::string& path, const network_options& network,
                                    const message_sink& messages, const stop_token& stop) {
  std::string summary;
  return network_read(path, network, summary, messages, stop);
}

}  // namespace

std::string evaluation_header() {
  return "file\tmapped\tmapped_share\tEC\tICS\tS3\tLCCS_vertices\tLCCS_edges\tnode_score\t"
         "node_correctness\tGO_consistency\tGO_pairs\tGO_source_annotated\tGO_target_annotated";
}

std::string evaluation_row_text(const evaluation_row& row) {
  const alignment_measures& m = row.measures;
  auto count = [](const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "NA"; };
  const std::string go = row.go ? evaluate_cell(row.go->mean) + "\t" + std::to_string(row.go->pairs)
                                : std::string("NA\tNA");
  return kv_format("%s\t%d\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%s", row.file.c_str(), m.mapped,
                   evaluate_cell(row.mapped_share).c_str(), evaluate_cell(m.ec).c_str(),
                   evaluate_cell(m.ics).c_str(), evaluate_cell(m.s3).c_str(), m.lccs.vertices,
                   m.lccs.edges, row.node_score ? evaluate_cell(*row.node_score).c_str() : "NA",
                   evaluate_cell(m.node_correctness).c_str(), go.c_str(),
                   count(row.go_source_annotated).c_str(), count(row.go_target_annotated).c_str());
}

std::string evaluation_table_text(const evaluation_table& table) {
  std::string text = table.header + "\n";
  for (const evaluation_row& row : table.rows) text += evaluation_row_text(row) + "\n";
  return text;
}

evaluation_row evaluate_row(const evaluation_inputs& inputs, const std::string& file,
                            std::span<const int32_t> image) {
  const graph& g1 = *inputs.source;
  const graph& g2 = *inputs.target;
  evaluation_row row;
  row.file = file;
  row.measures = evaluate_measures(g1, g2, image);
  row.mapped_share = static_cast<double>(row.measures.mapped) / g1.vertex_count;
  if (inputs.similarity != nullptr) row.node_score = evaluate_node_score(*inputs.similarity, image);
  if (inputs.annotations != nullptr) {
    const side_annotations& a = *inputs.annotations;
    row.go = evaluate_go(a.source, a.target, g1, g2, image);
    row.go_source_annotated = go_annotations_named(a.source, g1);
    row.go_target_annotated = go_annotations_named(a.target, g2);
  }
  return row;
}

evaluation_table evaluate_table(const evaluation_inputs& inputs, std::span<const std::string> names,
                                std::span<const partial_alignment> alignments) {
  evaluation_table table;
  table.header = evaluation_header();
  for (std::size_t k = 0; k < alignments.size() && k < names.size(); ++k) {
    evaluation_row row = evaluate_row(inputs, names[k], alignments[k].image);
    kv_allocate("evaluation", [&] { table.rows.push_back(std::move(row)); });
  }
  return table;
}

evaluation_inputs evaluation_files::view() const {
  return {source.get(), target.get(), similarity.get(), annotated ? &annotations : nullptr};
}

evaluation_files evaluation_files_read(const evaluate_options& options,
                                       const message_sink& messages, const stop_token& stop) {
  evaluation_files files;
  files.source = mode_network(options.source_path, options.network, messages, stop);
  files.target = mode_network(options.target_path, options.network, messages, stop);
  const graph& g1 = *files.source;
  const graph& g2 = *files.target;
  if (options.matrix_path) {
    files.similarity = carrier_create(g1, g2, measure_kind::ec, 1.0f, options.matrix_path->c_str(),
                                      options.sparse_matrix, messages, stop);
  }
  for (const auto& [paths, side] :
       {std::pair{&options.annotation_paths, std::optional<annotation_side>()},
        std::pair{&options.source_annotation_paths, std::optional(annotation_side::source)},
        std::pair{&options.target_annotation_paths, std::optional(annotation_side::target)}}) {
    for (const std::string& path : *paths)
      side_annotations_add(files.annotations, path, options.aspect, side, g1, g2, messages, stop);
    files.annotated = files.annotated || !paths->empty();
  }
  if (files.annotated) {
    kv_note(messages,
            kv_format("GO terms for %d of %d source proteins and %d of %d target proteins.",
                      go_annotations_named(files.annotations.source, g1), g1.vertex_count,
                      go_annotations_named(files.annotations.target, g2), g2.vertex_count));
  }
  return files;
}

partial_alignment evaluation_alignment_read(const evaluation_files& files, const std::string& path,
                                            bool target_first, const message_sink& messages,
                                            const stop_token& stop) {
  std::vector<std::string> notes;
  partial_alignment p =
      partial_alignment_read(*files.source, *files.target, path, {target_first}, &notes, stop);
  for (const std::string& note : notes) kv_note(messages, note);
  return p;
}

evaluation_table evaluate_table(const evaluate_options& options, const message_sink& messages,
                                const stop_token& stop) {
  const evaluation_files files = evaluation_files_read(options, messages, stop);
  evaluation_table table;
  table.header = evaluation_header();
  for (const std::string& path : options.alignment_paths) {
    const partial_alignment p =
        evaluation_alignment_read(files, path, options.target_first, messages, stop);
    evaluation_row row = evaluate_row(files.view(), path, p.image);
    kv_allocate("evaluation", [&] { table.rows.push_back(std::move(row)); });
  }
  return table;
}

consensus_listing consensus_table(const graph& g1, const graph& g2,
                                  std::span<const partial_alignment> alignments) {
  consensus_listing listing;
  listing.header = "source\ttarget\tcount\tfrequency";
  const double files = static_cast<double>(alignments.size());
  for (const consensus_pair& k : consensus_count(g1, g2, alignments)) {
    kv_allocate("consensus", [&] {
      listing.rows.push_back({g1.vertices_by_number[k.source].name,
                              g2.vertices_by_number[k.target].name, k.count, k.count / files});
    });
  }
  return listing;
}

consensus_listing consensus_table(const evaluate_options& options, const message_sink& messages,
                                  const stop_token& stop) {
  evaluation_files files;
  files.source = mode_network(options.source_path, options.network, messages, stop);
  files.target = mode_network(options.target_path, options.network, messages, stop);
  std::vector<partial_alignment> alignments;
  for (const std::string& path : options.alignment_paths) {
    partial_alignment p =
        evaluation_alignment_read(files, path, options.target_first, messages, stop);
    kv_allocate("consensus", [&] { alignments.push_back(std::move(p)); });
  }
  return consensus_table(*files.source, *files.target, alignments);
}

std::string consensus_row_text(const consensus_row& row) {
  return row.source + "\t" + row.target + "\t" + std::to_string(row.count) + "\t" +
         evaluate_cell(row.frequency);
}

std::string consensus_table_text(const consensus_listing& listing) {
  std::string text = listing.header + "\n";
  for (const consensus_row& row : listing.rows) text += consensus_row_text(row) + "\n";
  return text;
}

}  // namespace kovra
