// Every setting of one search, with its default: the options the command line gives (-p, -e,
// -n, ...) and the tunables that change its results, grouped by the stage they belong to. The
// search reads them from here, never from constants of its own, so that a caller may change any
// of them and the defaults live in one place. The figures behind the tunables: bench/NOTES.md.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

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
  // The best growth stands out (the run is grown) when it scores at least this many times the
  // median growth: one seed has found structure the others miss, as where one network is a
  // noisy part of the other; where every seed ends alike, as between two species' networks
  // without similarity, a hot cooling from random starts does at least as well.
  double convincing_growth = 1.8;
  // It is worth rounds of its own beside random ones (a mixed run) from this many times the
  // median on: some structure, not enough to stake the whole run on it.
  double promising_growth = 1.2;
};

// The growth trials of the start (seeding.cpp): which seeds are tried, how a growth counts its
// candidates, and the short anneals that place the hubs of a nucleus.
struct seeding_settings {
  // Seed trials: the source vertices of highest degree (anchors), each against the targets whose
  // degrees fit best, each grown whole and scored.
  int32_t trial_anchors = 8;
  int32_t trial_targets = 16;
  // Growths from a wrong seed pair are the slow ones: on large networks only the first
  // least_single_trials of them (each anchor with its best-fitting target) are made, all of them
  // while the two networks have at most single_trial_edges edges, in between about that work.
  int32_t least_single_trials = 8;
  double single_trial_edges = 30000.0;
  // The best growths the plan keeps whole, as the starts of the rounds.
  int32_t plan_starts = 8;
  // An upper bound is its marks plus this, above the largest fit of a pair (the fit weights
  // below), so that it is never below an evaluation of the same vertex.
  double upper_bound_slack = 0.95;
  // The fit of a pair without similarity: degree closeness weighs this, so that closeness plus
  // jitter stays below upper_bound_slack.
  double fit_closeness = 0.9;
  // With similarity, similarity and degree closeness weigh this each: both count alike.
  double fit_shared = 0.45;
  // A keyed jitter of this weight breaks ties between equally fitting pairs.
  double fit_jitter = 0.04;
  // A vertex is counted again once its matched neighbours have grown by a recount-th since its
  // last count: counting again this often pays on large networks.
  int32_t recount = 8;
  // Source hubs per nucleus anneal, cycling: small nuclei are surer, large ones reach further.
  std::vector<int32_t> nucleus_hubs = {48, 32, 64, 48};
  // The target's candidates for h source hubs: its nucleus_candidates * h highest-degree vertices.
  int32_t nucleus_candidates = 3;
  // Small networks take fewer hubs: at least nucleus_least_hubs, else one source vertex in
  // nucleus_share.
  int32_t nucleus_least_hubs = 8;
  int32_t nucleus_share = 16;
  // Per source hub, the best-fitting target hubs its moves draw from.
  int32_t nucleus_choices = 32;
  // What degree fit (and similarity) weighs beside S3 among the hubs: a tie-breaker.
  double nucleus_fit_weight = 0.1;
  // What a common neighbour of two hubs weighs beside their edge (1), a round of nucleus_hubs
  // each. Where one species holds proteins the other lacks, most hub edges are lost and the
  // common neighbours place the hubs; where one network lies mostly inside the other they
  // mislead, and the edges alone place them. Both are tried, the edges alone in one round of
  // four, early so that short budgets reach it; the best growth shows which held.
  std::vector<double> nucleus_common_weights = {0.2, 0.0, 0.2, 0.2};
  // The anneal's unit: weights in thousandths of an edge.
  int32_t nucleus_weight_scale = 1000;
  // Anneal moves per source hub: enough for the hubs to settle.
  int64_t nucleus_moves_per_hub = 100000;
  // The anneal cools from nucleus_hot (about one hub edge in a hundred of S3) by nucleus_cooling.
  double nucleus_hot = 0.01;
  double nucleus_cooling = 0.01;
  // A hub pair stays in the nucleus when it keeps at least this many of its hub edges.
  int32_t nucleus_marks = 2;
  // Anneals per plan (each a trial, grown whole from its nucleus).
  int32_t nucleus_trials = 16;
  // With a similarity file: shares of the source vertices with a hit, matched to their best hits
  // first, one trial each (as many seeds, some wrong, as real hits are).
  std::vector<double> similarity_shares = {0.02, 0.1, 0.3};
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

// The moves of the local search.
struct local_search_settings {
  // The share of guided moves: on the large sparse human network a uniform target rarely gives a
  // useful image, so guided moves buy S3 there for their higher cost.
  double guided_share = 0.6;
  // The calibration of the cooling takes this many moves per target vertex and stage: enough for
  // a stable acceptance share.
  int64_t calibration_moves = 10;
  // Probes that tell the calibration where to start cooling, each a batch at its own temperature
  // (4^-j for probe j); they run side by side.
  int32_t calibration_probes = 12;
  // The cooling starts where this share of the worsening moves is kept, and ends this many
  // times colder (chosen by bench/anneal_study and checked in whole searches; the same numbers
  // serve every pair, as the temperatures follow from the measured acceptance).
  double start_acceptance = 0.5;
  double cooling_ratio = 20.0;
};

// The rounds of a search with local search, each from a new population cooled over its share of
// the run, the best alignments of the rounds merged. One cooling from a random start ends in a
// local optimum that depends on the seed far more than on the time, and two such optima are
// usually right in different places.
struct round_settings {
  int32_t search_rounds = 0;  // -r; 0: 1 to most_rounds, by the budget
  int32_t most_rounds = 16;
  // How many times a generation's moves the first moves of the initial population cost: a
  // generation's moves are the offspring's, and they cost about half what the first moves from
  // a random start do (nearly all of which are kept).
  double first_moves_cost = 2.0;
  // A round pays once each member's line of descent takes about this many moves per pair of a
  // source and a target vertex (N1 * N2); 8 is about the least that pays on the pairs measured.
  double round_moves = 8.0;
  // A grown round starts next to a local optimum instead of far from every one: it has settled
  // once each line of descent has taken about a hundred moves per source edge, so it is given
  // ten times that, and a grown run of a large pair gets rounds enough to try its other growths.
  double grown_round_moves = 1000.0;
  // Hill-climbing moves after a merge, in units of the moves per child, shared by this many
  // independent pieces (each from the merged alignment, the best kept): they run side by side,
  // and the best of the pieces ends about where one climb of them all does.
  int64_t mending_moves = 5;
  int32_t mending_pieces = 6;
};

struct search_settings {
  genetic_settings genetic;
  int64_t local_moves = 0;  // -l: local-search moves per child and initial member
  local_search_settings local;
  start_settings start;
  seeding_settings seeding;
  round_settings rounds;
  int32_t threads = 1;               // -t, at most; align_threads says how many run
  uint64_t seed = 0;                 // -s: every stream of the search is keyed from it
  std::optional<double> time_budget;  // -T: seconds of wall-clock time
  // Seconds of the budget spent before the call (the command line's reading of the inputs):
  // the search's clock starts there.
  double time_spent = 0.0;
};

// The elite count of a population of `population` members for the elite fraction of -e: the
// product is formed in double and rounded to single precision before truncation, so that e.g.
// 0.7f * 10 (just below 7 in double) gives 7. Above 2^24 that rounding can go past the
// population; the count never exceeds the population.
inline int32_t elite_count(double fraction, int32_t population) {
  const float product = static_cast<float>(fraction * population);
  return static_cast<double>(product) >= population
             ? population
             : static_cast<int32_t>(std::trunc(static_cast<double>(product)));
}

}  // namespace kovra
