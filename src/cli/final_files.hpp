// The alignment and conserved-subgraph files, written from the texts the library makes
// (io/alignment_files) to a file the run has open; the run commits that file, and a failed write
// ends the run, as for every output (output.hpp).
#pragma once

#include <cstdio>

#include "model/alignment.hpp"

namespace kovra {

void alignment_print(const alignment& a, std::FILE* file);
void alignment_common_subgraph_print(const alignment& a, std::FILE* file, compute_aux_space& space);

}  // namespace kovra
