// The alignment, conserved-subgraph and final-pairs files, written from the texts the library
// makes (io/alignment_files, eval/evaluate) to an open file or as an output file that appears
// whole or not at all (output.hpp); a failed write ends the run as every output does.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "model/alignment.hpp"

namespace kovra {

void alignment_print(const alignment& a, std::FILE* file);
void alignment_write(const alignment& a, const std::string& path,
                     output_sync sync = output_sync::disk);
void alignment_common_subgraph_print(const alignment& a, std::FILE* file, compute_aux_space& space);
void alignment_common_subgraph_write(const alignment& a, const std::string& path,
                                     compute_aux_space& space);
// The final_pairs_text of the run (eval/evaluate.hpp) as the file path.
void final_pairs_write(const std::string& path, const alignment& best,
                       std::span<const std::vector<int32_t>> round_bests,
                       std::span<const alignment* const> members);

}  // namespace kovra
