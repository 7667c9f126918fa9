// Local-search speed: moves per second on one thread, in batches of 100,000 moves, at the
// calibrated start temperature, in the middle of the cooling and at the end temperature, each
// from a state annealed at that temperature first (the share of kept moves, and so the cost of
// a move, depends on it). Pairs: the bundled yeast0 -> yeast25 (bit matrix of target pairs) and
// yeast -> human (block tables), and a generated 40,000-vertex target (the hash set, chosen by
// hand: block tables would serve it); uniform moves only, and with the share of guided moves that
// the genetic search uses.
//
// Million moves per second, one thread, the best of five runs of
// `bench_local_search --benchmark_filter='BM_Moves/[01]/|BM_Cooling/./1'` alternating with earlier
// builds (in brackets the build before the early refusal of moves, best of three; the state
// each benchmark starts from depends on the ones before it, so compare runs with the same
// filter). The machine is a VM whose host is shared: the same binary spreads by up to 40%
// between runs, so only alternating runs compare (bench/paired.sh: the median ratio of runs
// taken side by side).
//   pair, moves              start T      middle T      end T         whole cooling
//   yeast0->yeast25 uniform  9.8 (8.4)    20.0 (13.9)   24.0 (14.4)
//   yeast0->yeast25 guided   9.5 (9.0)    13.4 (10.2)   14.7 (10.7)   12.2 (9.8)
//   yeast->human uniform     11.6 (9.8)   19.2 (12.9)   20.7 (12.2)
//   yeast->human guided      7.8 (6.3)    9.0 (7.1)     9.4 (6.7)     7.5 (6.4)
// Uniform moves over a whole cooling (BM_Cooling/<pair>/0, added later, best of five on a busier
// host that gave 12.3 and 6.9 for the guided coolings): 16.2 on yeast0->yeast25, 12.5 on
// yeast->human.
// A move is drawn with its acceptance, and one whose best case (O(1) bounds on the conserved
// pairs it can gain) the draw refuses is refused before any pair test: about half the moves
// from the middle of the cooling on. valgrind --tool=cachegrind --LL=524288,8,64 (the L2 as
// last level) on BM_Cooling, both pairs: 19.0 G instructions, 464 M L1 and 70 M L2 misses,
// 177 M mispredicted branches before; 15.7 G, 375 M, 52 M and 144 M after, and 14.8 G, 349 M,
// 46 M and 135 M once the neighbours' counts of a kept move stop when all their old and new
// conserved pairs are found (the start of a cooling gains most: 9.8 against 8.3 M/s uniform on
// yeast25, 7.5 against 6.9 over a cooling on human, in alternating runs). The table is of that
// build; folding the two neighbour updates of a kept move into one loop since (14.6 G, 349 M,
// 46 M, 136 M; the same decisions) gave 13.2 and 6.9 M/s over a cooling in three runs of its
// own, within the spread. Drawing every
// move's acceptance changed the draw stream; the bounds and the local copy of the generator
// on top of it left every decision as it was (the cooled S3 the same to the last digit).
// After it, per move on human (cachegrind): 810 instructions, 10 mispredicted branches, 26 L1
// and 4 L2 misses; the signature tests alone 84 instructions and 2.6 mispredictions (they pass
// half the time), the matrix tests 1.7 L2 misses. Tried on top and not kept: no signatures in
// front of the matrix (0.8 fewer mispredictions per move, twice the L2 misses, no faster) and a
// branch-free test of the source matrix (within the spread).
// Before it (perf record, guided moves on yeast -> human): 27% in the bit tests of
// the 10 MB target matrix and of the source matrix, 10% in the signature tests, 7% at the end of
// the guided draw (inv of the drawn vertex: five dependent loads), 8% in the counts from the
// target side. Per guided move about 7 signature tests, 40% of which pass to the matrix (the
// guided images have high degree, which fills their 256-bit signatures).
// Tried and not kept (each measured against the code above in alternating runs, and giving the
// same output files for a seeded run): a conserved flag per source pair entry, so that a kept
// move tests no old image (10% slower on yeast25 at the start temperature, where the L2 matrix
// is as fast; on human within the spread); marking the pairs found from the target side during
// the count (a store per found pair; slower on yeast25 guided moves); 1024-bit signatures
// and prefetching the signature of the old image and the target row of the new one (within
// the spread).
// Also tried since, on BM_Cooling of yeast -> human (guided mix) and not kept: per source vertex a
// bit per target vertex "an image is next to it" (2.7 MB a thread on human), so that a count is a
// bit test per neighbour without signature or matrix: its upkeep on every kept move (a bit in each
// row next to the old and new image) gave four times the L2 misses and 55% more instructions; the
// same rows for the hubs only (up to 256 KB, degree 8 to 128): 5-10% more in the cachegrind cost,
// the mispredictions barely fewer; all-ones signatures for hubs, so that their tests go to the
// matrix without a guess (degree above 32-128: fewer mispredictions, more L2 misses, 2% more cost);
// the matrix in 2 MB pages (madvise; no TLB counters on this VM, timing within the spread);
// prefetching the matrix words of a count before it, and the counts of the next move (within the
// spread); choosing the target side only when it is two times or 4-8 entries shorter (within 0.5%
// in the cachegrind cost); numbering the target (and the source) by falling degree, so that the
// hubs' counts, signatures and matrix words lie together: 10% fewer L2 misses, 2.4% less in the
// cachegrind cost; the measure (S3) and "no node score" fixed at compile time, the most a move loop
// per measure could save: 5% fewer instructions, 3.7% less cost, the same decisions. And a
// branch-free signature test in front of the matrix (a test the signature rules out reads a zero
// word): 28% fewer mispredicted branches and 16% more instructions in cachegrind, the same L2
// misses; over a cooling on human the paired median of 16 alternating runs was 1.002 times the
// speed. Counting from the target side of a hub image while its list is up to 1.5 or 2 times longer
// than the moved vertex's (the signatures of hubs pass half their tests): 1.8% and 3.0% more in the
// cachegrind cost on human, the same decisions. Testing every neighbour in the source-side count
// and taking the self-loop's and {p, q}'s tests back afterwards (no comparisons in the loop): 2.8%
// more in the cachegrind cost on both pairs.
//
// Block tables (the human rows of the table above were the 10 MB bit matrix behind 256-bit
// signatures): exact, one 16-byte block per test, no branch to mispredict, 350 KB; the same
// decisions (the cooled S3 the same to the last digit). Paired medians against the build before
// (paired.sh, 6 and 8 alternating runs): guided coolings 1.21, 1.41 and 1.28, guided moves at the
// three temperatures 1.13 to 1.46, uniform ones 1.02 to 1.20, the uniform cooling 0.99 and 1.14.
// Best of 8 (against 8.2, 9.7, 9.9 and 7.5 before in the same runs): guided 10.2 at the start
// temperature, 11.7 in the middle, 11.9 at the end, 9.2 over a whole cooling; uniform 11.8, 20.6,
// 22.3 and 13.4 over a cooling. cachegrind puts the two builds level (fewer mispredictions and L2
// misses, more instructions and L1 misses): its weights undervalue both on this machine. Tried with
// them and not kept (paired medians): signatures sized by degree (16 bits a neighbour) in front of
// the matrix, before the tables: 0.92; AVX2 gathers straight into the matrix: 0.61 for uniform
// moves on human; each move drawn two moves ahead (the guided chain of loads split in two): 1.05
// and 0.98, three moves ahead 0.93; 1 / T multiplied instead of dividing by T: within the spread;
// 16-bit image counts (half the cache lines): faster in 7 of 10 runs taken at the same time on two
// cores, by -12 % to +38 %, and 0.998 in 16 alternating coolings; block tables for the source in
// place of its matrix: 1.01. Block tables on yeast0 -> yeast25 in place of its 128 KB matrix
// (L2-resident, one load a test): 0.77 to 0.95 at the three temperatures, so targets up to 1,024
// vertices keep the matrix.
//
// The same build a day later, on a quieter host (best of 16 runs, two binaries of it alternating):
// uniform moves 10.1, 23.1, 26.3 and 19.1 over a cooling on yeast0 -> yeast25, 12.5, 21.0, 22.5
// and 14.4 on yeast -> human; guided mix 11.0, 15.1, 16.0 and 13.3; 10.3, 12.3, 12.4 and 9.5.
// A whole guided cooling on human spends 40 % of its time in its first 15 of 50 batches, at 5.4 to
// 8.1 million moves a second with 70 to 29 % of the moves kept; there a guided move costs about
// twice a uniform one (the first batch: 5.4 million moves a second, uniform moves alone 9.0). Only
// 10 % of the first batch's moves are refused by their bounds, yet switching the bounds off is
// slower even there (5.0 to 5.1 against 5.4 million, two runs each). Tried and not kept, all with
// the same decisions: a lower bound on exp (1 + d + d^2 / 2 + d^3 / 6), so that most worsening
// moves kept skip exp: paired medians 0.97 to 1.01 (8 pairs); -march=native: 0.93 to 1.07 (6
// pairs); the acceptance as a threshold T ln(draw) per move, so that no test divides or calls exp:
// 0.57 to 0.89 on the four coolings (one run each: a log on every move), and bounds on the log
// from a square root and a division in its place: 0.69 to 0.98; the moves drawn eight ahead into
// a ring, so that the guided chains of loads of eight moves overlap: 0.90 and 0.99 on the guided
// coolings (one run each). From cachegrind's branch simulation (the first ten batches of a guided
// cooling on human, with its calibration), four mispredicted branches a move: the ends of the
// count and update loops over a row more than half of them, the coin toss between a guided and a
// uniform move 6 %, the count of worsening moves 5 %. Neither of the two that can go is worth
// it: the guided move worked out for every move and taken without a branch, 0.86 to 0.88 (8
// pairs); the worsening moves counted without a branch, 0.96 to 0.99. Prefetching the image
// count and the pair row of the old image too (the moved vertex's): 0.98 to 1.02.
// Until then the guided rows of BM_Moves ran at the temperatures of the schedule calibrated for
// uniform moves; the guided mix gets its own, which on human starts 4.6 times hotter (9.3e-5
// against 2.0e-5), so the guided start-temperature figures above (9.5 to 11.0 on yeast0 ->
// yeast25, 7.8 to 10.3 on human) were of a colder state than the search's. At the guided
// schedule's temperatures (best of 9 runs, the code unchanged): 10.0, 15.2 and 16.4 on yeast0 ->
// yeast25, 6.7 (59 % of the moves kept, S3 about 0.19), 10.7 and 12.3 on human; uniform moves
// 10.1, 22.8, 26.0 and 12.6, 21.7, 23.6; whole coolings 13.3 and 9.6 guided, 19.8 and 14.4
// uniform. The search itself (bench_genetic BM_SearchMoves: a -p 12 -l 200000 population cooled
// over 60 generations on one thread, breeding and ranking in the time) takes 13.9 million moves a
// second on yeast0 -> yeast25 and 8.8 on human. PGO (-fprofile-use after the two guided
// coolings): paired medians 0.90 and 0.98 on them.
// A guided draw now hands the target vertex it drew, the new image, to the fetches of the next
// move's rows, which waited for f[v] before (the end of the draw's chain of loads): paired medians
// 1.043 and 1.041 on the guided coolings (6 pairs; best 13.63 and 9.67 against 13.36 and 9.32),
// uniform moves unchanged, the same decisions. Tried on top and not kept: fetching the new image's
// blocks instead of its block_at entry (0.976), its t_start entry too (0.98, 1.01), f[v] (1.09 and
// 1.00 on a busy host, best of each lower).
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
  kv_srand(1);
  p.scoring = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f, nullptr);
  p.space = compute_aux_space_malloc(*p.source, *p.target);
  // The generated target would get block tables; it stands for targets above their bound.
  p.pairs = which == 2 ? local_search_pairs_build(*p.source, *p.target, 0, 0)
                       : local_search_pairs_build(*p.source, *p.target);
  p.search = local_search_space_malloc(*p.pairs, *p.source, *p.target);
  p.a = alignment_calloc(*p.source, *p.target);
  alignment_randomize(*p.a);
  alignment_compute(*p.a, *p.scoring, *p.space);
  p.schedule =
      local_search_calibrate(*p.a, *p.scoring, *p.search, 10 * int64_t{p.target->vertex_count});
  p.guided_schedule = local_search_calibrate(*p.a, *p.scoring, *p.search,
                                             10 * int64_t{p.target->vertex_count},
                                             local_search_settings{}.guided_share);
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
  alignment_local_search(*p.a, *p.scoring, *p.search, 200 * kBatch, t, guided);
  int64_t kept = 0;
  for (auto _ : state) {
    kept += alignment_local_search(*p.a, *p.scoring, *p.search, kBatch, t, guided).accepted;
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
  kv_srand(4);
  alignment start = *p.a;
  alignment_randomize(start);
  alignment_compute(start, *p.scoring, *p.space);
  const local_search_schedule k = local_search_calibrate(
      start, *p.scoring, *p.search, 10 * int64_t{p.target->vertex_count}, guided);
  double s3 = 0.0;
  for (auto _ : state) {
    alignment a = start;
    for (int b = 0; b < kBatches; ++b) {
      const double t = local_search_temperature(k, static_cast<double>(b) / (kBatches - 1));
      alignment_local_search(a, *p.scoring, *p.search, kMoves, t, guided);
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
    kv_srand(2);
    alignment_randomize(*start);
    alignment_compute(*start, *carriers[0], *p.space);
    const double t = local_search_temperature(p.schedule, 0.5);
    alignment_local_search(*start, *carriers[0], *p.search, 200 * kBatch, t);
  }
  const carrier& c = *carriers[state.range(0)];
  alignment a = *start;
  alignment_compute(a, c, *p.space);
  const double t = local_search_temperature(p.schedule, 0.5);
  kv_srand(3);
  for (auto _ : state) alignment_local_search(a, c, *p.search, kBatch, t);
  state.SetLabel(state.range(0) == 0 ? "yeast->human, dense scores, middle T"
                                     : "yeast->human, sparse scores (-z), middle T");
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["score"] = a.score;
}

BENCHMARK(BM_MovesWithScores)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
