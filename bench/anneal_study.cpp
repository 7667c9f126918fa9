// Annealing schedules compared at a wall-clock budget, single-threaded: calibrate, then cool
// exponentially in elapsed time from the temperature where a given share of worsening moves
// is kept to that temperature divided by a ratio; prints the final scores.
//   anneal_study source target seconds acceptance ratio seed [measure] [calibration_moves]
// measure 0 = EC, 1 = ICS, 2 = S3 (default); calibration_moves per stage (default 10 * N2);
// acceptance 0 climbs hills only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "model/permutation.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"

using namespace kovra;

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: %s source target seconds acceptance ratio seed [measure] "
                 "[calibration_moves]\n",
                 argv[0]);
    return 2;
  }
  auto g1 = graph_read(argv[1]);
  auto g2 = graph_read(argv[2]);
  const double budget = std::atof(argv[3]);
  const double acceptance = std::atof(argv[4]);
  const double ratio = std::atof(argv[5]);
  kv_srand(std::strtoull(argv[6], nullptr, 10));
  const int32_t measure = argc > 7 ? std::atoi(argv[7]) : 2;
  const int64_t stage_moves = argc > 8 ? std::atoll(argv[8]) : 10 * int64_t{g2->vertex_count};

  auto c = carrier_create(*g1, *g2, static_cast<measure_kind>(measure), 1.0f, nullptr);
  auto space = compute_aux_space_malloc(*g1, *g2);
  auto target = local_search_pairs_build(*g1, *g2);
  auto s = local_search_space_malloc(*target, *g1, *g2);
  auto a = alignment_calloc(*g1, *g2);
  alignment_randomize(*a);
  alignment_compute(*a, *c, *space);

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
  local_search_schedule k;
  // acceptance 0: hill climbing throughout.
  if (acceptance > 0.0) {
    k.start = local_search_acceptance_temperature(*a, *c, *s, stage_moves, acceptance);
    k.end = k.start / ratio;
  }
  const double calibrated = elapsed();
  int64_t moves = 0;
  constexpr int64_t kBatch = 20000;
  double now = calibrated;
  while (now < budget) {
    alignment_local_search(*a, *c, *s, kBatch, local_search_temperature(k, now / budget));
    moves += kBatch;
    now = elapsed();
  }
  alignment_compute(*a, *c, *space);
  std::printf(
      "acceptance %.2f ratio %g seed %s: T0 %.3g calibration %.2f s, %.1f M moves/s, "
      "score %.4f (EC %d/%d) NC %.4f\n",
      acceptance, ratio, argv[6], k.start, calibrated, moves / (now - calibrated) / 1e6, a->score,
      a->conserved_edges, g1->edge_count, alignment_node_correctness(*a));
  return 0;
}
