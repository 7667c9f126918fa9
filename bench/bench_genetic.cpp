// Speed of whole generations (breeding, scoring of the children, exchange and ranking).
// Networks and populations are built once per configuration outside the timed loops and then
// evolve across the iterations; each iteration is one population_step_roulette. Wall-clock time
// is measured because the work runs on the population's worker threads.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "search/genetic.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"

using namespace kovra;

namespace {

struct network_pair {
  std::unique_ptr<graph> g1, g2;
  std::unique_ptr<carrier> c;
};

const network_pair& networks(const std::string& source, const std::string& target) {
  static std::map<std::string, network_pair> cache;
  const std::string key = source + " " + target;
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  network_pair pair;
  pair.g1 = graph_read(std::string(KOVRA_EXAMPLES) + "/" + source);
  pair.g2 = graph_read(std::string(KOVRA_EXAMPLES) + "/" + target);
  pair.c = carrier_create(*pair.g1, *pair.g2, measure_kind::s3, 1.0f, nullptr);  // S3
  return cache.emplace(key, std::move(pair)).first->second;
}

struct run_state {
  std::unique_ptr<population> p;
  int32_t generation = 0;
};

// One population per configuration, made once. Every configuration that is compared with another
// runs a fixed number of generations from the same start, since later generations, whose children
// lie close to their parents, are cheaper to score.
const run_state& population_for(const network_pair& net, int32_t size, int32_t threads,
                                int32_t warm_up) {
  static std::map<std::tuple<const network_pair*, int32_t, int32_t, int32_t>, run_state> cache;
  const auto key = std::make_tuple(&net, size, threads, warm_up);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  run_state state;
  state.p = population_random(*net.c, size, size / 2, *net.g1, *net.g2, threads, 1);
  state.p->seed = 20240611;
  state.p->rng = kv_rng_seeded(20240611);
  for (int32_t g = 1; g <= warm_up; ++g) population_step_roulette(*state.p, *net.c, g);
  state.generation = warm_up;
  return cache.emplace(key, std::move(state)).first->second;
}

// A copy of a population in its own slots, so that every benchmark starts from the same state.
run_state clone(const run_state& from) {
  const population& p = *from.p;
  run_state to;
  to.p = population_malloc(p.population_size, p.elite, *p.alignments[0]->domain,
                           *p.alignments[0]->range, p.threads);
  to.p->seed = p.seed;
  for (size_t i = 0; i < p.alignments.size(); ++i) *to.p->alignments[i] = *p.alignments[i];
  to.generation = from.generation;
  return to;
}

void generations(benchmark::State& state, const char* source, const char* target, int32_t size,
                 int32_t warm_up, scoring_path path) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const network_pair& net = networks(source, target);
  run_state run = clone(population_for(net, size, threads, warm_up));
  carrier c = *net.c;
  c.path = path;
  // The same draws for every path.
  run.p->rng = kv_rng_seeded(run.p->seed + static_cast<uint64_t>(run.generation));
  for (auto _ : state) {
    population_step_roulette(*run.p, c, ++run.generation);
    benchmark::DoNotOptimize(run.p->alignments[0]->score);
  }
  state.counters["generations_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["best_score"] = run.p->alignments[0]->score;
  state.SetItemsProcessed(state.iterations() * run.p->offspring);  // children bred and scored
}

// yeast0 -> yeast25, 400 members, elite 200: from the start of a run.
void BM_GenerationsYeast(benchmark::State& state) {
  generations(state, "yeast0.gw", "yeast25.gw", 400, 0, scoring_path::incremental);
}
BENCHMARK(BM_GenerationsYeast)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(40)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// yeast -> human, 1000 members, elite 500: the scaling with threads.
void BM_GenerationsYeastHuman(benchmark::State& state) {
  generations(state, "yeast.gw", "human.gw", 1000, 0, scoring_path::incremental);
}
BENCHMARK(BM_GenerationsYeastHuman)
    ->Arg(1)
    ->Arg(6)
    ->Arg(8)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Late in a run (after 500 generations on yeast0 -> yeast25, 400 members, one thread): children
// scored from scratch with the distinct-pair counts against children scored from their parent.
void BM_LateGenerationsPairs(benchmark::State& state) {
  generations(state, "yeast0.gw", "yeast25.gw", 400, 500, scoring_path::pairs);
}
void BM_LateGenerationsIncremental(benchmark::State& state) {
  generations(state, "yeast0.gw", "yeast25.gw", 400, 500, scoring_path::incremental);
}
BENCHMARK(BM_LateGenerationsPairs)
    ->Arg(1)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LateGenerationsIncremental)
    ->Arg(1)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Local-search moves per second as a search thread takes them: one cooling of a -p 12 -l 200000
// population on one thread over 60 generations, from the random start (its members' first moves
// at the start temperature) to the end temperature, as a run of one round does (the schedule
// calibrated as a run calibrates it, once per run and outside the time). Every move counts,
// including those of the initial members; the breeding, scoring and ranking between them are in
// the time too.
void BM_SearchMoves(benchmark::State& state) {
  constexpr int32_t kMembers = 12;
  constexpr int64_t kMoves = 200000;
  constexpr int32_t kGenerations = 60;
  const network_pair& net = state.range(0) == 0 ? networks("yeast0.gw", "yeast25.gw")
                                                : networks("yeast.gw", "human.gw");
  double best = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = population_random(*net.c, kMembers, kMembers / 2, *net.g1, *net.g2, 1, 1);
    population_local_search_enable(*p, kMoves);
    const local_search_schedule k = population_local_search_schedule(*p, *net.c);
    state.ResumeTiming();
    p->temperature = local_search_temperature(k, 0.0);
    population_local_search(*p, *net.c);
    for (int32_t g = 1; g <= kGenerations; ++g) {
      p->temperature = local_search_temperature(k, static_cast<double>(g - 1) / kGenerations);
      population_step_roulette(*p, *net.c, g);
    }
    best = population_best(*p).score;
  }
  state.SetLabel(state.range(0) == 0 ? "yeast0->yeast25" : "yeast->human");
  state.SetItemsProcessed(state.iterations() * kMoves *
                          (kMembers + int64_t{kGenerations} * (kMembers - kMembers / 2)));
  state.counters["S3"] = best;
}
BENCHMARK(BM_SearchMoves)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
