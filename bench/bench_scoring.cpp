// Scoring speed: the pair-count scorer against the least work any exact scorer must do (the
// floor) and against the composite-graph reference, on generated networks of real PPI size and
// on the bundled networks; and children scored from their first parent against full scoring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"
#include "io/network_files.hpp"

using namespace kovra;

namespace {

constexpr int kAlignments = 32;  // scored in turn, so no call sees the previous call's data

struct network_pair {
  std::unique_ptr<graph> source, target;
  std::vector<std::unique_ptr<alignment>> alignments;
  std::unique_ptr<compute_aux_space> space;
  carrier scoring;  // S3, no matrix
};

std::unique_ptr<graph> generated_graph(int32_t n, int32_t m, uint32_t seed) {
  // Endpoints drawn with a skew towards low numbers, for hubs as in interaction networks.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto pick = [&] { return static_cast<int32_t>(n * unit(rng) * unit(rng)) % n; };
  auto g = std::make_unique<graph>(graph_malloc());
  for (int32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "v%d", i);
    graph_add_vertex(*g, name);
  }
  for (int32_t k = 0; k < m; ++k) {
    int32_t u = pick(), v = static_cast<int32_t>(rng() % n);
    if (u == v) v = (v + 1) % n;
    graph_add_edge(*g, u, v);
  }
  graph_finish(*g);
  return g;
}

void fill_pair(network_pair& p) {
  kv_rng stream = kv_rng_seeded(1);
  for (int k = 0; k < kAlignments; ++k) {
    p.alignments.push_back(alignment_calloc(*p.source, *p.target));
    alignment_randomize(*p.alignments.back(), stream);
  }
  p.space = compute_aux_space_malloc(*p.source, *p.target);
  p.scoring.measure = measure_kind::s3;
}

network_pair& pair_of(int which) {
  static network_pair pairs[3];
  network_pair& p = pairs[which];
  if (p.source) return p;
  if (which == 0) {
    p.source = generated_graph(2400, 16000, 1);
    p.target = generated_graph(9000, 41000, 2);
  } else if (which == 1) {
    p.source = graph_read(KOVRA_EXAMPLES "/yeast0.gw");
    p.target = graph_read(KOVRA_EXAMPLES "/yeast25.gw");
  } else {
    p.source = graph_read(KOVRA_EXAMPLES "/yeast.gw");
    p.target = graph_read(KOVRA_EXAMPLES "/human.gw");
  }
  fill_pair(p);
  return p;
}

const char* const kPairNames[] = {"generated", "yeast0->yeast25", "yeast->human"};

void label(benchmark::State& state, const network_pair& p) {
  state.SetLabel(kPairNames[state.range(0)]);
  const double listed = static_cast<double>(p.source->edge_count) + p.target->edge_count;
  state.counters["listed_edges"] = listed;
  state.counters["per_edge"] =
      benchmark::Counter(listed * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The least an exact scorer must touch: the occupancy built from the perm, f(u) and f(v) for
// every source edge, both endpoints' occupancy for every target edge.
int64_t scoring_floor(const alignment& a, std::vector<uint8_t>& occupied) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const int32_t* f = a.perm.map.data();
  std::fill(occupied.begin(), occupied.end(), uint8_t{0});
  for (int32_t i = 0; i < g1.vertex_count; ++i) occupied[f[i]] = 1;
  int64_t sum = 0;
  for (const edge& e : g1.edges) sum += f[e.u] ^ f[e.v];
  for (const edge& e : g2.edges) sum += occupied[e.u] & occupied[e.v];
  return sum;
}

void BM_Floor(benchmark::State& state) {
  network_pair& p = pair_of(static_cast<int>(state.range(0)));
  std::vector<uint8_t> occupied(p.target->vertex_count);
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scoring_floor(*p.alignments[k], occupied));
    k = (k + 1) % kAlignments;
  }
  label(state, p);
}

void BM_Fast(benchmark::State& state) {
  network_pair& p = pair_of(static_cast<int>(state.range(0)));
  int k = 0;
  for (auto _ : state) {
    alignment_compute(*p.alignments[k], p.scoring, *p.space);
    benchmark::DoNotOptimize(p.alignments[k]->score);
    k = (k + 1) % kAlignments;
  }
  label(state, p);
}

void BM_Composite(benchmark::State& state) {
  network_pair& p = pair_of(static_cast<int>(state.range(0)));
  int k = 0;
  for (auto _ : state) {
    composite_counts r = alignment_composite_counts(*p.alignments[k], *p.space);
    benchmark::DoNotOptimize(r);
    k = (k + 1) % kAlignments;
  }
  label(state, p);
}

// Floor and fast scoring interleaved in one run, so the ratio holds on a noisy machine.
void BM_FastOverFloor(benchmark::State& state) {
  network_pair& p = pair_of(static_cast<int>(state.range(0)));
  std::vector<uint8_t> occupied(p.target->vertex_count);
  using clock = std::chrono::steady_clock;
  clock::duration floor_time{}, fast_time{};
  for (auto _ : state) {
    for (int k = 0; k < kAlignments; ++k) {
      const clock::time_point t0 = clock::now();
      benchmark::DoNotOptimize(scoring_floor(*p.alignments[k], occupied));
      const clock::time_point t1 = clock::now();
      alignment_compute(*p.alignments[k], p.scoring, *p.space);
      benchmark::DoNotOptimize(p.alignments[k]->score);
      const clock::time_point t2 = clock::now();
      floor_time += t1 - t0;
      fast_time += t2 - t1;
    }
  }
  const double calls = static_cast<double>(state.iterations()) * kAlignments;
  state.SetLabel(kPairNames[state.range(0)]);
  state.counters["floor_us"] =
      std::chrono::duration<double, std::micro>(floor_time).count() / calls;
  state.counters["fast_us"] = std::chrono::duration<double, std::micro>(fast_time).count() / calls;
  state.counters["fast/floor"] = static_cast<double>(fast_time.count()) / floor_time.count();
}

// yeast0 onto yeast25 by equal names (the true alignment): nearly every source pair is
// conserved, so every lookup passes the signatures and reads the hash set.
void BM_FastTrueAlignment(benchmark::State& state) {
  network_pair& p = pair_of(1);
  auto a = alignment_calloc(*p.source, *p.target);
  std::vector<int32_t> images(p.source->vertex_count, -1);
  std::vector<uint8_t> used(p.target->vertex_count, 0);
  for (int32_t i = 0; i < p.source->vertex_count; ++i) {
    const int32_t t = graph_find_vertex_number(*p.target, p.source->vertices_by_number[i].name);
    if (t >= 0) {
      images[i] = t;
      used[t] = 1;
    }
  }
  int32_t free_target = 0;
  for (int32_t& t : images) {
    if (t >= 0) continue;
    while (used[free_target]) ++free_target;
    t = free_target;
    used[t] = 1;
  }
  std::copy(images.begin(), images.end(), a->perm.map.begin());
  for (int32_t t = 0, at = p.source->vertex_count; t < p.target->vertex_count; ++t) {
    if (!used[t]) a->perm.map[at++] = t;
  }
  for (auto _ : state) {
    alignment_compute(*a, p.scoring, *p.space);
    benchmark::DoNotOptimize(a->score);
  }
  state.SetLabel(kPairNames[1]);
  state.counters["conserved_share"] =
      static_cast<double>(a->conserved_edges) / p.source->edge_count;
}

// A child that differs from its scored parent by `swaps` exchanges of random positions (so in
// 2 * swaps positions, head and tail alike), scored from the parent or in full.
struct child_case {
  std::unique_ptr<alignment> parent, child;
  std::vector<int32_t> changed;
};

std::vector<child_case> make_children(network_pair& p, int32_t swaps) {
  std::mt19937 rng(static_cast<uint32_t>(swaps));
  const int32_t n2 = p.target->vertex_count;
  std::vector<child_case> cases(kAlignments);
  for (int k = 0; k < kAlignments; ++k) {
    child_case& c = cases[k];
    c.parent = alignment_calloc(*p.source, *p.target);
    c.parent->perm = p.alignments[k]->perm;
    alignment_compute(*c.parent, p.scoring, *p.space);
    c.child = alignment_calloc(*p.source, *p.target);
    c.child->perm = c.parent->perm;
    std::vector<int32_t> positions(n2);
    for (int32_t i = 0; i < n2; ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    const int32_t moved = std::min(2 * swaps, n2);
    // A cyclic shift of the values at the chosen positions changes every one of them.
    for (int32_t j = 0; j + 1 < moved; ++j) {
      std::swap(c.child->perm.map[positions[j]], c.child->perm.map[positions[j + 1]]);
    }
    c.changed.assign(positions.begin(), positions.begin() + moved);
    std::sort(c.changed.begin(), c.changed.end());
  }
  return cases;
}

void BM_ChildFromParent(benchmark::State& state) {
  network_pair& p = pair_of(static_cast<int>(state.range(0)));
  std::vector<child_case> cases = make_children(p, static_cast<int32_t>(state.range(1)));
  int k = 0;
  for (auto _ : state) {
    child_case& c = cases[k];
    alignment_compute_from_parent(*c.child, *c.parent, c.changed, p.scoring, *p.space);
    benchmark::DoNotOptimize(c.child->score);
    k = (k + 1) % kAlignments;
  }
  state.SetLabel(kPairNames[state.range(0)]);
  state.counters["changed_share"] =
      static_cast<double>(cases[0].changed.size()) / p.target->vertex_count;
}

void BM_ChildInFull(benchmark::State& state) {
  network_pair& p = pair_of(static_cast<int>(state.range(0)));
  std::vector<child_case> cases = make_children(p, static_cast<int32_t>(state.range(1)));
  int k = 0;
  for (auto _ : state) {
    child_case& c = cases[k];
    alignment_compute(*c.child, p.scoring, *p.space);
    benchmark::DoNotOptimize(c.child->score);
    k = (k + 1) % kAlignments;
  }
  state.SetLabel(kPairNames[state.range(0)]);
}

void pairs_args(benchmark::internal::Benchmark* b) {
  for (int which = 0; which < 3; ++which) b->Arg(which);
}

void child_args(benchmark::internal::Benchmark* b) {
  for (int which = 1; which < 3; ++which) {
    for (int swaps : {1, 4, 16, 64, 128, 256, 512, 1024}) b->Args({which, swaps});
  }
}

}  // namespace

BENCHMARK(BM_Floor)->Apply(pairs_args);
BENCHMARK(BM_Fast)->Apply(pairs_args);
BENCHMARK(BM_Composite)->Apply(pairs_args);
BENCHMARK(BM_FastOverFloor)->Apply(pairs_args);
BENCHMARK(BM_FastTrueAlignment);
BENCHMARK(BM_ChildFromParent)->Apply(child_args);
BENCHMARK(BM_ChildInFull)->Apply(child_args);
