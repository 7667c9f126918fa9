// The growth trials on the generated families of the bench's hard ladder, where a start that
// works on one family has failed on another: the plan's best start must be right on each.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "../bench/hard_pair.hpp"
#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "io/similarity_files.hpp"
#include "search/seeding.hpp"

namespace {

using namespace kovra;

// The proteins with edges, named as the generator names them, and the side's edges.
std::unique_ptr<graph> graph_of(const hard_side& side) {
  auto g = std::make_unique<graph>(graph_malloc());
  std::vector<int32_t> number(side.name.size(), -1);
  auto vertex = [&](int32_t i) {
    if (number[i] < 0) number[i] = graph_add_vertex(*g, side.name[i]);
    return number[i];
  };
  for (const planted_edge& e : side.edges) graph_add_edge(*g, vertex(e.first), vertex(e.second));
  graph_finish(*g);
  return g;
}

// The node correctness of the plan's best start, on all the trials the plan makes.
double best_start_correctness(const hard_pair& made) {
  const std::unique_ptr<graph> source = graph_of(made.source);
  const std::unique_ptr<graph> target = graph_of(made.target);
  const std::unique_ptr<carrier> c =
      carrier_create(*source, *target, measure_kind::s3, 1.0f, nullptr, false);
  const std::unique_ptr<seeding_plan> plan = seeding_plan_make(
      *source, *target, *c, 3, std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::infinity());
  if (plan->starts.empty()) return 0.0;
  const std::unique_ptr<alignment> a = alignment_calloc(*source, *target);
  a->perm.map = plan->starts[0];
  return alignment_node_correctness(*a);
}

// Half of a modular Chung-Lu network, a fifth of its edges replaced: one network lies mostly
// inside the other. Among 10,000 proteins the hubs' common neighbours mislead the nucleus anneal,
// while their edges alone place them (bench/NOTES.md, 2027-01-03, "nuclei both ways").
TEST(SeedingFamilies, PlanStartsRightWhereOneNetworkLiesMostlyInsideTheOther) {
  planted_pair_params p;
  p.n = 10000;
  p.kept_share = 0.5;
  p.rewired_share = 0.2;
  p.seed = 7;
  EXPECT_GE(best_start_correctness(hard_pair_from_planted(p)), 0.5);
}

}  // namespace
