// Evaluating alignments as published comparisons do: the measures of one alignment (EC, ICS, S3,
// the largest connected common subgraph, node correctness, node score, GO consistency) over full
// or partial alignments (read with partial_alignment_read, alignment.hpp), and the consensus of
// several alignments. Nothing here is on the search's hot path: runs call it for reports and
// final files only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/alignment.hpp"
#include "model/conserved.hpp"
#include "search/agreement.hpp"
#include "model/carrier.hpp"
#include "io/formats.hpp"
#include "model/graph.hpp"

namespace kovra {

// The first N1 entries of a.perm (every source vertex mapped).
partial_alignment partial_alignment_of(const alignment& a);

// The topological measures of a (partial) alignment. An unmapped source vertex conserves nothing:
// its edges count in E1 and never as conserved, and it is never correct.
struct alignment_measures {
  int32_t mapped = 0;
  int32_t conserved = 0;  // source edges whose image is a target edge
  int32_t induced = 0;    // target edges between two images
  double ec = 0.0;        // conserved / E1
  double ics = 0.0;       // conserved / induced
  double s3 = 0.0;        // conserved / (E1 + induced - conserved)
  conserved_component lccs;
  double node_correctness = 0.0;  // source vertices mapped to a target vertex of the same name / N1
};

alignment_measures evaluate_measures(const graph& g1, const graph& g2,
                                     std::span<const int32_t> image);
// Sum of the similarities of the mapped pairs over N1 (an unmapped vertex adds 0), so that a full
// alignment gets the node score of its run.
double evaluate_node_score(const carrier& c, std::span<const int32_t> image);

// GO terms per protein name, each list sorted with every term once (GO:0005634 is 5634).
struct go_annotations {
  std::unordered_map<std::string, std::vector<int32_t>> terms;
};

// Adds the annotations of a file: GAF 2.x (tab-separated, '!' comment lines, 17 columns; each
// row's GO id, column 5, goes to both its accession, column 2, and its symbol, column 3; rows
// whose qualifier has NOT are left out) or a list of "protein GO:nnnnnnn" lines. A name ending in
// ".gz" is decompressed. aspect 'P', 'F' or 'C' keeps only the GAF rows of that aspect (column
// 9; a list then is an error); 0 keeps all.
void go_annotations_read(go_annotations& a, const std::string& path, char aspect);

// Adds every term of from to into (the lists stay sorted, every term once).
void go_annotations_merge(go_annotations& into, const go_annotations& from);

// How many of the names an annotation file gives terms to are proteins of g.
int32_t go_annotations_named(const go_annotations& a, const graph& g);

// The network an annotation file belongs to: the one that holds more of the names it annotates.
// A file of one species names the proteins of that species' network; names the two networks
// share (one symbol in two species) must not carry one species' terms to the other.
enum class annotation_side { source, target, neither, both };
annotation_side go_annotations_side(int32_t source_named, int32_t target_named);

struct go_consistency {
  double mean = 0.0;  // NaN when no pair has annotations on both sides
  int32_t pairs = 0;  // mapped pairs whose two proteins both have annotations
};
// The mean Jaccard index of the GO term sets of the mapped pairs whose proteins both have terms:
// the source protein's terms from the source network's annotations, the target protein's from
// the target network's.
go_consistency evaluate_go(const go_annotations& source, const go_annotations& target,
                           const graph& g1, const graph& g2, std::span<const int32_t> image);

// How many of the alignments map source vertex `source` onto `target`.
struct consensus_pair {
  int32_t source = 0;
  int32_t target = 0;
  int32_t count = 0;
};
// Every pair that one of the alignments maps, most frequent first, then by source and target
// name.
std::vector<consensus_pair> consensus_count(const graph& g1, const graph& g2,
                                            std::span<const partial_alignment> alignments);

// Writes, for every source vertex of best, "source target round_share population_share": the
// share of the round bests and of the members that map the source vertex to the same target.
// The file appears whole or not at all.
void final_pairs_write(const std::string& path, const alignment& best,
                       std::span<const std::vector<int32_t>> round_bests,
                       std::span<const alignment* const> members);
// The evaluation mode: one header line and one row per alignment file on standard output.
struct evaluate_options {
  std::vector<std::string> alignment_paths;
  std::string source_path;                  // -G
  std::string target_path;                  // -H
  std::optional<std::string> matrix_path;   // -d
  bool sparse_matrix = false;               // -z
  std::vector<std::string> annotation_paths;  // --annotations, any number, matched by their names
  std::vector<std::string> source_annotation_paths;  // --annotations-source
  std::vector<std::string> target_annotation_paths;  // --annotations-target
  char aspect = 0;                          // --aspect P|F|C, 0 for all
  bool target_first = false;                // --target-first
  network_options network;                  // --min-score, --id-column, --keep-genetic
};
void evaluate_run(const evaluate_options& options);

// The consensus mode: the pairs of the alignment files with their count and frequency (count /
// number of files), most frequent first, on standard output.
struct consensus_options {
  std::vector<std::string> alignment_paths;
  std::string source_path;
  std::string target_path;
  network_options network;
  bool target_first = false;  // --target-first
};
void consensus_run(const consensus_options& options);

}  // namespace kovra
