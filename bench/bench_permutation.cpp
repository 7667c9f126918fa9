// Crossover and shuffle speed at the size of the human network (9141 target vertices).
// Parents and scratch spaces are made outside the timed loops; each iteration is one crossover
// or one shuffle, and throughput is reported as permutation entries per second.
#include <benchmark/benchmark.h>

#include <utility>

#include "model/permutation.hpp"

using namespace kovra;

namespace {

constexpr int32_t kHumanSize = 9141;

void crossover(benchmark::State& state, int32_t exchanges) {
  const int32_t n = kHumanSize;
  kv_rng stream = kv_rng_seeded(20240611);
  permutation p1 = permutation_calloc(n);
  permutation_randomize(p1, stream);
  permutation p2 = p1;
  if (exchanges < 0) {
    permutation_randomize(p2, stream);
  } else {
    for (int32_t e = 0; e < exchanges; ++e)
      std::swap(p2.map[kv_rand_below(stream, n)], p2.map[kv_rand_below(stream, n)]);
  }
  permutation child = permutation_calloc(n);
  auto space = tensor_aux_space_malloc(n);
  for (auto _ : state) {
    tensor(child, p1, p2, *space, stream);
    benchmark::DoNotOptimize(child.map.data());
    benchmark::ClobberMemory();
  }
  state.counters["changed"] = static_cast<double>(space->changed.size());
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_CrossoverRandomParents(benchmark::State& state) {
  crossover(state, -1);
}
void BM_CrossoverCloseParents(benchmark::State& state) {
  crossover(state, static_cast<int32_t>(state.range(0)));
}

void BM_Shuffle(benchmark::State& state) {
  const int32_t n = kHumanSize;
  kv_rng stream = kv_rng_seeded(7);
  permutation p = permutation_calloc(n);
  for (auto _ : state) {
    knuth_shuffle(p, stream);
    benchmark::DoNotOptimize(p.map.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_CrossoverRandomParents);
BENCHMARK(BM_CrossoverCloseParents)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_Shuffle);
