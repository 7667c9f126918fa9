// Every setting of one search, with its default: the options the command line gives (-p, -e,
// -n, ...) and the tunables that change its results, grouped by the stage they belong to. The
// search reads them from here, never from constants of its own, so that a caller may change any
// of them and the defaults live in one place.
#pragma once

#include <cstdint>
#include <optional>

namespace kovra {

// The start: grown from the networks, mixed, or random (seeding.hpp decides which).
struct start_settings {
  bool random_start = false;  // --random-start: shuffled members even with local search
  // The members come from a population list (-i), even when it named none: no growth is tried,
  // and the best member is kept before the first moves.
  bool population_list = false;
  // The share of what is left of the time budget the growth trials may take.
  double growth_share = 0.15;
  // Grown starts are cooled this much colder than random ones: the calibrated start keeps half
  // of the worsening moves, which would take a grown alignment apart.
  double grown_start_cooling = 0.05;
};

// The rounds of a search with local search.
struct round_settings {
  int32_t search_rounds = 0;  // -r; 0: 1 to 16, by the budget
  // How many times a generation's moves the first moves of the initial population cost: a
  // generation's moves are the offspring's, and they cost about half what the first moves from
  // a random start do (nearly all of which are kept).
  double first_moves_cost = 2.0;
};

// The genetic search.
struct genetic_settings {
  int32_t population_size = 0;         // -p
  int32_t elite = 0;                   // -e, as a count of members
  std::optional<int32_t> generations;  // -n; none: until the time budget ends the search
  int32_t frequency = 0;               // -f: reports per search, 0 for none
  // Second-parent draws that may all hit the first parent before the fallback takes another
  // member uniformly; it only matters when one member owns nearly the whole wheel.
  int32_t second_parent_draws = 64;
};

struct search_settings {
  genetic_settings genetic;
  int64_t local_moves = 0;  // -l: local-search moves per child and initial member
  start_settings start;
  round_settings rounds;
  int32_t threads = 1;               // -t, at most; align_threads says how many run
  uint64_t seed = 0;                 // -s: every stream of the search is keyed from it
  std::optional<double> time_budget;  // -T: seconds of wall-clock time
  // Seconds of the budget spent before the call (the command line's reading of the inputs):
  // the search's clock starts there.
  double time_spent = 0.0;
};

}  // namespace kovra
