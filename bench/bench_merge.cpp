// The merge of two alignments as the search's rounds make it: two local optima of one pair of
// networks (each a random start cooled by local search from its own seed), b merged into a copy
// of a per iteration, on one thread. The merge runs on the main thread while the workers wait,
// sixteen times in a run, so its cost is a share of the run's wall time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "model/alignment.hpp"
#include "bench_support.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "search/search_settings.hpp"
#include "model/permutation.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"

using namespace kovra;

namespace {

struct merge_pair {
  std::unique_ptr<graph> source, target;
  std::unique_ptr<carrier> scoring;
  std::unique_ptr<compute_aux_space> space;
  std::unique_ptr<merge_space> merge;
  std::unique_ptr<alignment> a, b;
};

merge_pair& pair_of(int which) {
  static merge_pair pairs[2];
  merge_pair& p = pairs[which];
  if (p.source) return p;
  {
    quiet_stdout quiet;
    p.source = graph_read(which == 0 ? KOVRA_EXAMPLES "/yeast0.gw" : KOVRA_EXAMPLES "/yeast.gw");
    p.target = graph_read(which == 0 ? KOVRA_EXAMPLES "/yeast25.gw" : KOVRA_EXAMPLES "/human.gw");
  }
  p.scoring = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f, nullptr);
  p.space = compute_aux_space_malloc(*p.source, *p.target);
  p.merge = merge_space_malloc(*p.source, *p.target);
  auto pairs_of = local_search_pairs_build(*p.source, *p.target);
  auto search = local_search_space_malloc(*pairs_of, *p.source, *p.target);
  kv_rng stream = kv_rng_seeded(1);
  alignment probe = *alignment_calloc(*p.source, *p.target);
  alignment_randomize(probe, stream);
  alignment_compute(probe, *p.scoring, *p.space);
  const local_search_schedule k =
      local_search_calibrate(probe, *p.scoring, *search, 10 * int64_t{p.target->vertex_count},
                             stream, local_search_settings{}.guided_share);
  for (int member = 0; member < 2; ++member) {
    std::unique_ptr<alignment>& a = member == 0 ? p.a : p.b;
    a = alignment_calloc(*p.source, *p.target);
    kv_rng stream = kv_rng_seeded(10 + static_cast<uint64_t>(member));
    alignment_randomize(*a, stream);
    alignment_compute(*a, *p.scoring, *p.space);
    for (int stage = 0; stage <= 20; ++stage) {
      alignment_local_search(*a, *p.scoring, *search, 1000000,
                             local_search_temperature(k, stage / 20.0), stream,
                             local_search_settings{}.guided_share);
    }
  }
  if (p.b->score > p.a->score) std::swap(p.a, p.b);
  return p;
}

void BM_Merge(benchmark::State& state) {
  merge_pair& p = pair_of(static_cast<int>(state.range(0)));
  alignment work = *p.a;
  int32_t taken = 0;
  for (auto _ : state) {
    work = *p.a;
    taken = alignment_merge(work, *p.b, *p.scoring, *p.merge, *p.space);
  }
  state.SetLabel(state.range(0) == 0 ? "yeast0->yeast25" : "yeast->human");
  state.counters["S3 a"] = p.a->score;
  state.counters["S3 b"] = p.b->score;
  state.counters["S3 merged"] = work.score;
  state.counters["taken"] = taken;
}

BENCHMARK(BM_Merge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
