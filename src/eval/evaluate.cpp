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

// Works in two passes: the vertices first, to fill is_image and the counts, then the edges of both
// networks. image needs an entry for each vertex of g1, and each one not negative must be a valid
// vertex number of g2, since it indexes is_image and the target's names unchecked.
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
    // A flag rather than a count, so a target reached from two sources would still contribute its
    // edges to induced once.
    is_image[t] = 1;
    correct += g1.vertices_by_number[i].name == g2.vertices_by_number[t].name;
  }
  for (const edge& e : g1.edges) m.conserved += conserved_edge(g2, image, e);
  // Needs is_image complete, so it cannot be merged into the vertex loop: an edge counts only when
  // both its ends are images.
  for (const edge& e : g2.edges) m.induced += is_image[e.u] && is_image[e.v];
  // Held as a double so that the divisions below are not integer ones. With E1 = 10, induced = 8
  // and conserved = 6, EC is 0.6, ICS is 0.75 and S3 is 6 / (10 + 8 - 6) = 0.5. When nothing is
  // induced and nothing conserved, ICS is 0/0, a NaN rather than a trap.
  const double conserved = m.conserved;
  m.ec = conserved / g1.edge_count;
  m.ics = conserved / m.induced;
  m.s3 = conserved / (static_cast<double>(g1.edge_count) + m.induced - conserved);
  m.lccs = evaluate_lccs(g1, g2, image);
  m.node_correctness = static_cast<double>(correct) / g1.vertex_count;
  return m;
}

namespace {

// Sum of the similarities of the mapped pairs over N1 (an unmapped vertex adds 0), so that a full
// alignment gets the node score of its run.
double evaluate_node_score(const carrier& c, std::span<const int32_t> image) {
  double sum = 0.0;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (image[i] >= 0) sum += carrier_similarity(c, static_cast<int32_t>(i), image[i]);
  // The divisor is the length of image, not the number of mapped pairs, so leaving vertices
  // unmapped cannot raise the score. An empty image gives NaN.
  return sum / static_cast<double>(image.size());
}

}  // namespace

// Looks both proteins up by name, each in its own network's annotations, and averages the Jaccard
// index over the pairs found on both sides.
go_consistency evaluate_go(const go_annotations& source, const go_annotations& target,
                           const graph& g1, const graph& g2, std::span<const int32_t> image) {
  go_consistency result;
  double sum = 0.0;
  for (int32_t i = 0; i < g1.vertex_count; ++i) {
    if (image[i] < 0) continue;
    const auto s = source.terms.find(g1.vertices_by_number[i].name);
    const auto t = target.terms.find(g2.vertices_by_number[image[i]].name);
    // A pair lacking annotations on either side is left out of the mean altogether; it does not
    // count as a 0.
    if (s == source.terms.end() || t == target.terms.end()) continue;
    const std::vector<int32_t>& x = s->second;
    const std::vector<int32_t>& y = t->second;
    std::size_t common = 0;
    // A merge walk that steps past the smaller term, so both lists must be ascending; in an
    // unsorted list common terms would be missed. For {1, 3, 5} and {3, 5, 9} it skips 1, matches
    // 3 and 5, and stops with common = 2.
    for (std::size_t p = 0, q = 0; p < x.size() && q < y.size();) {
      if (x[p] == y[q]) {
        ++common, ++p, ++q;
      } else if (x[p] < y[q]) {
        ++p;
      } else {
        ++q;
      }
    }
    // The size of the union is both sizes less the shared terms, which would otherwise count
    // twice: 3 + 3 - 2 = 4 in the case above, so the pair adds 0.5. The two lists must not both be
    // empty, or 0/0 would turn the whole sum into NaN.
    sum += static_cast<double>(common) / static_cast<double>(x.size() + y.size() - common);
    ++result.pairs;
  }
  result.mean = result.pairs > 0 ? sum / result.pairs : std::nan("");
  return result;
}

// ---- Consensus ----

namespace {

// Every pair that one of the alignments maps, most frequent first, then by source and target
// name.
std::vector<consensus_pair> consensus_count(const graph& g1, const graph& g2,
                                            std::span<const partial_alignment> alignments) {
  // Starts with one entry of count 1 per mapped pair and alignment; sorting then brings equal
  // pairs together so that they can be folded.
  std::vector<consensus_pair> pairs;
  for (const partial_alignment& p : alignments) {
    for (int32_t i = 0; i < g1.vertex_count; ++i) {
      if (p.image[i] >= 0) kv_allocate("consensus", [&] { pairs.push_back({i, p.image[i], 1}); });
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const consensus_pair& a, const consensus_pair& b) {
    return a.source != b.source ? a.source < b.source : a.target < b.target;
  });
  // The length of the folded prefix. It never exceeds k, so writing at kept cannot overwrite an
  // entry not yet read. The entries (4,7), (4,7), (4,9) become (4,7) with count 2 and (4,9) with
  // count 1.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (kept > 0 && pairs[kept - 1].source == pairs[k].source &&
        pairs[kept - 1].target == pairs[k].target) {
      ++pairs[kept - 1].count;
    } else {
      pairs[kept++] = pairs[k];
    }
  }
  // Drops the leftovers behind the folded prefix; this has to come before the second sort, which
  // would mix them back in.
  pairs.resize(kept);
  // Ties are settled by names, not vertex numbers, so the listing does not hang on how the
  // networks number their vertices.
  std::sort(pairs.begin(), pairs.end(), [&](const consensus_pair& a, const consensus_pair& b) {
    if (a.count != b.count) return a.count > b.count;
    const std::string& sa = g1.vertices_by_number[a.source].name;
    const std::string& sb = g1.vertices_by_number[b.source].name;
    if (sa != sb) return sa < sb;
    return g2.vertices_by_number[a.target].name < g2.vertices_by_number[b.target].name;
  });
  return pairs;
}

}  // namespace

// ---- The tables of the modes ----

namespace {

// A network of the modes, read as a run reads it.
std::unique_ptr<graph> mode_network(const std::string& path, const network_options& network,
                                    const message_sink& messages, const stop_token& stop) {
  // network_read takes a string for its summary; the modes do not use it, so it ends here.
  std::string summary;
  return network_read(path, network, summary, messages, stop);
}

}  // namespace

std::string evaluation_header() {
  // The order of these 14 columns must match the format in evaluation_row_text; a column added to
  // one needs its cell in the other.
  return "file\tmapped\tmapped_share\tEC\tICS\tS3\tLCCS_vertices\tLCCS_edges\tnode_score\t"
         "node_correctness\tGO_consistency\tGO_pairs\tGO_source_annotated\tGO_target_annotated";
}

std::string evaluation_row_text(const evaluation_row& row) {
  const alignment_measures& m = row.measures;
  auto count = [](const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "NA"; };
  // Two cells joined by a tab, which is why the format below has 13 conversions for 14 columns.
  const std::string go = row.go ? evaluate_cell(row.go->mean) + "\t" + std::to_string(row.go->pairs)
                                : std::string("NA\tNA");
  // The strings behind the c_str() pointers are temporaries that live until the end of this full
  // expression, so the pointers hold for the call but must not be stored.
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
  // Both networks are required and dereferenced unchecked; similarity and annotations may be null,
  // which leaves their optional fields empty.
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
  // Stops at the shorter of the two lists, so an alignment without a name gets no row.
  for (std::size_t k = 0; k < alignments.size() && k < names.size(); ++k) {
    evaluation_row row = evaluate_row(inputs, names[k], alignments[k].image);
    kv_allocate("evaluation", [&] { table.rows.push_back(std::move(row)); });
  }
  return table;
}

evaluation_inputs evaluation_files::view() const {
  // The view borrows and owns nothing. Its annotations pointer leads into this object itself, so
  // the object must neither be moved nor destroyed while the view is in use.
  return {source.get(), target.get(), similarity.get(), annotated ? &annotations : nullptr};
}

evaluation_files evaluation_files_read(const evaluate_options& options,
                                       const message_sink& messages, const stop_token& stop) {
  evaluation_files files;
  // The networks come first because the similarities and the annotations are both read against the
  // two graphs.
  files.source = mode_network(options.source_path, options.network, messages, stop);
  files.target = mode_network(options.target_path, options.network, messages, stop);
  const graph& g1 = *files.source;
  const graph& g2 = *files.target;
  if (options.matrix_path) {
    files.similarity = carrier_create(g1, g2, measure_kind::ec, 1.0f, options.matrix_path->c_str(),
                                      options.sparse_matrix, messages, stop);
  }
  // An empty side marks the files whose proteins are matched by name. Its type is spelled out so
  // that all three pairs have the same type, which a braced list in a range-for needs.
  for (const auto& [paths, side] :
       {std::pair{&options.annotation_paths, std::optional<annotation_side>()},
        std::pair{&options.source_annotation_paths, std::optional(annotation_side::source)},
        std::pair{&options.target_annotation_paths, std::optional(annotation_side::target)}}) {
    for (const std::string& path : *paths)
      side_annotations_add(files.annotations, path, options.aspect, side, g1, g2, messages, stop);
    files.annotated = files.annotated || !paths->empty();
  }
  // Comes after the loop, so the counts cover the annotations of all the files together.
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
  // Notes are passed on only once the read has returned; if it throws, those gathered so far are
  // not sent.
  for (const std::string& note : notes) kv_note(messages, note);
  return p;
}

evaluation_table evaluate_table(const evaluate_options& options, const message_sink& messages,
                                const stop_token& stop) {
  // Read once and shared by every alignment, so the rows differ only by their alignment file. An
  // exception from any file ends the call without a table.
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
  // A double, so that count / files keeps its fraction: 2 of 3 alignments gives about 0.667.
  // Without alignments there are no pairs, and the division is never reached.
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
  // Only the networks are filled in, which is all that evaluation_alignment_read uses; similarity
  // stays null.
  evaluation_files files;
  files.source = mode_network(options.source_path, options.network, messages, stop);
  files.target = mode_network(options.target_path, options.network, messages, stop);
  std::vector<partial_alignment> alignments;
  for (const std::string& path : options.alignment_paths) {
    partial_alignment p =
        evaluation_alignment_read(files, path, options.target_first, messages, stop);
    // All alignments are kept in memory until the end, as a pair's count is known only after the
    // last file.
    kv_allocate("consensus", [&] { alignments.push_back(std::move(p)); });
  }
  return consensus_table(*files.source, *files.target, alignments);
}

std::string consensus_row_text(const consensus_row& row) {
  return row.source + "\t" + row.target + "\t" + std::to_string(row.count) + "\t" +
         evaluate_cell(row.frequency);
}

std::string consensus_table_text(const consensus_listing& listing) {
  // With no rows the text is still the header line.
  std::string text = listing.header + "\n";
  for (const consensus_row& row : listing.rows) text += consensus_row_text(row) + "\n";
  return text;
}

}  // namespace kovra
