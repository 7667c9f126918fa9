// The run driver: one alignment run from its settings to its output files. It reads the networks,
// the scoring context and the population list, has the search (align) run with the reports
// asked for, and writes the final statistics, alignment and conserved subgraph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/carrier.hpp"
#include "eval/evaluate.hpp"
#include "io/formats.hpp"
#include "search/align.hpp"
#include "search/genetic.hpp"
#include "cli/settings.hpp"

namespace kovra {

// The statistics block of a best member, as the run prints it and writes it to PREFIX_stats.txt
// and PREFIX_final_stats.txt; generation -1 is "final".
std::string stats_block(int32_t generation, const best_statistics& s);

// The members of a population list (-i): the alignment files its first `count` lines name, each
// relative to the list's folder, read as partial alignments (with their notes on standard error
// and "Alignment <path> read." on standard output). Fewer when the list is shorter or a stop
// signal came. Throws "Error reading population file: <path>" when the list cannot be read.
std::vector<partial_alignment> initial_alignments_read(const std::string& list_path,
                                                       int32_t count, const graph& g1,
                                                       const graph& g2,
                                                       const alignment_file_options& files);

// One alignment run. Every failure throws kovra::error (exit status 1) once the run record says
// so. The run
// ends after its generations, after the first generation that finishes once the time budget is
// spent, or after the generation during which a SIGINT or SIGTERM came (then with exit status
// 128 + the signal's number); every final file is written in each case.
void run_simulation(const run_options& options);

}  // namespace kovra
