// Tests of the constructive start: a grown alignment is complete and one-to-one with exact
// scores, the same for the same stream and the same plan for any thread count; on a small pair
// with a planted alignment (the source a part of the target, names shared) the growth recovers
// most of it; a grown population does not depend on the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "search/genetic.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"
#include "search/seeding.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "cli/modes.hpp"
#include "test_support.hpp"

using namespace kovra;
using kvtest::is_permutation_of_n;

namespace {

std::string name_of(int32_t i) {
  std::string name = "p";
  name += std::to_string(i);
  return name;
}

struct planted_pair {
  std::unique_ptr<graph> source, target;
};

// Target: n vertices in modules of 10, most pairs inside a module, degrees skewed by weights
// falling with the vertex number; source: the subgraph on a random 75 % of the vertices (same
// names, its own vertex order) with a share of its pairs moved to random places.
planted_pair make_planted_pair(uint32_t seed, int32_t n, int32_t pairs, double rewired,
                               double kept_share = 0.75) {
  std::mt19937 rng(seed);
  std::vector<double> weight(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) weight[i] = 1.0 / std::pow(i + 1.0, 0.6);
  std::discrete_distribution<int32_t> any(weight.begin(), weight.end());
  std::vector<int32_t> label(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) label[i] = i;
  std::shuffle(label.begin(), label.end(), rng);  // module of vertex i: label[i] / 10
  std::set<std::pair<int32_t, int32_t>> edges;
  while (static_cast<int32_t>(edges.size()) < pairs) {
    const int32_t u = any(rng);
    int32_t v = any(rng);
    if (rng() % 10 < 7) v = label[u] / 10 * 10 + static_cast<int32_t>(rng() % 10);
    v = std::min(v, n - 1);
    if (u != v) edges.insert({std::min(u, v), std::max(u, v)});
  }
  planted_pair p;
  p.target = std::make_unique<graph>(graph_malloc());
  for (int32_t i = 0; i < n; ++i) graph_add_vertex(*p.target, name_of(i));
  for (const auto& [u, v] : edges) graph_add_edge(*p.target, u, v);
  graph_finish(*p.target);

  std::vector<int32_t> kept(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) kept[i] = i;
  std::shuffle(kept.begin(), kept.end(), rng);
  kept.resize(static_cast<std::size_t>(n * kept_share));
  std::vector<int32_t> number(static_cast<std::size_t>(n), -1);
  p.source = std::make_unique<graph>(graph_malloc());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    number[kept[k]] = static_cast<int32_t>(k);
    graph_add_vertex(*p.source, name_of(kept[k]));
  }
  std::vector<std::pair<int32_t, int32_t>> inside;
  for (const auto& [u, v] : edges)
    if (number[u] != -1 && number[v] != -1) inside.push_back({number[u], number[v]});
  std::set<std::pair<int32_t, int32_t>> source_edges(inside.begin(), inside.end());
  const auto m = static_cast<int32_t>(kept.size());
  for (std::size_t k = 0; k < inside.size(); ++k) {
    if (rng() % 1000 >= rewired * 1000) continue;
    int32_t a = static_cast<int32_t>(rng() % m), b = static_cast<int32_t>(rng() % m);
    if (a == b || source_edges.count({std::min(a, b), std::max(a, b)})) continue;
    source_edges.erase(inside[k]);
    source_edges.insert({std::min(a, b), std::max(a, b)});
  }
  for (const auto& [u, v] : source_edges) graph_add_edge(*p.source, u, v);
  graph_finish(*p.source);
  return p;
}

struct grown_case {
  const graph& source;
  const graph& target;
  std::unique_ptr<carrier> c;
  std::unique_ptr<seeding_plan> plan;
  std::unique_ptr<seeding_space> space;
  std::unique_ptr<compute_aux_space> scoring;
  std::unique_ptr<alignment> a;
};

grown_case grown_case_make(const graph& source, const graph& target, int32_t threads) {
  grown_case g{
      source,
      target,
      carrier_create(source, target, measure_kind::s3, 1.0f, nullptr, false, terminal_messages()),
      nullptr,
      seeding_space_malloc(source, target),
      compute_aux_space_malloc(source, target),
      alignment_calloc(source, target)};
  g.plan = seeding_plan_make(source, target, *g.c, threads);
  return g;
}

// The subgraph of g on a random share of its vertices (their names kept), with a share of its
// pairs moved to random places.
std::unique_ptr<graph> noisy_part(const graph& g, double share, double rewired, std::mt19937& rng) {
  std::vector<int32_t> number(static_cast<std::size_t>(g.vertex_count), -1);
  auto part = std::make_unique<graph>(graph_malloc());
  int32_t n = 0;
  for (int32_t v = 0; v < g.vertex_count; ++v) {
    if (rng() % 1000 >= share * 1000) continue;
    number[v] = n++;
    graph_add_vertex(*part, graph_find_vertex_name(g, v));
  }
  std::set<std::pair<int32_t, int32_t>> edges;
  for (const edge& e : g.edges) {
    int32_t a = number[e.u], b = number[e.v];
    if (a < 0 || b < 0 || a == b) continue;
    if (rng() % 1000 < rewired * 1000) {
      a = static_cast<int32_t>(rng() % n);
      b = static_cast<int32_t>(rng() % n);
      if (a == b) continue;
    }
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  for (const auto& [a, b] : edges) graph_add_edge(*part, a, b);
  graph_finish(*part);
  return part;
}

}  // namespace

TEST(Seeding, GrowthIsCompleteOneToOneScoredAndKeyedByItsStream) {
  const planted_pair p = make_planted_pair(7, 300, 1200, 0.1);
  grown_case g = grown_case_make(*p.source, *p.target, 1);
  ASSERT_FALSE(g.plan->seeds.empty());
  kv_rng stream = kv_rng_seeded(11);
  ASSERT_TRUE(alignment_grow(*g.a, *g.c, *g.plan, {&g.plan->seeds[0], 1}, *g.space, *g.scoring, stream));
  EXPECT_TRUE(is_permutation_of_n(g.a->perm.map));
  ASSERT_EQ(g.a->computed, 1);
  alignment fresh = *g.a;
  fresh.computed = 0;
  alignment_compute(fresh, *g.c, *g.scoring);
  EXPECT_EQ(fresh.conserved_edges, g.a->conserved_edges);
  EXPECT_EQ(fresh.induced_edges, g.a->induced_edges);
  EXPECT_EQ(fresh.score, g.a->score);

  const std::vector<int32_t> first = g.a->perm.map;
  stream = kv_rng_seeded(11);
  ASSERT_TRUE(alignment_grow(*g.a, *g.c, *g.plan, {&g.plan->seeds[0], 1}, *g.space, *g.scoring, stream));
  EXPECT_EQ(g.a->perm.map, first);
  stream = kv_rng_seeded(12);
  ASSERT_TRUE(alignment_grow(*g.a, *g.c, *g.plan, {&g.plan->seeds[0], 1}, *g.space, *g.scoring, stream));
  EXPECT_TRUE(is_permutation_of_n(g.a->perm.map));
  EXPECT_NE(g.a->perm.map, first);  // the unused targets at least are shuffled anew
}

TEST(Seeding, PlanIsTheSameForAnyThreadCount) {
  const planted_pair p = make_planted_pair(3, 200, 800, 0.1);
  const grown_case one = grown_case_make(*p.source, *p.target, 1);
  for (const int32_t threads : {2, 5}) {
    const grown_case many = grown_case_make(*p.source, *p.target, threads);
    ASSERT_EQ(many.plan->seeds.size(), one.plan->seeds.size());
    for (std::size_t k = 0; k < one.plan->seeds.size(); ++k) {
      EXPECT_EQ(many.plan->seeds[k].source, one.plan->seeds[k].source);
      EXPECT_EQ(many.plan->seeds[k].target, one.plan->seeds[k].target);
      EXPECT_EQ(many.plan->seed_quality[k], one.plan->seed_quality[k]);
    }
  }
}

TEST(Seeding, PlanWithoutTimeTriesNothingAndConvincesNoOne) {
  const planted_pair p = make_planted_pair(4, 3000, 18000, 0.1);
  const std::unique_ptr<carrier> c = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f,
                                                    nullptr, false, terminal_messages());
  const std::unique_ptr<seeding_plan> plan = seeding_plan_make(*p.source, *p.target, *c, 2, 0.0);
  EXPECT_FALSE(plan->seeds.empty());
  for (const double quality : plan->seed_quality) EXPECT_EQ(quality, -1.0);
  EXPECT_TRUE(plan->starts.empty());
  EXPECT_FALSE(seeding_plan_convincing(*plan));
}

TEST(Seeding, PlanStartsRecoverMostOfAPlantedAlignment) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    const planted_pair p = make_planted_pair(seed, 400, 2400, 0.1);
    grown_case g = grown_case_make(*p.source, *p.target, 2);
    ASSERT_FALSE(g.plan->starts.empty());
    EXPECT_TRUE(seeding_plan_convincing(*g.plan)) << "pair " << seed;
    g.a->perm.map = g.plan->starts[0];
    EXPECT_TRUE(is_permutation_of_n(g.a->perm.map));
    alignment_compute(*g.a, *g.c, *g.scoring);
    EXPECT_EQ(g.a->score, g.plan->seed_quality[0]);  // the start is the best trial's growth
    EXPECT_GE(alignment_node_correctness(*g.a), 0.85) << "pair " << seed;
  }
}

// Half the target's proteins with a fifth of their pairs moved: one seed pair gives every pair of
// its neighbours one mark and the growth goes astray from the right seed too; a nucleus of hub
// pairs that agree with each other starts it right.
TEST(Seeding, PlanStartsRecoverMostOfALowOverlapNoisyPart) {
  for (const uint32_t seed : {1u, 2u}) {
    const planted_pair p = make_planted_pair(seed, 1000, 7000, 0.2, 0.5);
    grown_case g = grown_case_make(*p.source, *p.target, 3);
    ASSERT_FALSE(g.plan->starts.empty());
    g.a->perm.map = g.plan->starts[0];
    alignment_compute(*g.a, *g.c, *g.scoring);
    EXPECT_GE(alignment_node_correctness(*g.a), 0.6) << "pair " << seed;
  }
}

// A run of few generations caps the nuclei's anneals: without their moves the hubs stay on
// degree rank, which on the noisy low-overlap pair recovers little.
TEST(Seeding, AnnealMovesCapTheNuclei) {
  const planted_pair p = make_planted_pair(1, 1000, 7000, 0.2, 0.5);
  const std::unique_ptr<carrier> c = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f,
                                                    nullptr, false, terminal_messages());
  const std::unique_ptr<seeding_plan> plan = seeding_plan_make(
      *p.source, *p.target, *c, 3, std::numeric_limits<double>::infinity(), 0.0);
  ASSERT_FALSE(plan->starts.empty());
  std::unique_ptr<alignment> a = alignment_calloc(*p.source, *p.target);
  std::unique_ptr<compute_aux_space> scoring = compute_aux_space_malloc(*p.source, *p.target);
  a->perm.map = plan->starts[0];
  alignment_compute(*a, *c, *scoring);
  EXPECT_LT(alignment_node_correctness(*a), 0.3);
}

// The nuclei that count the hubs' common neighbours (the others: test_seeding_families).
const double kCommonWeight = seeding_settings{}.nucleus_common_weights.front();

TEST(Seeding, NucleusHubPairsAreMostlyRightAndKeyedByTheirStream) {
  const planted_pair p = make_planted_pair(3, 1000, 7000, 0.1, 0.75);
  const std::unique_ptr<carrier> c = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f,
                                                    nullptr, false, terminal_messages());
  const std::unique_ptr<seeding_plan> plan = seeding_plan_make(*p.source, *p.target, *c, 1, 0.0);
  const std::vector<seed_pair> nucleus = seeding_nucleus(*p.source, *p.target, *c, *plan, 32, kCommonWeight, 7);
  ASSERT_GE(nucleus.size(), 16u);
  std::set<int32_t> sources, targets;
  int32_t right = 0;
  for (const seed_pair pair : nucleus) {
    sources.insert(pair.source);
    targets.insert(pair.target);
    right += p.source->vertices_by_number[pair.source].name ==
             p.target->vertices_by_number[pair.target].name;
  }
  EXPECT_EQ(sources.size(), nucleus.size());  // one to one
  EXPECT_EQ(targets.size(), nucleus.size());
  EXPECT_GE(right, static_cast<int32_t>(nucleus.size() * 3 / 4));
  const std::vector<seed_pair> again = seeding_nucleus(*p.source, *p.target, *c, *plan, 32, kCommonWeight, 7);
  ASSERT_EQ(again.size(), nucleus.size());
  for (std::size_t k = 0; k < nucleus.size(); ++k) {
    EXPECT_EQ(again[k].source, nucleus[k].source);
    EXPECT_EQ(again[k].target, nucleus[k].target);
  }
}

// A half and a three-quarter share of the human network, a tenth of each side's pairs moved: a
// third of the source's hubs have no partner and most hub edges are lost, so on some draws the
// edges among the hubs alone place them wrong whatever the stream, and their common neighbours
// place them right (bench/NOTES.md, 2027-01-03, "hub nuclei that count common neighbours").
TEST(Seeding, NucleiOfTwoOverlappingSubsetsOfTheHumanNetworkAreOftenRight) {
  const std::unique_ptr<graph> human = graph_read(std::string(KOVRA_EXAMPLES) + "/human.gw");
  for (const uint32_t draw : {1u, 4u}) {
    std::mt19937 rng(draw);
    const std::unique_ptr<graph> source = noisy_part(*human, 0.5, 0.1, rng);
    const std::unique_ptr<graph> target = noisy_part(*human, 0.75, 0.1, rng);
    std::vector<int32_t> partner(static_cast<std::size_t>(source->vertex_count), -1);
    for (int32_t u = 0; u < source->vertex_count; ++u)
      partner[u] = graph_find_vertex_number(*target, graph_find_vertex_name(*source, u));
    const std::unique_ptr<carrier> c =
        carrier_create(*source, *target, measure_kind::s3, 1.0f, nullptr, false);
    // No time for trials: the plan's orders and degrees only.
    const std::unique_ptr<seeding_plan> plan = seeding_plan_make(*source, *target, *c, 1, 0.0);
    int32_t right = 0;
    std::size_t pairs = 0;
    for (uint64_t stream = 0; stream < 2; ++stream) {
      const std::vector<seed_pair> nucleus =
          seeding_nucleus(*source, *target, *c, *plan, 64, kCommonWeight, kv_mix64(~stream));
      for (const seed_pair pair : nucleus) right += partner[pair.source] == pair.target;
      pairs += nucleus.size();
    }
    EXPECT_GE(right, static_cast<int32_t>(pairs / 3)) << "draw " << draw;
  }
}

// With similarities the best hits seed a growth, wrong ones included: where half the pairs are
// moved, the growth from the hits starts near the planted alignment.
TEST(Seeding, SimilarityHitsSeedAGrowthThatRecoversThePlantedAlignment) {
  const planted_pair p = make_planted_pair(6, 600, 3000, 0.5, 0.75);
  carrier c;
  c.measure = measure_kind::s3;
  c.alpha = 0.5f;
  c.use_node_score = 1;
  c.columns = p.target->vertex_count;
  c.node_matrix.assign(
      static_cast<std::size_t>(p.source->vertex_count) * p.target->vertex_count, 0.0f);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> weak(0.0f, 0.7f);
  for (int32_t u = 0; u < p.source->vertex_count; ++u) {
    float* row = &c.node_matrix[static_cast<std::size_t>(u) * c.columns];
    for (int k = 0; k < 3; ++k) row[rng() % c.columns] = weak(rng);  // hits of no meaning
    if (rng() % 10 < 6) {  // six in ten have their partner as the best hit
      for (int32_t v = 0; v < p.target->vertex_count; ++v)
        if (p.target->vertices_by_number[v].name == p.source->vertices_by_number[u].name)
          row[v] = 0.9f;
    }
  }
  grown_case g{*p.source, *p.target, nullptr, seeding_plan_make(*p.source, *p.target, c, 2),
               seeding_space_malloc(*p.source, *p.target),
               compute_aux_space_malloc(*p.source, *p.target),
               alignment_calloc(*p.source, *p.target)};
  ASSERT_FALSE(g.plan->starts.empty());
  g.a->perm.map = g.plan->starts[0];
  alignment_compute(*g.a, c, *g.scoring);
  EXPECT_GE(alignment_node_correctness(*g.a), 0.7);
}

TEST(Seeding, EveryVertexIsMappedWhenTheSourceFallsApart) {
  // Two components and isolated vertices in the source; the target is a path with a spare end.
  auto source = std::make_unique<graph>(graph_malloc());
  for (int32_t i = 0; i < 7; ++i) graph_add_vertex(*source, name_of(i));
  graph_add_edge(*source, 0, 1);
  graph_add_edge(*source, 1, 2);
  graph_add_edge(*source, 3, 4);
  graph_finish(*source);
  auto target = std::make_unique<graph>(graph_malloc());
  for (int32_t i = 0; i < 9; ++i) graph_add_vertex(*target, name_of(i));
  for (int32_t i = 0; i + 1 < 9; ++i) graph_add_edge(*target, i, i + 1);
  graph_finish(*target);
  grown_case g = grown_case_make(*source, *target, 1);
  kv_rng stream = kv_rng_seeded(5);
  ASSERT_TRUE(alignment_grow(*g.a, *g.c, *g.plan, {&g.plan->seeds[0], 1}, *g.space, *g.scoring, stream));
  EXPECT_TRUE(is_permutation_of_n(g.a->perm.map));
  EXPECT_EQ(g.a->conserved_edges, 3);  // both components embed in the path
}

TEST(Seeding, GrownPopulationDoesNotDependOnTheThreadCount) {
  const planted_pair p = make_planted_pair(5, 200, 800, 0.1);
  const std::unique_ptr<carrier> c = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f,
                                                    nullptr, false, terminal_messages());
  const std::unique_ptr<population> one = population_grown(
      *c, 6, 3, *p.source, *p.target, 1, 9, seeding_plan_make(*p.source, *p.target, *c, 1));
  const std::unique_ptr<population> three =
      population_grown(*c, 6, 3, *p.source, *p.target, 3, 9,
                       seeding_plan_make(*p.source, *p.target, *c, 3));
  for (int32_t m = 0; m < 6; ++m) {
    EXPECT_EQ(three->alignments[m]->perm.map, one->alignments[m]->perm.map) << "member " << m;
    EXPECT_TRUE(is_permutation_of_n(one->alignments[m]->perm.map));
  }
}

// A mixed run starts at random and grows the rounds it is told to, each grown round from the
// plan's next start; the same for any thread count.
TEST(Seeding, MixedRunGrowsTheRoundsItIsToldToFromThePlansStartsInTurn) {
  const planted_pair p = make_planted_pair(5, 200, 800, 0.1);
  const std::unique_ptr<carrier> c = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f,
                                                    nullptr, false, terminal_messages());
  std::vector<std::vector<int32_t>> kept_by_threads;
  for (const int32_t threads : {1, 3}) {
    const std::unique_ptr<population> q =
        population_mixed(*c, 6, 3, *p.source, *p.target, threads, 9,
                         seeding_plan_make(*p.source, *p.target, *c, threads));
    ASSERT_GE(q->plan->starts.size(), 2u);
    EXPECT_TRUE(q->mixed);
    EXPECT_FALSE(q->round_grown);
    EXPECT_EQ(population_search_rounds(*q, 1.0), 2);  // both kinds are tried
    auto members_are = [&](const std::vector<int32_t>& start) {
      int32_t same = 0;
      for (int32_t m = 0; m < 6; ++m) same += q->alignments[m]->perm.map == start;
      return same;
    };
    EXPECT_EQ(members_are(q->plan->starts[0]), 0);
    population_local_search_enable(*q, 100);  // the rounds' merge space, then no moves
    q->local_moves = 0;
    population_restart(*q, *c, 1, true);
    EXPECT_TRUE(q->round_grown);
    EXPECT_EQ(members_are(q->plan->starts[0]), 6);  // no moves: the start as grown
    population_restart(*q, *c, 2, false);
    EXPECT_FALSE(q->round_grown);
    EXPECT_EQ(members_are(q->plan->starts[0]), 0);
    population_restart(*q, *c, 3, true);
    EXPECT_EQ(members_are(q->plan->starts[1]), 6);
    population_keep_best(*q, *c);
    kept_by_threads.push_back(q->kept->perm.map);
  }
  EXPECT_EQ(kept_by_threads[0], kept_by_threads[1]);
}

TEST(Seeding, NoGrowthStandsOutBetweenUnrelatedNetworks) {
  // Two independent draws: no seed can find structure the others miss.
  for (const uint32_t seed : {1u, 2u}) {
    const planted_pair a = make_planted_pair(seed, 400, 2400, 0.1);
    const planted_pair b = make_planted_pair(seed + 100, 400, 2400, 0.1);
    const grown_case g = grown_case_make(*a.source, *b.target, 2);
    EXPECT_FALSE(seeding_plan_convincing(*g.plan)) << "pair " << seed;
  }
}

namespace {

void write_edge_list(const graph& g, const std::filesystem::path& path) {
  std::string text;
  for (const edge& e : g.edges)
    text += graph_find_vertex_name(g, e.u) + "\t" + graph_find_vertex_name(g, e.v) + "\n";
  kvtest::write_file(path, text);
}

}  // namespace

TEST(Seeding, RunsWithLocalSearchSayHowTheyStarted) {
  const planted_pair p = make_planted_pair(2, 400, 2400, 0.1);
  kvtest::temp_dir dir;
  write_edge_list(*p.source, dir.path / "source.el");
  write_edge_list(*p.target, dir.path / "target.el");
  const kvtest::args_t base = {"-G", "source.el", "-H", "target.el", "-m", "S3", "-p", "4",
                               "-n", "2", "-l", "1000", "-s", "3", "-o", "out"};
  struct start_case {
    std::vector<std::string> extra;
    const char* line;  // how the run record's start line begins
  };
  // A budget spent before the trials leaves none made, and the line says so; otherwise it counts
  // those made.
  const start_case cases[] = {
      {{}, "start: grown (best of 144 growths"},
      {{"-T", "0.000001"}, "start: random, no growth finished within its share\n"},
      {{"--random-start"}, "start: random (--random-start)"}};
  for (const start_case& k : cases) {
    kvtest::args_t args = base;
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    const kvtest::run_result r = kvtest::run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string record = kvtest::read_file(dir.path / "out_run.txt");
    EXPECT_NE(record.find(std::string("\n") + k.line), std::string::npos) << record;
  }
}

namespace {

// The plan follows the settings it is given: fewer anchors and targets give fewer single seeds,
// no nucleus anneals leave no nucleus trial, and the starts kept are at most plan_starts.
TEST(Seeding, PlanFollowsItsSettings) {
  const planted_pair p = make_planted_pair(5, 300, 1500, 0.1);
  const std::unique_ptr<carrier> c = carrier_create(*p.source, *p.target, measure_kind::s3, 1.0f,
                                                    nullptr, false, terminal_messages());
  seeding_settings few;
  few.trial_anchors = 2;
  few.trial_targets = 3;
  few.least_single_trials = 2;
  few.nucleus_trials = 0;
  few.plan_starts = 2;
  const auto inf = std::numeric_limits<double>::infinity();
  const std::unique_ptr<seeding_plan> plan =
      seeding_plan_make(*p.source, *p.target, *c, 1, inf, inf, stop_token{}, few);
  EXPECT_EQ(plan->seeds.size(), 6u);
  EXPECT_EQ(plan->starts.size(), 2u);
  const std::unique_ptr<seeding_plan> usual = seeding_plan_make(*p.source, *p.target, *c, 1);
  EXPECT_GT(usual->seeds.size(), 6u);
  EXPECT_EQ(usual->starts.size(), static_cast<std::size_t>(seeding_settings{}.plan_starts));
}

}  // namespace
