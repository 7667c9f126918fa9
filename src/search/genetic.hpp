// The genetic search: the population with its per-thread scratch spaces, ranking, the generation
// step (roulette selection, crossover, elitism) and the initial population.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/kovra.hpp"
#include "io/alignment_files.hpp"
#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "model/permutation.hpp"
#include "search/search_settings.hpp"
#include "search/seeding.hpp"
#include "search/worker_pool.hpp"

namespace kovra {

// What a population shares with the rest of its search: the token that stops its long passes
// (null: never) and the worker pool (null: one of its own, for its threads, when more than one;
// a pool given sets the threads to its own).
struct population_shared {
  const stop_token* stop = nullptr;
  std::shared_ptr<worker_pool> pool;
  const search_settings* settings = nullptr;  // the tunables; null: the defaults
};

struct population {
  // Slots 0..population_size-1: the current generation, best first after ranking;
  // slots population_size..population_size+offspring-1: child slots.
  std::vector<std::unique_ptr<alignment>> alignments;
  int32_t population_size = 0;
  int32_t elite = 0;
  int32_t offspring = 0;  // population_size - elite
  int32_t threads = 1;
  uint64_t seed = 0;  // the run's seed; every member's and child's stream is keyed from it
  kv_rng rng;         // the ranking's pivot draws, seeded with seed
  std::vector<std::unique_ptr<tensor_aux_space>> tensor_spaces;    // one per thread
  std::vector<std::unique_ptr<compute_aux_space>> compute_spaces;  // one per thread
  // Local search (population_local_search_enable): moves per child, the temperature of the
  // moves of the next pass, the target's pairs shared by the threads and one space per thread.
  int64_t local_moves = 0;
  double temperature = 0.0;
  std::unique_ptr<local_search_pairs> search_pairs;
  std::vector<std::unique_ptr<local_search_space>> search_spaces;
  // Rounds of the search with local search: the round under way (its members and their first
  // moves draw from streams keyed by it), and the best of the rounds before it, merged.
  int32_t round = 0;
  std::unique_ptr<alignment> kept;  // unscored (computed == 0) until a round has ended
  std::unique_ptr<merge_space> merge;
  // The constructive start (population_seeding_enable): members and every round's restarts are
  // grown from the plan's seeds instead of shuffled. Null for random starts.
  std::unique_ptr<seeding_plan> plan;
  // With a plan: whether the round under way was grown, and the plan's start the next grown round
  // takes. A mixed run (population_mixed) grows some rounds and shuffles the others.
  bool round_grown = false;
  bool mixed = false;
  int32_t next_start = 0;
  // What stops the long passes (the moves, the ranking, the merge) early: null for never. It
  // outlives the population; its deadline may change between passes.
  const stop_token* stop = nullptr;
  search_settings tuning;  // the tunables of its stages
  std::vector<std::unique_ptr<alignment>> mending;  // the pieces of the mending
  // Cumulative weights (score + 1) of members 0..p-1 in slot order, in double; filled by each
  // generation step before breeding and only read while children are bred.
  std::vector<double> wheel;
  // The threads of its passes (null for one), which the search may share with its other stages.
  // Declared last so that it is destroyed first: the workers are joined before anything they
  // could touch goes away.
  std::shared_ptr<worker_pool> pool;
};

std::unique_ptr<population> population_malloc(int32_t population_size, int32_t elite,
                                              const graph& g1, const graph& g2, int32_t threads,
                                              const population_shared& shared = {});

int32_t alignment_compare(const alignment& a, const alignment& b, const carrier& c);
int32_t partition(std::vector<std::unique_ptr<alignment>>& a, const carrier& c, int32_t lo,
                  int32_t hi);
// Ranks a[lo, hi) best first: quicksort on pivots drawn from rng,
// insertion sort below 11 members. When the scores tie on so large a scale that the partitions
// would take quadratic time, the rest is ranked by a stable sort on the score (NaN last), so a
// ranking costs O(n log n) whatever the scores. A stop (the token, when given) cuts it short with
// the best member first and the others in no promised order.
void sub_quick_locally_insertion(std::vector<std::unique_ptr<alignment>>& a, const carrier& c,
                                 int32_t lo, int32_t hi, kv_rng& rng,
                                 const stop_token* stop = nullptr);
void population_sort(population& p, const carrier& c);

// Sum of the scores of members 0..p-1 in slot order, each partial sum rounded to float.
float population_fitness_sum(const population& p);
// One spin of the wheel over members 0..p-1 (weights score + 1, total fitness_sum + p), drawing
// from rng: a bisection over p.wheel (which population_wheel fills) for the member a linear scan
// of the weights would stop at.
void population_wheel(population& p);
int32_t roulette_spin(const population& p, float fitness_sum, kv_rng& rng);
// The second parent of a child whose first parent is `first`: re-drawn with roulette_spin while
// it hits the first parent, at most kSecondParentDraws times, then taken uniformly among the
// other members. With one member the first parent itself. The draws may all hit the first parent
// only when one member owns nearly the whole wheel.
inline constexpr int kSecondParentDraws = 64;
int32_t roulette_spin_second_parent(const population& p, int32_t first, float fitness_sum,
                                    kv_rng& rng);
// Moves the children (slots p..p+offspring-1) into ranks elite..p-1 and the members they replace
// into the child slots, both blocks keeping their order.
void population_exchange(population& p);
void population_step_roulette(population& p, const carrier& c, int32_t generation);

// The initial population. Member m draws from the stream kv_member_seed(seed, m), so the members
// do not depend on the thread count. The population's own stream (p.rng, seeded with seed)
// serves only the ranking's pivot draws, here and in every generation step.
std::unique_ptr<population> population_random(const carrier& c, int32_t population_size,
                                              int32_t elite, const graph& g1, const graph& g2,
                                              int32_t threads, uint64_t seed,
                                              const population_shared& shared = {});
// The initial population grown from the networks (seeding.hpp): every member of the k-th grown
// round starts from the plan's start k (cycling); they part through their first moves.
std::unique_ptr<population> population_grown(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan,
                                             const population_shared& shared = {});
// The initial population of the given members (a population list, already read): member m maps
// what initial[m] maps, and the source vertices it leaves unmapped and the tail take the unused
// target vertices in a random order (alignment_fill) from the stream kv_member_seed(seed, m);
// the members beyond the given ones are shuffled from theirs.
std::unique_ptr<population> population_given(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             std::span<const partial_alignment> initial,
                                             int32_t threads, uint64_t seed,
                                             const population_shared& shared = {});

// From now on every child takes up to moves local-search moves right after it is bred and
// scored (at p.temperature). moves = 0 leaves the search as it was.
void population_local_search_enable(population& p, int64_t moves);
// The cooling of the run's moves, worked out on a copy of the best member from the stream
// kv_child_seed(p.seed, 0, -1), after probes that run side by side on the threads (probe j from
// the stream of slot -2 - j) have told it where to start; the ranking's stream is not drawn
// from.
local_search_schedule population_local_search_schedule(population& p, const carrier& c);
// Every member takes its moves at p.temperature (member m from kv_child_seed(p.seed, 0, m)),
// then the population is ranked again.
void population_local_search(population& p, const carrier& c);

// A random initial population that keeps the plan for the rounds the run grows
// (population_restart with grown set): where the growths neither stand out nor fall behind,
// rounds of both kinds are tried and the merge keeps the best.
std::unique_ptr<population> population_mixed(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan,
                                             const population_shared& shared = {});
// The rounds of a run with local search of about `generations` generations: enough for each to
// take round_moves * N1 * N2 moves per line of descent (grown_round_moves * E1 when the
// population is grown; a mixed run takes the random rounds' rule, and two rounds at least),
// 1 to most_rounds (p.tuning.rounds).
int32_t population_search_rounds(const population& p, double generations);
// The start the round under way came from: the plan's start it took for a grown round, a number
// of its own for a random one. Rounds from one start are not independent.
int32_t population_round_start(const population& p);
// A new population for round `round`, grown from the plan's next start (when grown and the
// population has a plan) or random, after its first moves; the kept best stays as it was.
// population_restart keeps the best first, then does this.
void population_begin_round(population& p, const carrier& c, int32_t round, bool grown);
// Ends the round under way: its best member is merged with the best of the earlier rounds
// (alignment_merge, the better of the two taking parts of the other) into p.kept, which then
// takes mending_moves * p.local_moves hill-climbing moves in mending_pieces pieces (piece j
// from the stream of slot -1 - j of generation -1 - 2 * p.round). The best member becomes the
// merged alignment when it was the better one.
void population_keep_best(population& p, const carrier& c);
// Starts round `round` (> p.round) with a new population (grown when `grown` and p.plan is set,
// else random), each member from the stream
// keyed by the round and its number, and the members' first moves at p.temperature (as
// population_local_search). The ranking's pivots still come from p.rng.
void population_restart(population& p, const carrier& c, int32_t round, bool grown = true);
// The best alignment found: the population's best member or p.kept, whichever scores higher.
const alignment& population_best(const population& p);

// Seed of the stream of the child bred into child slot `slot` (0..offspring-1) of generation g
// (1, 2, ...), and of initial member m; distinct for distinct keys of one run seed.
uint64_t kv_child_seed(uint64_t run_seed, int32_t generation, int32_t slot);
uint64_t kv_member_seed(uint64_t run_seed, int32_t member);

}  // namespace kovra
