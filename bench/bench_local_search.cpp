// Local-search speed: moves per second on one thread, in batches of 100,000 moves, at the
// calibrated start temperature, in the middle of the cooling and at the end temperature, each
// from a state annealed at that temperature first (the share of kept moves, and so the cost of
// a move, depends on it). Pairs: the bundled yeast0 -> yeast25 (bit matrix of target pairs) and
// yeast -> human (block tables), and a generated 40,000-vertex target (the hash set, chosen by
// hand: block tables would serve it); uniform moves only, and with the share of guided moves that
// the genetic search uses.
// Its measurements, with the commands and builds they come from, are in bench/NOTES.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "search/search_settings.hpp"
#include "model/permutation.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"

using namespace kovra;

namespace {

constexpr int64_t kBatch = 100000;

struct search_pair {
  std::unique_ptr<graph> source, target;
  std::unique_ptr<carrier> scoring;  // S3, no matrix
  std::unique_ptr<compute_aux_space> space;
  std::unique_ptr<local_search_pairs> pairs;
  std::unique_ptr<local_search_space> search;
  std::unique_ptr<alignment> a;
  local_search_schedule schedule;         // calibrated for uniform moves
  local_search_schedule guided_schedule;  // for the share of guided moves the search uses
  kv_rng rng;                             // every benchmark of the pair draws on from it
};

std::unique_ptr<graph> generated_graph(int32_t n, int32_t m, uint32_t seed) {
  // Endpoints skewed towards low numbers, for hubs as in interaction networks; no repeated pair.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto g = std::make_unique<graph>(graph_malloc());
  for (int32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "v%d", i);
    graph_add_vertex(*g, name);
  }
  std::vector<std::vector<int32_t>> seen(n);
  for (int32_t k = 0; k < m; ++k) {
    int32_t u = static_cast<int32_t>(n * unit(rng) * unit(rng)) % n;
    int32_t v = static_cast<int32_t>(rng() % n);
    if (u == v) continue;
    if (u > v) std::swap(u, v);
    bool repeated = false;
    for (int32_t w : seen[u]) repeated |= w == v;
    if (repeated) continue;
    seen[u].push_back(v);
    graph_add_edge(*g, u, v);
  }
  graph_finish(*g);
  return g;
}

search_pair& pair_of(int which) {
  static search_pair pairs[3];
  search_pair& p = pairs[which];
  if (p.source) return p;
  if (which == 0) {
    p.source = graph_read(KOVRA_EXAMPLES "/yeast0.gw");
    p.target = graph_read(KOVRA_EXAMPLES "/yeast25.gw");
  } else if (which == 1) {
    p.source = graph_read(KOVRA_EXAMPLES "/yeast.gw");
    p.target = graph_read(KOVRA_EXAMPLES "/human.gw");
  } else {
    p.source = generated_graph(2400, 16000, 1);
    p.target = generated_graph(40000, 200000, 2);
  }
  p.rng = kv_rng_seeded(1);
  p.scoring = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f, nullptr);
  p.space = compute_aux_space_malloc(*p.source, *p.target);
  // The generated target would get block tables; it stands for targets above their bound.
  p.pairs = which == 2 ? local_search_pairs_build(*p.source, *p.target, 0, 0)
                       : local_search_pairs_build(*p.source, *p.target);
  p.search = local_search_space_malloc(*p.pairs, *p.source, *p.target);
  p.a = alignment_calloc(*p.source, *p.target);
  alignment_randomize(*p.a, p.rng);
  alignment_compute(*p.a, *p.scoring, *p.space);
  p.schedule = local_search_calibrate(*p.a, *p.scoring, *p.search,
                                      10 * int64_t{p.target->vertex_count}, p.rng);
  p.guided_schedule =
      local_search_calibrate(*p.a, *p.scoring, *p.search, 10 * int64_t{p.target->vertex_count},
                             p.rng, local_search_settings{}.guided_share);
  return p;
}

const char* const kPairNames[] = {"yeast0->yeast25", "yeast->human", "generated 40000 (hash set)"};

void BM_Moves(benchmark::State& state) {
  search_pair& p = pair_of(static_cast<int>(state.range(0)));
  // Uniform moves only, or the share of guided moves the genetic search uses, each at the
  // temperatures of the schedule calibrated for it (the guided mix starts hotter).
  const double guided = state.range(2) == 0 ? 0.0 : local_search_settings{}.guided_share;
  const double t = local_search_temperature(guided == 0.0 ? p.schedule : p.guided_schedule,
                                            0.5 * static_cast<double>(state.range(1)));
  // reach the state at t
  alignment_local_search(*p.a, *p.scoring, *p.search, 200 * kBatch, t, p.rng, guided);
  int64_t kept = 0;
  for (auto _ : state) {
    kept += alignment_local_search(*p.a, *p.scoring, *p.search, kBatch, t, p.rng, guided).accepted;
  }
  static const char* const kWhen[] = {", start T", ", middle T", ", end T"};
  state.SetLabel(std::string(kPairNames[state.range(0)]) + kWhen[state.range(1)] +
                 (state.range(2) == 0 ? "" : ", guided"));
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["kept"] = static_cast<double>(kept) / (state.iterations() * kBatch);
  state.counters["S3"] = p.a->score;
}

BENCHMARK(BM_Moves)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One cooling as the search's members take it: from a random start, batches of 200,000 moves
// (the recommended -l) at the share of guided moves the search uses (or uniform moves only), the
// temperature falling over 50 batches from the start to the end of a schedule calibrated for
// that mix. A search thread's children start from crossovers instead (bench_genetic
// BM_SearchMoves measures those moves).
void BM_Cooling(benchmark::State& state) {
  constexpr int64_t kMoves = 200000;
  constexpr int kBatches = 50;
  search_pair& p = pair_of(static_cast<int>(state.range(0)));
  const double guided = state.range(1) == 0 ? 0.0 : local_search_settings{}.guided_share;
  kv_rng stream = kv_rng_seeded(4);
  alignment start = *p.a;
  alignment_randomize(start, stream);
  alignment_compute(start, *p.scoring, *p.space);
  const local_search_schedule k = local_search_calibrate(
      start, *p.scoring, *p.search, 10 * int64_t{p.target->vertex_count}, stream, guided);
  double s3 = 0.0;
  for (auto _ : state) {
    alignment a = start;
    for (int b = 0; b < kBatches; ++b) {
      const double t = local_search_temperature(k, static_cast<double>(b) / (kBatches - 1));
      alignment_local_search(a, *p.scoring, *p.search, kMoves, t, stream, guided);
    }
    s3 = a.score;
  }
  state.SetLabel(std::string(kPairNames[state.range(0)]) + (guided == 0.0 ? "" : ", guided"));
  state.SetItemsProcessed(state.iterations() * kMoves * kBatches);
  state.counters["S3"] = s3;
}

// BM_Cooling/<pair>/1, the guided mix, is the search's mix of moves.
BENCHMARK(BM_Cooling)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

// yeast -> human with the bundled similarity scores (alpha 0.8), as a dense matrix (arg 0) or as
// the sparse table of -z (arg 1): the same values, so both follow the same moves from the same
// state; the difference is the cost of the node-score lookups.
void BM_MovesWithScores(benchmark::State& state) {
  static std::unique_ptr<carrier> carriers[2];
  static std::unique_ptr<alignment> start;
  search_pair& p = pair_of(1);
  const std::string path = KOVRA_EXAMPLES "/yeast_human_similarity.csv";
  if (!start) {
    carriers[1] = carrier_create(*p.source, *p.target, measure_kind::s3, 0.8f, path.c_str(), true);
    carriers[0] = std::make_unique<carrier>(*carriers[1]);
    carriers[0]->sparse = false;
    carriers[0]->scores = sparse_scores{};
    carriers[0]->node_matrix = matrix_read_csv(path, *p.source, *p.target, true);
    start = alignment_calloc(*p.source, *p.target);
    kv_rng stream = kv_rng_seeded(2);
    alignment_randomize(*start, stream);
    alignment_compute(*start, *carriers[0], *p.space);
    const double t = local_search_temperature(p.schedule, 0.5);
    alignment_local_search(*start, *carriers[0], *p.search, 200 * kBatch, t, stream);
  }
  const carrier& c = *carriers[state.range(0)];
  alignment a = *start;
  alignment_compute(a, c, *p.space);
  const double t = local_search_temperature(p.schedule, 0.5);
  kv_rng stream = kv_rng_seeded(3);
  for (auto _ : state) alignment_local_search(a, c, *p.search, kBatch, t, stream);
  state.SetLabel(state.range(0) == 0 ? "yeast->human, dense scores, middle T"
                                     : "yeast->human, sparse scores (-z), middle T");
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["score"] = a.score;
}

BENCHMARK(BM_MovesWithScores)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
