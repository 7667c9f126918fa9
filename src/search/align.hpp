// The search as a library call: two networks and their scoring context in memory, the settings
// of the search, an observer for what it learns on the way and a stop token in; the best
// alignment, the best of every round, its statistics and the run record's values out. It writes
// no file, prints nothing, installs no signal handler and never ends the process: its errors are
// thrown as kovra::error (the message the command line prints, naming the file and line where
// there is one). The command line's run (cli/run.hpp) is a driver on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/kovra.hpp"
#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/conserved.hpp"
#include "model/graph.hpp"
#include "search/search_settings.hpp"

namespace kovra {

// What a statistics block and a row of the statistics table say of an alignment.
struct best_statistics {
  double score = 0.0;
  double node_score = 0.0;
  double ec = 0.0;
  double ics = 0.0;
  double s3 = 0.0;
  double node_correctness = 0.0;
  conserved_component lccs;  // the largest connected conserved subgraph
};
best_statistics best_statistics_of(const alignment& best);

// The best alignment at a report mark (-f): every interval generations, or as the time passes
// each f-th of the budget; generation 0 is the initial population's.
struct align_report {
  int32_t generation = 0;
  int32_t round = 0;     // counted from 1
  double elapsed = 0.0;  // seconds since the run started (settings.time_spent included)
  const alignment* best = nullptr;  // valid during the call only
  best_statistics statistics;
};

// Where the search says what it learns while it runs; every member may be empty. They are called
// on the thread that called align.
struct align_observer {
  // A line of the run record as soon as it is known ("start: ...", "search rounds: 3"), without
  // its line end.
  std::function<void(std::string_view line)> record;
  std::function<void(const align_report&)> report;
  // After each generation: its number, the seconds since the run started, the best score.
  std::function<void(int32_t generation, double elapsed, double best)> progress;
  message_sink messages;  // notes the command line prints on standard error
};

struct align_result {
  std::vector<int32_t> image;  // image[i]: target vertex of source vertex i
  best_statistics statistics;
  std::vector<std::vector<int32_t>> round_bests;  // the best image of every round, in order
  std::string pairs_text;  // the _final_pairs.tsv text ("" without local search)
  double stability = -1.0;  // -1 when there is none
  std::string stability_line;  // the run record's "stability: ..." line, with its line end
  int32_t generations_run = 0;
  double seconds = 0.0;  // since the run started (settings.time_spent included)
  // "done" (the generations run), "budget" (the time budget or the token's deadline passed),
  // "interrupted" (the token's flag was set).
  std::string ended;
  uint64_t seed = 0;
  int32_t threads = 1;  // the worker threads the search ran on
  int32_t final_round = 0;  // the round the best comes from (counted from 0)
  // The run record's "name: value"s align learnt, in the order it learnt them.
  std::vector<std::pair<std::string, std::string>> record;
  // The best alignment itself (it points at the networks given to align).
  std::shared_ptr<const alignment> best;
};

// How many worker threads a search with these settings runs on: more than the members or the
// cores the process may run on would have nothing to do, and the results do not depend on it.
int32_t align_threads(const search_settings& settings);

// The share of the search done when generation g starts, elapsed seconds into the run: of the
// generations, or of the time the budget leaves after the first `begun` seconds (the start, the
// growth trials and the first moves), whichever is further along, at most 1. The rounds share
// what is left, so that the first round, which starts from the best growth, is not cut short by
// the time the growths took. budget: the search's own (settings.time_budget less the time a
// check line takes), none without one.
double search_share_done(const search_settings& settings, std::optional<double> budget,
                         int32_t g, double elapsed, double begun);

// One search. Ends after settings.generations, once the time budget (settings.time_budget, less
// settings.time_spent) or the token's deadline has passed, or soon after the token's flag is set
// (ended "interrupted"), each time with the best alignment found. Throws kovra::error on bad
// settings (source larger than target, population below 1, ...) and on failed allocations.
// initial: the members of an initial population (-i), already read; the source vertices they
// leave unmapped (and the target's tail) are filled at random from the member's stream.
align_result align(const graph& source, const graph& target, const carrier& scoring,
                   const search_settings& settings, const align_observer& observer,
                   const stop_token& stop, std::span<const partial_alignment> initial = {});

}  // namespace kovra
