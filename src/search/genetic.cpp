// The genetic search. Slots 0..p-1 of a population are its ranked members and
// p..p+offspring-1 the child slots; only the ranking and the exchange of the two blocks move
// pointers, and a generation allocates nothing once the population exists. Worker threads live
// for the whole run in the population's pool; every pass hands its items (members, children) out
// one at a time to whichever thread is free, and every item draws from its own keyed stream, so
// the results depend on the seed only, not on the thread count or on who took which item.
#include "search/genetic.hpp"


#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "base/kovra.hpp"
#include "base/utils.hpp"

namespace kovra {

namespace {

constexpr const char* kPopulation = "alignment population";

// alignment_calloc refuses only a source larger than the target, which the search's callers
// refuse first.
std::unique_ptr<alignment> alignment_made(const graph& g1, const graph& g2) {
  std::unique_ptr<alignment> a = alignment_calloc(g1, g2);
  if (!a)
    kv_fail(
        "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
  return a;
}

bool stop_due(const stop_token* stop) {
  return stop != nullptr && stop_token_due(*stop);
}


// ---- Items: the work of one pass, one member or child at a time, on the scratch spaces of the
// thread (index k) that takes it ----

void score_member(population& p, const carrier& c, int32_t m, int32_t k) {
  alignment& a = *p.alignments[m];
  if (a.computed == 0) alignment_compute(a, c, *p.compute_spaces[k]);
}

// Breeds child slot p + child and scores it from its first parent's counts, so that the
// following ranking finds it scored. Every child draws from its own stream, keyed by its
// generation and slot, so the children do not depend on which thread breeds them.
void breed_child(population& p, const carrier& c, int32_t generation, float fitness_sum,
                 int32_t child_index, int32_t k) {
  kv_rng rng = kv_rng_seeded(kv_child_seed(p.seed, generation, child_index));
  const int32_t first = roulette_spin(p, fitness_sum, rng);
  const int32_t second = roulette_spin_second_parent(p, first, fitness_sum, rng);
  alignment& child = *p.alignments[p.population_size + child_index];
  const alignment& parent1 = *p.alignments[first];
  tensor_aux_space& crossover_space = *p.tensor_spaces[k];
  alignment_tensor(child, parent1, *p.alignments[second], crossover_space, rng);
  child.computed = 0;
  alignment_compute_from_parent(child, parent1, crossover_space.changed, c, *p.compute_spaces[k]);
  if (p.local_moves > 0)
    alignment_local_search(child, c, *p.search_spaces[k], p.local_moves, p.temperature, rng,
                           p.tuning.local.guided_share);
}

// The streams of member m of round r: its shuffle and its first moves. Round 0 keeps the keys of
// a run without rounds; round r > 0 takes generations -1 - 2r and -2r, free below the breeding
// generations (1, 2, ...), the first round's members (-1) and moves (0). Slot -1 of generation
// -1 - 2r, which no member uses, serves the mending moves after round r's merge.
uint64_t member_stream(const population& p, int32_t m) {
  return p.round == 0 ? kv_member_seed(p.seed, m) : kv_child_seed(p.seed, -1 - 2 * p.round, m);
}
uint64_t moves_stream(const population& p, int32_t m) {
  return kv_child_seed(p.seed, -2 * p.round, m);
}

// Member m of a new random population: shuffled from its own stream, then scored.
void random_member(population& p, const carrier& c, int32_t m, int32_t k) {
  alignment& a = *p.alignments[m];
  kv_rng rng = kv_rng_seeded(member_stream(p, m));
  alignment_randomize(a, rng);
  alignment_compute(a, c, *p.compute_spaces[k]);
}

// Member m of a new grown population: the plan's start for the round, scored.
void grow_member(population& p, const carrier& c, int32_t m, int32_t k) {
  alignment& a = *p.alignments[m];
  const auto start = static_cast<std::size_t>(p.next_start - 1);
  a.perm.map = p.plan->starts[start % p.plan->starts.size()];
  a.computed = 0;
  alignment_compute(a, c, *p.compute_spaces[k]);
}

// Member m takes its local-search moves from its own stream.
void improve_member(population& p, const carrier& c, int32_t m, int32_t k) {
  kv_rng rng = kv_rng_seeded(moves_stream(p, m));
  alignment_local_search(*p.alignments[m], c, *p.search_spaces[k], p.local_moves, p.temperature,
                         rng, p.tuning.local.guided_share);
}

// The calibration's probes (local_search_calibrate): copies of the best member, each taking its
// batch at its own temperature from its own stream.
struct calibration_probes {
  std::vector<alignment> copies;
  std::vector<local_search_tally> tallies;
  int64_t moves = 0;  // per probe
};

void calibration_probe(population& p, const carrier& c, calibration_probes& probes, int32_t j,
                       int32_t k) {
  kv_rng rng = kv_rng_seeded(kv_child_seed(p.seed, 0, -2 - j));
  probes.tallies[j] =
      alignment_local_search(probes.copies[j], c, *p.search_spaces[k], probes.moves,
                             local_search_probe_temperature(j), rng,
                             p.tuning.local.guided_share);
}

// Mending piece j: a copy of the merged alignment climbs from its own stream.
void mend_piece(population& p, const carrier& c, int64_t moves, int32_t j, int32_t k) {
  alignment& piece = *p.mending[j];
  piece = *p.kept;
  kv_rng rng = kv_rng_seeded(kv_child_seed(p.seed, -1 - 2 * p.round, -1 - j));
  alignment_local_search(piece, c, *p.search_spaces[k], moves, 0.0, rng,
                         p.tuning.local.guided_share);
}

enum class pass_kind { score, breed, random, grow, improve, calibrate, mend };

struct pass_job {
  pass_kind kind = pass_kind::score;
  population* pop = nullptr;
  const carrier* scoring = nullptr;
  float fitness_sum = 0.0f;
  int32_t generation = 0;
  calibration_probes* probes = nullptr;
  int64_t moves = 0;  // per mending piece
};

int32_t job_items(const pass_job& job) {
  switch (job.kind) {
    case pass_kind::breed:
      return job.pop->offspring;
    case pass_kind::calibrate:
      return static_cast<int32_t>(job.probes->copies.size());
    case pass_kind::mend:
      return static_cast<int32_t>(job.pop->mending.size());
    default:
      return job.pop->population_size;
  }
}

void run_item(const pass_job& job, int32_t item, int32_t k) {
  population& p = *job.pop;
  switch (job.kind) {
    case pass_kind::score:
      score_member(p, *job.scoring, item, k);
      break;
    case pass_kind::breed:
      breed_child(p, *job.scoring, job.generation, job.fitness_sum, item, k);
      break;
    case pass_kind::random:
      random_member(p, *job.scoring, item, k);
      break;
    case pass_kind::grow:
      grow_member(p, *job.scoring, item, k);
      break;
    case pass_kind::improve:
      improve_member(p, *job.scoring, item, k);
      break;
    case pass_kind::calibrate:
      calibration_probe(p, *job.scoring, *job.probes, item, k);
      break;
    case pass_kind::mend:
      mend_piece(p, *job.scoring, job.moves, item, k);
      break;
  }
}

// One pass over the items, on the calling thread and the workers; an error on any thread is
// thrown here once the pass is over.
void run_pass(population& p, const pass_job& job) {
  parallel_for(p.pool.get(), job_items(job),
               [&](int32_t item, int32_t k) { run_item(job, item, k); });
}

// A pass of a kind that needs nothing but the population and the scoring context.
void run_pass(population& p, pass_kind kind, const carrier& c) {
  pass_job job;
  job.kind = kind;
  job.pop = &p;
  job.scoring = &c;
  run_pass(p, job);
}

}  // namespace

// ---- Population ----

std::unique_ptr<population> population_malloc(int32_t population_size, int32_t elite,
                                              const graph& g1, const graph& g2, int32_t threads,
                                              const population_shared& shared) {
  std::unique_ptr<population> p = kv_new<population>(kPopulation);
  p->stop = shared.stop;
  if (shared.settings != nullptr) p->tuning = *shared.settings;
  p->population_size = population_size;
  p->elite = elite;
  p->offspring = population_size - elite;
  // No pass has more items than the population has members, so threads beyond that would never
  // have work: capping the count changes no result, and spares their threads and scratch spaces.
  threads = shared.pool ? worker_pool_threads(shared.pool.get())
                        : std::min(threads, std::max(population_size, int32_t{1}));
  p->threads = threads;
  const std::size_t slots =
      static_cast<std::size_t>(population_size) + static_cast<std::size_t>(p->offspring);
  kv_resize(p->alignments, slots, "alignment population");
  kv_resize(p->wheel, static_cast<std::size_t>(population_size), "alignment population");
  kv_resize(p->tensor_spaces, static_cast<std::size_t>(threads), "alignment population");
  kv_resize(p->compute_spaces, static_cast<std::size_t>(threads), "alignment population");
  for (std::unique_ptr<alignment>& slot : p->alignments) {
    slot = alignment_made(g1, g2);
  }
  const int32_t n = p->alignments.empty() ? g2.vertex_count : p->alignments[0]->perm.size;
  for (std::unique_ptr<tensor_aux_space>& space : p->tensor_spaces)
    space = tensor_aux_space_malloc(n);
  for (std::unique_ptr<compute_aux_space>& space : p->compute_spaces)
    space = compute_aux_space_malloc(g1, g2);
  p->pool = shared.pool ? shared.pool : std::shared_ptr<worker_pool>(worker_pool_start(threads));
  return p;
}

// ---- Ranking ----

int32_t alignment_compare(const alignment& a, const alignment& b, const carrier& c) {
  (void)c;
  const float difference = b.score - a.score;
  if (difference > 0.0f) return 1;
  if (difference < 0.0f) return -1;
  return 0;  // equal, or a NaN on either side
}

int32_t partition(std::vector<std::unique_ptr<alignment>>& a, const carrier& c, int32_t lo,
                  int32_t hi) {
  const alignment& pivot = *a[lo];  // stays in a[lo] until the final swap
  int32_t i = lo + 1;
  int32_t j = hi - 1;
  for (;;) {
    while (j > lo && alignment_compare(pivot, *a[j], c) <= 0) --j;
    if (j == lo) return lo;
    while (i < hi && alignment_compare(*a[i], pivot, c) <= 0) ++i;
    if (i == hi) {
      std::swap(a[lo], a[hi - 1]);
      return hi - 1;
    }
    if (i < j) {
      std::swap(a[i], a[j]);
      continue;
    }
    std::swap(a[lo], a[j]);
    return j;
  }
}

namespace {

// The members the partitions may pass over before the rest of a ranking is done by a plain sort:
// far more than random pivots ever need on distinct scores (about 1.4 n log2 n), and enough
// that populations of thousands that tie throughout still rank as always; large tied
// populations, which would take quadratic time, fall back long before. The stop is looked at
// every kCheckEvery members passed over.
struct ranking_budget {
  int64_t left = 0;
  int64_t until_check = 0;
  bool stopped = false;
  const stop_token* stop = nullptr;
};
constexpr int64_t kRankingFloor = int64_t{1} << 24;
constexpr int64_t kCheckEvery = int64_t{1} << 16;

ranking_budget ranking_budget_for(int32_t n, const stop_token* stop) {
  ranking_budget budget;
  budget.stop = stop;
  const int64_t log2_n = std::bit_width(static_cast<uint32_t>(std::max(n, 1)));
  budget.left = std::max<int64_t>(kRankingFloor, 2 * static_cast<int64_t>(n) * log2_n);
  budget.until_check = kCheckEvery;
  return budget;
}

// Spends n from the budget; false when it does not hold n or a stop came.
bool ranking_spend(ranking_budget& budget, int32_t n) {
  budget.until_check -= n;
  if (budget.until_check <= 0) {
    budget.until_check = kCheckEvery;
    budget.stopped = stop_due(budget.stop);
  }
  if (budget.stopped || budget.left < n) return false;
  budget.left -= n;
  return true;
}

// Best first by score, NaN scores last, members of equal score in their present order: a
// strict order, so the result is the same whatever the sort's internals.
bool ranks_before(const std::unique_ptr<alignment>& x, const std::unique_ptr<alignment>& y) {
  const bool x_nan = std::isnan(x->score);
  const bool y_nan = std::isnan(y->score);
  if (x_nan != y_nan) return y_nan;
  return x->score > y->score;
}

void quick_rank(std::vector<std::unique_ptr<alignment>>& a, const carrier& c, int32_t lo,
                int32_t hi, ranking_budget& budget, kv_rng& rng) {
  int32_t n = hi - lo;
  while (n > 1) {
    if (n == 2) {
      if (alignment_compare(*a[hi - 1], *a[lo], c) <= 0) std::swap(a[lo], a[hi - 1]);
      return;
    }
    if (n <= 10) {
      for (int32_t i = lo + 1; i < hi; ++i)
        for (int32_t j = i; j > lo && alignment_compare(*a[j], *a[j - 1], c) <= 0; --j)
          std::swap(a[j - 1], a[j]);
      return;
    }
    if (!ranking_spend(budget, n)) {
      // A stopped run needs only its best member first (the caller sees to it).
      if (!budget.stopped) std::stable_sort(a.begin() + lo, a.begin() + hi, ranks_before);
      return;
    }
    const int32_t r = kv_rand(rng);
    std::swap(a[lo], a[lo + r % n]);
    const int32_t m = partition(a, c, lo, hi);
    quick_rank(a, c, lo, m, budget, rng);
    if (budget.stopped) return;
    lo = m + 1;
    n = hi - lo;
  }
}

}  // namespace

void sub_quick_locally_insertion(std::vector<std::unique_ptr<alignment>>& a, const carrier& c,
                                 int32_t lo, int32_t hi, kv_rng& rng, const stop_token* stop) {
  ranking_budget budget = ranking_budget_for(hi - lo, stop);
  quick_rank(a, c, lo, hi, budget, rng);
  if (!budget.stopped || hi - lo < 2) return;
  // Cut short by a stop: the best member goes first, the rest stay where the ranking left them.
  const auto best = std::min_element(a.begin() + lo, a.begin() + hi, ranks_before);
  std::iter_swap(a.begin() + lo, best);
}

void population_sort(population& p, const carrier& c) {
  // A pass with nothing to score would only wake the workers; skipping it changes nothing.
  bool unscored = false;
  for (int32_t m = 0; m < p.population_size && !unscored; ++m)
    unscored = p.alignments[m]->computed == 0;
  if (unscored) run_pass(p, pass_kind::score, c);
  sub_quick_locally_insertion(p.alignments, c, 0, p.population_size, p.rng, p.stop);
}

// ---- Generation step ----

float population_fitness_sum(const population& p) {
  float sum = 0.0f;
  for (int32_t m = 0; m < p.population_size; ++m) sum += p.alignments[m]->score;
  return sum;
}

void population_wheel(population& p) {
  double cumulative = 0.0;
  for (int32_t i = 0; i < p.population_size; ++i) {
    const double weight = static_cast<double>(p.alignments[i]->score) + 1.0;
    cumulative += weight;
    p.wheel[i] = cumulative;
  }
}

int32_t roulette_spin(const population& p, float fitness_sum, kv_rng& rng) {
  const int32_t count = p.population_size;
  const int32_t r = kv_rand(rng);
  const double wheel = static_cast<double>(fitness_sum) + static_cast<double>(count);
  const double threshold = wheel * (static_cast<double>(r) / 32767.0);
  // Every score is at least 0 (the networks are simple and similarities are not negative), so no
  // weight is negative, the sums never fall and the first one above the threshold is the member
  // the linear scan stops at.
  const auto first_above = std::upper_bound(p.wheel.begin(), p.wheel.begin() + count, threshold);
  const int32_t i = static_cast<int32_t>(first_above - p.wheel.begin());
  return i < count ? i : count - 1;
}

namespace {

template <class Spin>
int32_t second_parent(const population& p, int32_t first, Spin spin, kv_rng& rng) {
  const int32_t count = p.population_size;
  if (count == 1) return first;
  for (int32_t attempt = 0; attempt < p.tuning.genetic.second_parent_draws; ++attempt) {
    const int32_t second = spin();
    if (second != first) return second;
  }
  int32_t second = static_cast<int32_t>(kv_rand_below(rng, static_cast<uint32_t>(count - 1)));
  if (second >= first) ++second;
  return second;
}

}  // namespace

int32_t roulette_spin_second_parent(const population& p, int32_t first, float fitness_sum,
                                    kv_rng& rng) {
  return second_parent(
      p, first, [&] { return roulette_spin(p, fitness_sum, rng); }, rng);
}

void population_exchange(population& p) {
  auto members = p.alignments.begin();
  std::swap_ranges(members + p.elite, members + p.population_size, members + p.population_size);
}

void population_step_roulette(population& p, const carrier& c, int32_t generation) {
  const float fitness_sum = population_fitness_sum(p);
  population_wheel(p);
  if (p.offspring > 0) {
    pass_job job;
    job.kind = pass_kind::breed;
    job.pop = &p;
    job.scoring = &c;
    job.fitness_sum = fitness_sum;
    job.generation = generation;
    run_pass(p, job);
  }
  population_exchange(p);
  population_sort(p, c);
}

namespace {


}  // namespace

// mix64 is a bijection, so for one run seed distinct (generation, slot) pairs, packed into
// distinct 64-bit words, always give distinct seeds.
uint64_t kv_child_seed(uint64_t run_seed, int32_t generation, int32_t slot) {
  const uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(generation)) << 32) |
                        static_cast<uint32_t>(slot);
  return kv_mix64(kv_mix64(run_seed + 0x9e3779b97f4a7c15ull) ^ pair);
}

// Breeding generations count from 1, so generation -1 is free for the initial members.
uint64_t kv_member_seed(uint64_t run_seed, int32_t member) {
  return kv_child_seed(run_seed, -1, member);
}

// ---- Local search ----

void population_local_search_enable(population& p, int64_t moves) {
  p.local_moves = moves;
  if (moves <= 0 || p.alignments.empty()) return;
  const graph& domain = *p.alignments[0]->domain;
  const graph& range = *p.alignments[0]->range;
  p.search_pairs = local_search_pairs_build(domain, range);
  kv_resize(p.search_spaces, static_cast<std::size_t>(p.threads), "alignment population");
  for (std::unique_ptr<local_search_space>& space : p.search_spaces) {
    space = local_search_space_malloc(*p.search_pairs, domain, range);
    space->stop = p.stop;
  }
  p.kept = alignment_made(domain, range);
  p.merge = merge_space_malloc(domain, range);
  p.merge->stop = p.stop;
  kv_resize(p.mending, static_cast<std::size_t>(p.tuning.rounds.mending_pieces),
            "alignment population");
  for (std::unique_ptr<alignment>& piece : p.mending) {
    piece = alignment_made(domain, range);
  }
}

local_search_schedule population_local_search_schedule(population& p, const carrier& c) {
  const alignment& best = *p.alignments[0];
  const int64_t moves =
      p.tuning.local.calibration_moves * static_cast<int64_t>(best.range->vertex_count);
  calibration_probes probes;
  const int32_t count = p.tuning.local.calibration_probes;
  kv_allocate("alignment population", [&] {
    probes.copies.assign(static_cast<std::size_t>(count), best);
    probes.tallies.resize(static_cast<std::size_t>(count));
  });
  probes.moves = (moves + count - 1) / count;
  pass_job job;
  job.kind = pass_kind::calibrate;
  job.pop = &p;
  job.scoring = &c;
  job.probes = &probes;
  run_pass(p, job);
  kv_rng rng = kv_rng_seeded(kv_child_seed(p.seed, 0, -1));
  return local_search_calibrate(best, c, *p.search_spaces[0], moves, rng,
                                p.tuning.local.guided_share, probes.tallies, p.tuning.local);
}

void population_local_search(population& p, const carrier& c) {
  if (p.local_moves <= 0) return;
  run_pass(p, pass_kind::improve, c);
  population_sort(p, c);
}

void population_keep_best(population& p, const carrier& c) {
  if (!p.kept || p.alignments.empty()) return;
  alignment& best = *p.alignments[0];
  compute_aux_space& space = *p.compute_spaces[0];
  if (p.kept->computed == 0) {
    *p.kept = best;
    return;
  }
  if (best.score > p.kept->score) {
    // The better alignment takes parts of the other. The best member ends up as the merged
    // alignment too, which scores at least what it did, so the ranking still holds.
    std::swap(*p.kept, best);
    alignment_merge(*p.kept, best, c, *p.merge, space);
    best = *p.kept;
  } else {
    alignment_merge(*p.kept, best, c, *p.merge, space);
  }
  // Hill climbing mends the seams where taken parts meet the rest, in independent pieces that
  // share the moves and run side by side; the best piece (the first of equals) is kept.
  pass_job job;
  job.kind = pass_kind::mend;
  job.pop = &p;
  job.scoring = &c;
  const int64_t pieces = static_cast<int64_t>(p.mending.size());
  job.moves = (p.tuning.rounds.mending_moves * p.local_moves + pieces - 1) / pieces;
  run_pass(p, job);
  std::size_t best_piece = 0;
  for (std::size_t j = 1; j < p.mending.size(); ++j)
    if (p.mending[j]->score > p.mending[best_piece]->score) best_piece = j;
  std::swap(p.kept, p.mending[best_piece]);
}

void population_begin_round(population& p, const carrier& c, int32_t round, bool grown) {
  p.round = round;
  p.round_grown = grown && p.plan && !p.plan->starts.empty();
  if (p.round_grown) ++p.next_start;
  run_pass(p, p.round_grown ? pass_kind::grow : pass_kind::random, c);
  population_sort(p, c);
  population_local_search(p, c);
}

void population_restart(population& p, const carrier& c, int32_t round, bool grown) {
  population_keep_best(p, c);
  population_begin_round(p, c, round, grown);
}

int32_t population_round_start(const population& p) {
  const int32_t starts = p.plan ? static_cast<int32_t>(p.plan->starts.size()) : 0;
  // A grown round is known by the plan's start it took; a random round by its number after those.
  return p.round_grown ? (p.next_start - 1) % starts : starts + p.round;
}

int32_t population_search_rounds(const population& p, double generations) {
  const graph& source = *p.alignments[0]->domain;
  const graph& target = *p.alignments[0]->range;
  const double round_moves =
      p.plan && !p.mixed
          ? p.tuning.rounds.grown_round_moves * std::max<int64_t>(source.edge_count, 1)
          : p.tuning.rounds.round_moves * static_cast<double>(source.vertex_count) *
                target.vertex_count;
  const double rounds = generations * static_cast<double>(p.local_moves) / round_moves;
  if (p.mixed && !(rounds >= 2.0)) return 2;
  if (!(rounds >= 1.0)) return 1;
  const int32_t most = p.tuning.rounds.most_rounds;
  return rounds >= most ? most : static_cast<int32_t>(rounds);
}

const alignment& population_best(const population& p) {
  const alignment& best = *p.alignments[0];
  if (p.kept && p.kept->computed != 0 && p.kept->score > best.score) return *p.kept;
  return best;
}

// ---- Initial population and statistics ----

namespace {

// A new population keyed by the run's seed: its members' and children's streams come from it,
// and its own stream (the ranking's pivots) starts from it.
std::unique_ptr<population> population_seeded(int32_t population_size, int32_t elite,
                                              const graph& g1, const graph& g2, int32_t threads,
                                              uint64_t seed, const population_shared& shared) {
  std::unique_ptr<population> p =
      population_malloc(population_size, elite, g1, g2, threads, shared);
  p->seed = seed;
  p->rng = kv_rng_seeded(seed);
  return p;
}

}  // namespace

std::unique_ptr<population> population_random(const carrier& c, int32_t population_size,
                                              int32_t elite, const graph& g1, const graph& g2,
                                              int32_t threads, uint64_t seed,
                                              const population_shared& shared) {
  std::unique_ptr<population> p =
      population_seeded(population_size, elite, g1, g2, threads, seed, shared);
  run_pass(*p, pass_kind::random, c);
  population_sort(*p, c);
  return p;
}

std::unique_ptr<population> population_grown(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan,
                                             const population_shared& shared) {
  std::unique_ptr<population> p =
      population_seeded(population_size, elite, g1, g2, threads, seed, shared);
  p->plan = std::move(plan);
  p->round_grown = true;
  p->next_start = 1;
  run_pass(*p, pass_kind::grow, c);
  population_sort(*p, c);
  return p;
}

std::unique_ptr<population> population_mixed(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan,
                                             const population_shared& shared) {
  std::unique_ptr<population> p =
      population_random(c, population_size, elite, g1, g2, threads, seed, shared);
  p->plan = std::move(plan);
  p->mixed = true;
  return p;
}

std::unique_ptr<population> population_given(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             std::span<const partial_alignment> initial,
                                             int32_t threads, uint64_t seed,
                                             const population_shared& shared) {
  std::unique_ptr<population> p =
      population_seeded(population_size, elite, g1, g2, threads, seed, shared);
  for (int32_t m = 0; m < population_size; ++m) {
    kv_rng rng = kv_rng_seeded(kv_member_seed(seed, m));
    if (static_cast<std::size_t>(m) < initial.size())
      alignment_fill(*p->alignments[m], initial[static_cast<std::size_t>(m)], rng);
    else
      alignment_randomize(*p->alignments[m], rng);
  }
  population_sort(*p, c);
  return p;
}

}  // namespace kovra
