// Alignment files: the one reader of every alignment file a run or an evaluation is given, and
// the texts the alignment and conserved-subgraph output files hold. Failures throw an error
// naming the file and line; a set stop flag throws as the text reader does.
#pragma once

#include <string>
#include <vector>

#include "base/kovra.hpp"
#include "model/alignment.hpp"
#include "model/graph.hpp"

namespace kovra {

struct alignment_file_options {
  bool target_first = false;  // --target-first: the first column names the target vertices
};

// Reads an alignment file, the one reader of every alignment a run or an evaluation is given:
// one pair of names a line (split at tabs when the line holds one, at white space otherwise, or
// at commas in a comma-separated file, as pandas writes one, with or without its index column),
// columns after the two names not read; blank lines, lines starting with '#' and a header line
// (a first line naming no vertex of either network) are skipped. Source first, or target first
// when only that order fits the networks or options ask for it. Source vertices the file does
// not name stay unmapped. What the reader chose that a user should know (the column order when
// both fit, a third column) goes to notes, one sentence each. A file without pairs, a line
// without two names, a name in neither network or in the wrong one, a source vertex mapped
// twice and a target vertex used twice throw an error naming the file and line.
partial_alignment partial_alignment_read(const graph& g1, const graph& g2, const std::string& path,
                                         const alignment_file_options& options = {},
                                         std::vector<std::string>* notes = nullptr,
                                         const stop_token& stop = {});

// Reads an alignment file (partial_alignment_read, whose notes go to messages.note) into a: the
// source vertices the file leaves unmapped and the tail take the unused target vertices in a
// random order (drawn from rng). Says "Alignment <path> read." on messages.out; invalid files
// throw an error.
void alignment_read(alignment& a, const std::string& path, kv_rng& rng,
                    const alignment_file_options& options = {}, const message_sink& messages = {});
// a maps what p maps; the source vertices p leaves unmapped and the tail take the unused target
// vertices in a random order (drawn from rng). a is left unscored.
void alignment_fill(alignment& a, const partial_alignment& p, kv_rng& rng);
// The "source target" lines of an alignment file in source vertex order, the two names separated
// by a tab when any name of the two networks holds a space.
std::string alignment_text(const alignment& a);
// The conserved subgraph as SIF lines "src=tgt i src=tgt" (tab-separated when any name holds a
// space), in the order of the composite graph built in space.
std::string alignment_common_subgraph_text(const alignment& a, compute_aux_space& space);
}  // namespace kovra
