// The genetic search: the population with its per-thread scratch spaces, ranking, the generation
// step (roulette selection, crossover, elitism) and the initial population.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/alignment_files.hpp"
#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "model/permutation.hpp"
#include "search/seeding.hpp"

namespace kovra {

// The worker threads of a population (started by population_malloc when threads > 1, joined when
// the population is destroyed); the caller of each pass works alongside them as thread 0, and
// every thread takes the pass's items one at a time while any are left.
struct worker_pool;
struct worker_pool_deleter {
  void operator()(worker_pool* pool) const;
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
  std::vector<std::unique_ptr<alignment>> mending;  // kMendingPieces: the pieces of the mending
  // Cumulative weights (score + 1) of members 0..p-1 in slot order, in double; filled by each
  // generation step before breeding and only read while children are bred.
  std::vector<double> wheel;
  // Declared last so that it is destroyed first: the workers are joined before anything they
  // could touch goes away. Null when threads is 1.
  std::unique_ptr<worker_pool, worker_pool_deleter> pool;
};

std::unique_ptr<population> population_malloc(int32_t population_size, int32_t elite,
                                              const graph& g1, const graph& g2, int32_t threads);

int32_t alignment_compare(const alignment& a, const alignment& b, const carrier& c);
int32_t partition(std::vector<std::unique_ptr<alignment>>& a, const carrier& c, int32_t lo,
                  int32_t hi);
// Ranks a[lo, hi) best first: quicksort on pivots drawn from rng,
// insertion sort below 11 members. When the scores tie on so large a scale that the partitions
// would take quadratic time, the rest is ranked by a stable sort on the score (NaN last), so a
// ranking costs O(n log n) whatever the scores. A stop (stop_requested) cuts it short with the
// best member first and the others in no promised order.
void sub_quick_locally_insertion(std::vector<std::unique_ptr<alignment>>& a, const carrier& c,
                                 int32_t lo, int32_t hi, kv_rng& rng);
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
                                              int32_t threads, uint64_t seed);
// The initial population grown from the networks (seeding.hpp): every member of the k-th grown
// round starts from the plan's start k (cycling); they part through their first moves.
std::unique_ptr<population> population_grown(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan);
std::unique_ptr<population> population_read(const carrier& c, int32_t population_size,
                                            int32_t elite, const graph& g1, const graph& g2,
                                            const std::string& list_path, int32_t threads,
                                            uint64_t seed, const alignment_file_options& files = {},
                                            const message_sink& messages = {});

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

// With local search a run is up to this many rounds, each from a new population cooled over
// its share of the run, and the best alignments of the rounds are merged. One cooling from a random
// start ends in a local optimum that depends on the seed far more than on the time, and two such
// optima are usually right in different places (the figures: bench/NOTES.md); -r sets the
// rounds per run.
inline constexpr int32_t kSearchRounds = 16;
// A round pays once each member's line of descent takes about this many moves per pair of a
// source and a target vertex (N1 * N2); a run is then floor(generations * moves per child /
// (8 * N1 * N2)) rounds, 1 to 16; 8 is about the least that pays on the pairs measured
// (bench/NOTES.md).
inline constexpr double kRoundMoves = 8.0;
// A grown round starts next to a local optimum instead of far from every one: it has settled
// once each line of descent has taken about a hundred moves per source edge, so it is given
// ten times that (bench/NOTES.md), and a grown run of a large pair gets rounds enough to try
// its other growths.
inline constexpr double kGrownRoundMoves = 1000.0;
// A random initial population that keeps the plan for the rounds the run grows
// (population_restart with grown set): where the growths neither stand out nor fall behind,
// rounds of both kinds are tried and the merge keeps the best.
std::unique_ptr<population> population_mixed(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan);
// The rounds of a run with local search of about `generations` generations: enough for each to
// take kRoundMoves * N1 * N2 moves per line of descent (kGrownRoundMoves * E1 when the
// population is grown; a mixed run takes the random rounds' rule, and two rounds at least),
// 1 to kSearchRounds.
int32_t population_search_rounds(const population& p, double generations);
// The start the round under way came from: the plan's start it took for a grown round, a number
// of its own for a random one. Rounds from one start are not independent.
int32_t population_round_start(const population& p);
// A new population for round `round`, grown from the plan's next start (when grown and the
// population has a plan) or random, after its first moves; the kept best stays as it was.
// population_restart keeps the best first, then does this.
void population_begin_round(population& p, const carrier& c, int32_t round, bool grown);
// Hill-climbing moves after a merge, in units of the moves per child, shared by this many
// independent pieces (each from the merged alignment, the best kept): they run side by side, and
// the best of the pieces ends about where one climb of them all does (bench/NOTES.md).
inline constexpr int64_t kMergeMendingMoves = 5;
inline constexpr int32_t kMendingPieces = 6;

// Ends the round under way: its best member is merged with the best of the earlier rounds
// (alignment_merge, the better of the two taking parts of the other) into p.kept, which then
// takes kMergeMendingMoves * p.local_moves hill-climbing moves in kMendingPieces pieces (piece j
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
