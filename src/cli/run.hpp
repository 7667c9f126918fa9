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

// search_share_done (search/align.hpp) of a run with these options.
double run_share_done(const run_options& options, int32_t g, double elapsed, double begun);

// The search's settings of a run with these options and seed (the clock's when -s is not given).
search_settings search_settings_of(const run_options& options, uint64_t seed);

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
