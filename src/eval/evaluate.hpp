// Evaluating alignments as published comparisons do: the measures of one alignment (EC, ICS, S3,
// the largest connected common subgraph, node correctness, node score, GO consistency) over full
// or partial alignments (read with partial_alignment_read, io/alignment_files.hpp), the tables of
// the --evaluate and --consensus modes, and the consensus of several alignments. Nothing here is
// on the search's hot path: runs call it for reports and final files only. Failures throw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/annotation_files.hpp"
#include "io/formats.hpp"
#include "model/alignment.hpp"
#include "model/conserved.hpp"
#include "search/agreement.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"

namespace kovra {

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

// What evaluating alignments needs, held in memory: the two networks, the similarities (null: no
// node score) and each network's GO annotations (null: no GO columns).
struct evaluation_inputs {
  const graph* source = nullptr;
  const graph* target = nullptr;
  const carrier* similarity = nullptr;
  const side_annotations* annotations = nullptr;
};

// One row of the --evaluate table: an alignment's measures; the columns that need a similarity
// file or annotations are empty (NA in the text) without them.
struct evaluation_row {
  std::string file;             // the alignment's name in the table
  alignment_measures measures;  // mapped, EC, ICS, S3, LCCS, node correctness
  double mapped_share = 0.0;    // mapped / N1
  std::optional<double> node_score;
  std::optional<go_consistency> go;
  std::optional<int32_t> go_source_annotated, go_target_annotated;  // proteins with terms
};
// The table --evaluate prints: its header line (without its line end) and a row per alignment.
struct evaluation_table {
  std::string header;
  std::vector<evaluation_row> rows;
};
// The header line of the table, and a row as the table prints it (without its line end).
std::string evaluation_header();
std::string evaluation_row_text(const evaluation_row& row);
// The whole table as --evaluate prints it on standard output, every line with its line end.
std::string evaluation_table_text(const evaluation_table& table);

// The row of one alignment, named `file`, of the networks of inputs (image: N1 entries, -1 for
// an unmapped source vertex).
evaluation_row evaluate_row(const evaluation_inputs& inputs, const std::string& file,
                            std::span<const int32_t> image);
// The table of several alignments, names[k] naming alignments[k].
evaluation_table evaluate_table(const evaluation_inputs& inputs, std::span<const std::string> names,
                                std::span<const partial_alignment> alignments);

// What --evaluate and --consensus read: the alignment files and the files of their inputs.
struct evaluate_options {
  std::vector<std::string> alignment_paths;
  std::string source_path;                           // -G
  std::string target_path;                           // -H
  std::optional<std::string> matrix_path;            // -d
  bool sparse_matrix = false;                        // -z
  std::vector<std::string> annotation_paths;         // --annotations, matched by their names
  std::vector<std::string> source_annotation_paths;  // --annotations-source
  std::vector<std::string> target_annotation_paths;  // --annotations-target
  char aspect = 0;                                   // --aspect P|F|C, 0 for all
  bool target_first = false;                         // --target-first
  network_options network;                           // --min-score, --id-column, --keep-genetic
};
// The inputs of an evaluation read from the files options name, as --evaluate reads them (the
// networks' lines go to messages.out, the notes of the other files to messages.note, ending with
// "GO terms for A of N1 source proteins and B of N2 target proteins." when annotations are
// given); view() views them.
struct evaluation_files {
  std::unique_ptr<graph> source, target;
  std::unique_ptr<carrier> similarity;  // null without -d
  side_annotations annotations;
  bool annotated = false;  // annotation files were given
  evaluation_inputs view() const;
};
evaluation_files evaluation_files_read(const evaluate_options& options,
                                       const message_sink& messages = {},
                                       const stop_token& stop = {});
// The alignment file of the modes, its notes to messages.note.
partial_alignment evaluation_alignment_read(const evaluation_files& files, const std::string& path,
                                            bool target_first, const message_sink& messages = {},
                                            const stop_token& stop = {});
// --evaluate as a library call: the table of the alignment files options names.
evaluation_table evaluate_table(const evaluate_options& options, const message_sink& messages = {},
                                const stop_token& stop = {});

// The --consensus table: every pair one of the alignments maps, with how many map it and that
// count over the number of alignments, most frequent first, then by source and target name.
struct consensus_row {
  std::string source, target;
  int32_t count = 0;
  double frequency = 0.0;
};
struct consensus_listing {
  std::string header;  // "source\ttarget\tcount\tfrequency"
  std::vector<consensus_row> rows;
};
consensus_listing consensus_table(const graph& g1, const graph& g2,
                                  std::span<const partial_alignment> alignments);
// --consensus as a library call: the networks and alignment files options names (the other
// options are not used).
consensus_listing consensus_table(const evaluate_options& options,
                                  const message_sink& messages = {}, const stop_token& stop = {});
// A row as --consensus prints it (without its line end), and the whole table with line ends.
std::string consensus_row_text(const consensus_row& row);
std::string consensus_table_text(const consensus_listing& listing);

}  // namespace kovra
