// The run driver: one alignment run from its settings to its output files. It reads the networks
// and the scoring context, makes the initial population, runs the generations with the reports
// asked for, and writes the final statistics, alignment and conserved subgraph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/carrier.hpp"
#include "eval/evaluate.hpp"
#include "io/formats.hpp"
#include "search/align.hpp"
#include "search/genetic.hpp"
#include "cli/settings.hpp"

namespace kovra {

// Appends the statistics block of the best member (generation -1 is "final") to path, or starts
// the file anew for generations 0 and -1, prints the block on standard output and flushes it.
// Returns what the block says.
best_statistics population_save_best_stats(int32_t generation, const population& p,
                                           const std::string& path);

// The header of the statistics table, PREFIX_stats.tsv, and one of its rows: kind is "report" or
// "final", elapsed the seconds since the run started.
extern const char* const kStatsTableHeader;
std::string stats_table_row(const char* kind, int32_t generation, int32_t round, double elapsed,
                            const best_statistics& s);

// The share of the search done when generation g starts, elapsed seconds into the run: of the
// generations, or of the time the budget leaves after the first `begun` seconds (the start, the
// growth trials and the first moves), whichever is further along, at most 1. The rounds share
// what is left, so that the first round, which starts from the best growth, is not cut short by
// the time the growths took.
double run_share_done(const run_options& options, int32_t g, double elapsed, double begun);

// One alignment run. Every failure ends the process with a message and exit status 1. The run
// ends after its generations, after the first generation that finishes once the time budget is
// spent, or after the generation during which a SIGINT or SIGTERM came (then with exit status
// 128 + the signal's number); every final file is written in each case.
void run_simulation(const run_options& options);

}  // namespace kovra
