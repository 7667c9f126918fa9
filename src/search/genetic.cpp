// The genetic search. Slots 0..p-1 of a population are its ranked members and
// p..p+offspring-1 the child slots; only the ranking and the exchange of the two blocks move
// pointers, and a generation allocates nothing once the population exists. Worker threads live
// for the whole run in the population's pool; every pass hands its items (members, children) out
// one at a time to whichever thread is free, and every item draws from its own keyed stream, so
// the results depend on the seed only, not on the thread count or on who took which item.
#include "search/genetic.hpp"

#include <libgen.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <emmintrin.h>

#include "base/kovra.hpp"
#include "cli/stop.hpp"
#include "base/utils.hpp"
#include "io/text_reader.hpp"

namespace kovra {

namespace {

constexpr const char* kPopulation = "alignment population";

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
                           kLocalSearchGuidedShare);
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
                         rng, kLocalSearchGuidedShare);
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
                             local_search_probe_temperature(j), rng, kLocalSearchGuidedShare);
}

// Mending piece j: a copy of the merged alignment climbs from its own stream.
void mend_piece(population& p, const carrier& c, int64_t moves, int32_t j, int32_t k) {
  alignment& piece = *p.mending[j];
  piece = *p.kept;
  kv_rng rng = kv_rng_seeded(kv_child_seed(p.seed, -1 - 2 * p.round, -1 - j));
  alignment_local_search(piece, c, *p.search_spaces[k], moves, 0.0, rng, kLocalSearchGuidedShare);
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

// Takes the pass's items one after another until none is left. A child of distant parents
// costs a full rescoring and one of close parents little, so a fixed share per thread would
// leave the others waiting for the slowest.
void take_items(const pass_job& job, std::atomic<int32_t>& next, int32_t k) {
  const int32_t items = job_items(job);
  for (int32_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;)
    run_item(job, item, k);
}

}  // namespace

// ---- Worker pool ----
//
// The caller publishes a job and a new pass number under the mutex, takes items itself as thread
// 0, and then waits until every worker (threads 1..t-1) has reported back; the items run unlocked
// on disjoint slots. The mutex also orders the workers' writes before the caller's reads after
// the pass.

struct worker_pool {
  std::mutex mutex;
  std::condition_variable wake;  // workers wait here for the next pass
  std::condition_variable done;  // the caller waits here for the last worker of a pass
  pass_job job;
  std::atomic<int32_t> next{0};      // the next item of the current pass
  uint64_t pass = 0;                  // passes handed out so far
  std::atomic<uint64_t> published{0};  // pass, for the workers' look before they sleep
  std::atomic<int32_t> running{0};    // workers still busy with the current pass
  bool stop = false;
  std::vector<std::thread> workers;
};

namespace {

// Waking a sleeping thread takes tens of microseconds, more on a busy host, and a thread that
// has run out of items usually has the next pass (or the end of this one) within that time:
// so before sleeping a thread watches for it a little while.
constexpr auto kWatchBeforeSleep = std::chrono::microseconds(100);

template <class Ready>
void watch_before_sleep(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
  do {
    for (int look = 0; look < 64; ++look) {
      if (ready()) return;
      _mm_pause();
    }
  } while (std::chrono::steady_clock::now() < until);
}

void worker_main(worker_pool* pool, int32_t k) {
  // Stop signals go to the main thread, whose handler sets the flag that every batch of moves
  // looks at.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  uint64_t seen = 0;
  for (;;) {
    watch_before_sleep([&] { return pool->published.load(std::memory_order_acquire) != seen; });
    pass_job job;
    {
      std::unique_lock<std::mutex> lock(pool->mutex);
      pool->wake.wait(lock, [&] { return pool->stop || pool->pass != seen; });
      if (pool->stop) return;
      seen = pool->pass;
      job = pool->job;
    }
    take_items(job, pool->next, k);
    // The caller either sees the count reach 0 or waits for the notice, which is given under
    // the mutex so that it cannot come between the caller's look and its wait.
    if (pool->running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(pool->mutex);
      pool->done.notify_one();
    }
  }
}

// Threads 1..t-1; the caller of each pass is thread 0.
void pool_start(population& p) {
  p.pool.reset(kv_new<worker_pool>(kPopulation).release());
  worker_pool& pool = *p.pool;
  pool.workers.reserve(static_cast<std::size_t>(p.threads - 1));
  for (int32_t k = 1; k < p.threads; ++k) {
    try {
      pool.workers.emplace_back(worker_main, &pool, k);
    } catch (const std::system_error&) {
      kv_error("Error creating thread %d. Too many threads?", k);
      kv_quit(1);
    }
  }
}

// One pass over the items, on the calling thread and the workers.
void run_pass(population& p, const pass_job& job) {
  if (!p.pool) {
    std::atomic<int32_t> next{0};
    take_items(job, next, 0);
  } else {
    worker_pool& pool = *p.pool;
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      pool.job = job;
      pool.next.store(0, std::memory_order_relaxed);
      pool.running.store(static_cast<int32_t>(pool.workers.size()), std::memory_order_relaxed);
      ++pool.pass;
      pool.published.store(pool.pass, std::memory_order_release);
    }
    pool.wake.notify_all();
    take_items(job, pool.next, 0);
    const auto finished = [&] { return pool.running.load(std::memory_order_acquire) == 0; };
    watch_before_sleep(finished);
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.done.wait(lock, finished);
  }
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

void worker_pool_deleter::operator()(worker_pool* pool) const {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stop = true;
  }
  pool->wake.notify_all();
  for (std::thread& worker : pool->workers) worker.join();
  delete pool;
}

// ---- Population ----

std::unique_ptr<population> population_malloc(int32_t population_size, int32_t elite,
                                              const graph& g1, const graph& g2, int32_t threads) {
  std::unique_ptr<population> p = kv_new<population>(kPopulation);
  p->population_size = population_size;
  p->elite = elite;
  p->offspring = population_size - elite;
  // No pass has more items than the population has members, so threads beyond that would never
  // have work: capping the count changes no result, and spares their threads and scratch spaces.
  threads = std::min(threads, std::max(population_size, int32_t{1}));
  p->threads = threads;
  const std::size_t slots =
      static_cast<std::size_t>(population_size) + static_cast<std::size_t>(p->offspring);
  kv_resize(p->alignments, slots, "alignment population");
  kv_resize(p->wheel, static_cast<std::size_t>(population_size), "alignment population");
  kv_resize(p->tensor_spaces, static_cast<std::size_t>(threads), "alignment population");
  kv_resize(p->compute_spaces, static_cast<std::size_t>(threads), "alignment population");
  for (std::unique_ptr<alignment>& slot : p->alignments) {
    slot = alignment_calloc(g1, g2);
    if (!slot) kv_quit(1);  // alignment_calloc has said why
  }
  const int32_t n = p->alignments.empty() ? g2.vertex_count : p->alignments[0]->perm.size;
  for (std::unique_ptr<tensor_aux_space>& space : p->tensor_spaces)
    space = tensor_aux_space_malloc(n);
  for (std::unique_ptr<compute_aux_space>& space : p->compute_spaces)
    space = compute_aux_space_malloc(g1, g2);
  if (threads > 1) pool_start(*p);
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
};
constexpr int64_t kRankingFloor = int64_t{1} << 24;
constexpr int64_t kCheckEvery = int64_t{1} << 16;

ranking_budget ranking_budget_for(int32_t n) {
  ranking_budget budget;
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
    budget.stopped = stop_requested();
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
                                 int32_t lo, int32_t hi, kv_rng& rng) {
  ranking_budget budget = ranking_budget_for(hi - lo);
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
  sub_quick_locally_insertion(p.alignments, c, 0, p.population_size, p.rng);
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
  for (int attempt = 0; attempt < kSecondParentDraws; ++attempt) {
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
  for (std::unique_ptr<local_search_space>& space : p.search_spaces)
    space = local_search_space_malloc(*p.search_pairs, domain, range);
  p.kept = alignment_calloc(domain, range);
  if (!p.kept) kv_quit(1);  // alignment_calloc has said why
  p.merge = merge_space_malloc(domain, range);
  kv_resize(p.mending, static_cast<std::size_t>(kMendingPieces), "alignment population");
  for (std::unique_ptr<alignment>& piece : p.mending) {
    piece = alignment_calloc(domain, range);
    if (!piece) kv_quit(1);  // alignment_calloc has said why
  }
}

local_search_schedule population_local_search_schedule(population& p, const carrier& c) {
  const alignment& best = *p.alignments[0];
  // Ten moves per target vertex and stage: enough for a stable acceptance share.
  const int64_t moves = 10 * static_cast<int64_t>(best.range->vertex_count);
  calibration_probes probes;
  probes.copies.assign(kCalibrationProbes, best);
  probes.tallies.resize(kCalibrationProbes);
  probes.moves = (moves + kCalibrationProbes - 1) / kCalibrationProbes;
  pass_job job;
  job.kind = pass_kind::calibrate;
  job.pop = &p;
  job.scoring = &c;
  job.probes = &probes;
  run_pass(p, job);
  kv_rng rng = kv_rng_seeded(kv_child_seed(p.seed, 0, -1));
  return local_search_calibrate(best, c, *p.search_spaces[0], moves, rng, kLocalSearchGuidedShare,
                                probes.tallies);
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
  const stop_token stop = stop_token_of_signals();
  p.merge->stop = &stop;
  if (best.score > p.kept->score) {
    // The better alignment takes parts of the other. The best member ends up as the merged
    // alignment too, which scores at least what it did, so the ranking still holds.
    std::swap(*p.kept, best);
    alignment_merge(*p.kept, best, c, *p.merge, space);
    best = *p.kept;
  } else {
    alignment_merge(*p.kept, best, c, *p.merge, space);
  }
  p.merge->stop = nullptr;
  // Hill climbing mends the seams where taken parts meet the rest, in independent pieces that
  // share the moves and run side by side; the best piece (the first of equals) is kept.
  pass_job job;
  job.kind = pass_kind::mend;
  job.pop = &p;
  job.scoring = &c;
  job.moves = (kMergeMendingMoves * p.local_moves + kMendingPieces - 1) / kMendingPieces;
  run_pass(p, job);
  int32_t best_piece = 0;
  for (int32_t j = 1; j < kMendingPieces; ++j)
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
          ? kGrownRoundMoves * std::max<int64_t>(source.edge_count, 1)
          : kRoundMoves * static_cast<double>(source.vertex_count) * target.vertex_count;
  const double rounds = generations * static_cast<double>(p.local_moves) / round_moves;
  if (p.mixed && !(rounds >= 2.0)) return 2;
  if (!(rounds >= 1.0)) return 1;
  return rounds >= kSearchRounds ? kSearchRounds : static_cast<int32_t>(rounds);
}

const alignment& population_best(const population& p) {
  const alignment& best = *p.alignments[0];
  if (p.kept && p.kept->computed != 0 && p.kept->score > best.score) return *p.kept;
  return best;
}

// ---- Initial population and statistics ----

std::unique_ptr<population> population_random(const carrier& c, int32_t population_size,
                                              int32_t elite, const graph& g1, const graph& g2,
                                              int32_t threads, uint64_t seed) {
  std::unique_ptr<population> p = population_malloc(population_size, elite, g1, g2, threads);
  p->seed = seed;
  p->rng = kv_rng_seeded(seed);
  run_pass(*p, pass_kind::random, c);
  population_sort(*p, c);
  return p;
}

std::unique_ptr<population> population_grown(const carrier& c, int32_t population_size,
                                             int32_t elite, const graph& g1, const graph& g2,
                                             int32_t threads, uint64_t seed,
                                             std::unique_ptr<seeding_plan> plan) {
  std::unique_ptr<population> p = population_malloc(population_size, elite, g1, g2, threads);
  p->seed = seed;
  p->rng = kv_rng_seeded(seed);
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
                                             std::unique_ptr<seeding_plan> plan) {
  std::unique_ptr<population> p =
      population_random(c, population_size, elite, g1, g2, threads, seed);
  p->plan = std::move(plan);
  p->mixed = true;
  return p;
}

namespace {

// The folder part of path with the rules of POSIX dirname ("." when there is none).
std::string directory_of(const std::string& path) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  return std::string(dirname(copy.data()));
}

}  // namespace

std::unique_ptr<population> population_read(const carrier& c, int32_t population_size,
                                            int32_t elite, const graph& g1, const graph& g2,
                                            const std::string& list_path, int32_t threads,
                                            uint64_t seed, const alignment_file_options& files,
                                            const message_sink& messages) {
  text_reader list;
  if (!text_reader_open(list, list_path)) {
    kv_error("Error reading population file: %s", list_path.c_str());
    kv_quit(1);
  }
  kv_say(messages, "Reading alignments from: " + list_path);
  std::unique_ptr<population> p = population_malloc(population_size, elite, g1, g2, threads);
  p->seed = seed;
  p->rng = kv_rng_seeded(seed);
  const std::string directory = directory_of(list_path);
  std::string entry_path;
  for (int32_t m = 0; m < population_size; ++m) {
    std::string_view line;
    // A run asked to stop reads no more files; the rest of the members are drawn as for a short
    // list.
    if (stop_requested() || !text_reader_line(list, line)) {
      if (list.error) {
        kv_error("Error reading population file: %s", list_path.c_str());
        kv_quit(1);
      }
      for (int32_t rest = m; rest < population_size; ++rest) {
        kv_rng rng = kv_rng_seeded(kv_member_seed(seed, rest));
        alignment_randomize(*p->alignments[rest], rng);
      }
      break;
    }
    const std::string_view entry = trimwhitespace(line);
    entry_path.assign(directory);
    entry_path.push_back('/');
    entry_path.append(entry);
    kv_rng rng = kv_rng_seeded(kv_member_seed(seed, m));  // fills the unnamed targets at random
    alignment_read(*p->alignments[m], entry_path, rng, files, messages);
  }
  text_reader_close(list);
  population_sort(*p, c);
  return p;
}

}  // namespace kovra
