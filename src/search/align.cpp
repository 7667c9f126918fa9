// The search as a library call, cut into its stages: the checks of the settings, the start
// (grown, mixed or random, or the given members), the cooling schedule and the rounds, the
// generations with their report marks, the final merge, the pairs' agreement and the stability.
#include "search/align.hpp"

#include <sched.h>

#include <algorithm>
#include <span>
#include <thread>

namespace kovra {

best_statistics best_statistics_of(const alignment& best) {
  best_statistics s;
  const double conserved = best.conserved_edges;
  s.score = best.score;
  s.node_score = best.node_score;
  s.ec = conserved / static_cast<double>(best.domain->edge_count);
  s.ics = conserved / static_cast<double>(best.induced_edges);
  s.s3 = conserved / static_cast<double>(best.union_edges);
  s.node_correctness = alignment_node_correctness(best);
  const std::size_t n1 = static_cast<std::size_t>(best.domain->vertex_count);
  s.lccs =
      evaluate_lccs(*best.domain, *best.range, std::span<const int32_t>(best.perm.map.data(), n1));
  return s;
}

int32_t align_threads(const search_settings& settings) {
  int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  return std::clamp(std::min(settings.threads, settings.genetic.population_size), 1,
                    std::max(cores, 1));
}

}  // namespace kovra
