// Tests of the genetic search: the population record, ranking, the roulette wheel, the generation
// step with its exchange of blocks, the worker seeds, the statistics block, the list reader and
// whole runs on every scoring path. Small networks are built by hand; the ranking is checked on
// records with chosen scores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "counting_allocator.hpp"
#include "search/genetic.hpp"
#include "cli/stop.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"
#include "cli/run.hpp"
#include "reference.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "cli/modes.hpp"
#include "test_support.hpp"

using namespace kovra;
using kvtest::kv_rand_draws;
using kvtest::kv_rand_script;

namespace {

namespace fs = std::filesystem;
using kvtest::read_file;
using kvtest::roulette;
using kvtest::roulette_second_parent;
using kvtest::temp_dir;
using kvtest::write_file;

// A population from a population list, as a run makes it: the list's files read by the command
// line, the members made from them by the search.
std::unique_ptr<population> population_from_list(const carrier& c, int32_t size, const graph& g1,
                                                 const graph& g2, const std::string& list) {
  const std::vector<partial_alignment> initial = initial_alignments_read(list, size, g1, g2, {});
  return population_given(c, size, 1, g1, g2, initial, 1, 1);
}

using slots = std::vector<std::unique_ptr<alignment>>;

// Source network (4 vertices, 5 edges):    Target network (6 vertices, 9 edges):
//   a - b                                    a - b     f
//   | \ |                                    | \ | \  /|
//   d - c                                    d - c  e -+   (d-e, e-f, f-a, b-e)
std::unique_ptr<graph> make_graph(const std::vector<std::string>& names,
                                  const std::vector<std::pair<int, int>>& edges) {
  auto g = std::make_unique<graph>(graph_malloc());
  for (const std::string& name : names) graph_add_vertex(*g, name);
  for (auto [u, v] : edges) graph_add_edge(*g, u, v);
  graph_finish(*g);
  return g;
}

std::unique_ptr<graph> source_graph() {
  return make_graph({"a", "b", "c", "d"}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}});
}
std::unique_ptr<graph> target_graph() {
  return make_graph({"a", "b", "c", "d", "e", "f"},
                    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {3, 4}, {4, 5}, {5, 0}, {1, 4}});
}

// Records that carry only a score, for the sort alone.
slots scored(const std::vector<float>& scores) {
  slots a;
  for (float s : scores) {
    auto x = std::make_unique<alignment>();
    x->score = s;
    x->computed = 1;
    a.push_back(std::move(x));
  }
  return a;
}

std::vector<float> scores_of(const slots& a, int32_t lo, int32_t hi) {
  std::vector<float> s;
  for (int32_t i = lo; i < hi; ++i) s.push_back(a[i]->score);
  return s;
}

bool is_permutation(const permutation& p) {
  std::vector<uint8_t> seen(p.map.size(), 0);
  for (int32_t v : p.map) {
    if (v < 0 || v >= p.size || seen[v]) return false;
    seen[v] = 1;
  }
  return static_cast<int32_t>(p.map.size()) == p.size;
}

const carrier default_carrier{};

// ---- Ranking ----

TEST(AlignmentCompare, SignOfScoreDifference) {
  const float nan = std::nanf("");
  const struct {
    float a, b;
    int32_t expected;
  } cases[] = {{0.5f, 0.25f, -1}, {0.25f, 0.5f, 1}, {0.3f, 0.3f, 0}, {nan, 0.3f, 0},
               {0.3f, nan, 0},    {nan, nan, 0},    {0.0f, -0.0f, 0}};
  for (const auto& t : cases) {
    slots a = scored({t.a, t.b});
    EXPECT_EQ(alignment_compare(*a[0], *a[1], default_carrier), t.expected) << t.a << " " << t.b;
  }
}

TEST(Sort, OrdersBestFirstKeepingEveryRecord) {
  kv_rng stream = kv_rng_seeded(3);
  for (int32_t n : {0, 1, 2, 3, 9, 10, 11, 12, 40, 257}) {
    for (int levels : {3, 1000}) {  // many ties, then few
      std::vector<float> s;
      for (int32_t i = 0; i < n; ++i)
        s.push_back(static_cast<float>(kv_rand_below(stream, static_cast<uint32_t>(levels))) /
                    levels);
      slots a = scored(s);
      std::multiset<const alignment*> before;
      for (auto& x : a) before.insert(x.get());
      sub_quick_locally_insertion(a, default_carrier, 0, n, stream);
      std::multiset<const alignment*> after;
      for (auto& x : a) after.insert(x.get());
      EXPECT_EQ(before, after);
      std::vector<float> expected = s;
      std::sort(expected.begin(), expected.end(), std::greater<float>());
      EXPECT_EQ(scores_of(a, 0, n), expected) << "n " << n;
    }
  }
}

TEST(Sort, EqualScoresMoveInFrontOfOneAnother) {
  kv_rng stream;
  // Two equal members change places; insertion sort moves each element in front of every
  // directly preceding one of equal score, so a run of equal scores comes out reversed.
  for (int32_t n : {2, 5, 10}) {
    slots a = scored(std::vector<float>(n, 0.5f));
    std::vector<const alignment*> before;
    for (auto& x : a) before.push_back(x.get());
    sub_quick_locally_insertion(a, default_carrier, 0, n, stream);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(a[i].get(), before[n - 1 - i]) << n;
  }
  slots b = scored({0.7f, 0.2f});
  const alignment* first = b[0].get();
  sub_quick_locally_insertion(b, default_carrier, 0, 2, stream);
  EXPECT_EQ(b[0].get(), first);
}

TEST(Sort, DrawsPivotsOnlyAboveTenMembers) {
  for (int32_t n : {2, 7, 10, 11, 30}) {
    std::vector<float> s;
    for (int32_t i = 0; i < n; ++i) s.push_back(static_cast<float>((i * 7) % 5));
    slots a = scored(s);
    kv_rng stream = kv_rng_seeded(99);
    sub_quick_locally_insertion(a, default_carrier, 0, n, stream);
    if (n <= 10) {
      EXPECT_EQ(kv_rand_draws(stream), 0u) << n;
    } else {
      EXPECT_GT(kv_rand_draws(stream), 0u) << n;
    }
  }
}

// Large populations whose scores tie throughout, or on a few levels, rank in O(n log n): the
// partitions, which would pass over the tied members about n^2 / 2 times drawing a pivot each
// time, give way to a stable sort after a bounded share of the work, so the pivots drawn stay
// few. Distinct scores never come near that bound. With a stop the ranking is cut short, the
// best member first.
TEST(Sort, TiedPopulationsRankInNLogNAndAStopCutsThemShort) {
  constexpr int32_t n = 100000;
  struct tie_case {
    const char* what;
    int levels;  // distinct scores
    uint64_t most_draws;
  };
  const tie_case cases[] = {{"all tied", 1, 2000}, {"three levels", 3, 5000},
                            {"distinct", n, 2 * n}};
  for (const tie_case& t : cases) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(std::string(t.what) + (stop ? ", with a stop" : ""));
      std::vector<float> s;
      kv_rng stream = kv_rng_seeded(11);
      for (int32_t i = 0; i < n; ++i)
        s.push_back(static_cast<float>(kv_rand_below(stream, static_cast<uint32_t>(t.levels))));
      s[n / 3] = static_cast<float>(t.levels) + 1.0f;  // one best member, far from the front
      slots a = scored(s);
      const alignment* best = a[n / 3].get();
      std::multiset<const alignment*> before;
      for (auto& x : a) before.insert(x.get());
      // A deadline passed already says stop.
      const stop_token due{nullptr, std::chrono::steady_clock::time_point::min()};
      stream = kv_rng_seeded(3);
      sub_quick_locally_insertion(a, default_carrier, 0, n, stream, stop ? &due : nullptr);
      const uint64_t draws = kv_rand_draws(stream);
      std::multiset<const alignment*> after;
      for (auto& x : a) after.insert(x.get());
      EXPECT_EQ(before, after);
      EXPECT_EQ(a[0].get(), best);
      EXPECT_LE(draws, stop ? 10u : t.most_draws);
      if (!stop) {
        std::vector<float> expected = s;
        std::sort(expected.begin(), expected.end(), std::greater<float>());
        EXPECT_TRUE(scores_of(a, 0, n) == expected);
      }
    }
  }
}

TEST(Sort, NaNScoresStillEnd) {
  kv_rng stream;
  const float nan = std::nanf("");
  std::vector<float> s;
  for (int i = 0; i < 60; ++i) s.push_back(i % 4 == 0 ? nan : static_cast<float>(i % 7));
  slots a = scored(s);
  std::multiset<const alignment*> before;
  for (auto& x : a) before.insert(x.get());
  sub_quick_locally_insertion(a, default_carrier, 0, 60, stream);
  std::multiset<const alignment*> after;
  for (auto& x : a) after.insert(x.get());
  EXPECT_EQ(after, before);  // every record kept once, none lost or doubled
}

// Worked by hand: the scans pass over members equal to the pivot, so equal members end up where
// the reference ranking puts them (and a run, its files, depend on that order).
TEST(Sort, PartitionPlacesEqualMembersExactly) {
  slots a = scored({2, 2, 1, 2, 3});
  std::vector<const alignment*> id;
  for (auto& x : a) id.push_back(x.get());
  // j stops at 3 (index 4), i at 1 (index 2): swap; j then stops at index 2, i runs to index 4;
  // the pivot goes to index 2.
  EXPECT_EQ(partition(a, default_carrier, 0, 5), 2);
  const std::vector<const alignment*> expected = {id[4], id[1], id[0], id[3], id[2]};
  std::vector<const alignment*> got;
  for (auto& x : a) got.push_back(x.get());
  EXPECT_EQ(got, expected);
}

TEST(Sort, PartitionSplitsAroundPivot) {
  kv_rng stream = kv_rng_seeded(5);
  for (int round = 0; round < 50; ++round) {
    std::vector<float> s;
    for (int i = 0; i < 25; ++i) s.push_back(static_cast<float>(kv_rand_below(stream, 6)));
    slots a = scored(s);
    const float pivot = a[0]->score;
    const int32_t m = partition(a, default_carrier, 0, 25);
    ASSERT_EQ(a[m]->score, pivot);
    for (int32_t i = 0; i < m; ++i) EXPECT_GE(a[i]->score, pivot);
    for (int32_t i = m + 1; i < 25; ++i) EXPECT_LE(a[i]->score, pivot);
  }
}

// ---- Population ----

TEST(Population, SlotCountsAndSpaces) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  const struct {
    int32_t size, elite, threads;
  } cases[] = {{6, 6, 1}, {6, 0, 1}, {6, 3, 4}, {1, 0, 2}, {3, 1, 100}};
  for (const auto& t : cases) {
    auto p = population_malloc(t.size, t.elite, *g1, *g2, t.threads);
    EXPECT_EQ(p->population_size, t.size);
    EXPECT_EQ(p->elite, t.elite);
    EXPECT_EQ(p->offspring, t.size - t.elite);
    EXPECT_EQ(p->alignments.size(), static_cast<size_t>(2 * t.size - t.elite));
    // Workers beyond the population size would never have work, so there are none.
    const size_t workers = static_cast<size_t>(std::min(t.threads, t.size));
    EXPECT_EQ(p->threads, static_cast<int32_t>(workers));
    EXPECT_EQ(p->tensor_spaces.size(), workers);
    EXPECT_EQ(p->compute_spaces.size(), workers);
    std::set<const alignment*> distinct;
    for (auto& a : p->alignments) {
      ASSERT_NE(a, nullptr);
      distinct.insert(a.get());
      EXPECT_EQ(a->computed, 0);
      EXPECT_EQ(a->perm.size, 6);
      for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(a->perm.map[i], i);
    }
    EXPECT_EQ(distinct.size(), p->alignments.size());
  }
}

TEST(Population, SortScoresMembersOnlyWithAnyThreadCount) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::s3;
  std::vector<std::vector<float>> results;
  for (int32_t threads : {1, 3, 16}) {  // 16 > 12 members
    auto p = population_malloc(12, 4, *g1, *g2, threads);
    kv_rng stream = kv_rng_seeded(21);
    for (auto& a : p->alignments) alignment_randomize(*a, stream);
    // A member already marked scored keeps its (invented) score: it is not scored again.
    p->alignments[5]->computed = 1;
    p->alignments[5]->score = 42.0f;
    std::vector<const alignment*> children_ptrs;
    for (size_t i = 12; i < p->alignments.size(); ++i)
      children_ptrs.push_back(p->alignments[i].get());
    population_sort(*p, c);
    EXPECT_EQ(p->alignments[0]->score, 42.0f);
    for (int32_t m = 0; m < 12; ++m) {
      EXPECT_EQ(p->alignments[m]->computed, 1);
      if (m > 0) {
        EXPECT_GE(p->alignments[m - 1]->score, p->alignments[m]->score);
      }
    }
    for (size_t i = 12; i < p->alignments.size(); ++i) {
      EXPECT_EQ(p->alignments[i].get(), children_ptrs[i - 12]);
      EXPECT_EQ(p->alignments[i]->computed, 0);
    }
    results.push_back(scores_of(p->alignments, 0, 12));
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// ---- Roulette ----

std::unique_ptr<population> scored_population(const graph& g1, const graph& g2,
                                              const std::vector<float>& scores, int32_t elite,
                                              int32_t threads = 1) {
  auto p = population_malloc(static_cast<int32_t>(scores.size()), elite, g1, g2, threads);
  for (size_t i = 0; i < scores.size(); ++i) {
    p->alignments[i]->score = scores[i];
    p->alignments[i]->computed = 1;
  }
  return p;
}

TEST(Roulette, ScriptedDraws) {
  kv_rng stream;
  auto g1 = source_graph();
  auto g2 = target_graph();
  // Weights 1, 1, 1, 1 (all scores 0), wheel 4: r/32767 * 4 is the threshold.
  auto flat = scored_population(*g1, *g2, {0, 0, 0, 0}, 2);
  // Weights 2, 1.5, 1, 1, wheel 5.5.
  auto uneven = scored_population(*g1, *g2, {1.0f, 0.5f, 0, 0}, 2);
  // Weights 0, 2, 1, 0, wheel 3: a member of weight 0 is never drawn, not even by r = 0.
  auto zero = scored_population(*g1, *g2, {-1.0f, 1.0f, 0, -1.0f}, 2);
  const struct {
    const population* p;
    uint32_t r;
    int32_t expected;
  } cases[] = {{flat.get(), 0, 0},       {flat.get(), 8191, 0},    {flat.get(), 8192, 1},
               {flat.get(), 16384, 2},   {flat.get(), 32766, 3},   {flat.get(), 32767, 3},
               {uneven.get(), 11915, 0}, {uneven.get(), 11916, 1}, {uneven.get(), 20851, 1},
               {uneven.get(), 20852, 2}, {uneven.get(), 32767, 3}, {zero.get(), 0, 1}};
  for (const auto& t : cases) {
    kv_rand_script(stream, {t.r});
    const float sum = population_fitness_sum(*t.p);
    EXPECT_EQ(roulette(*t.p, t.p->population_size, sum, stream), t.expected) << t.r;
  }
}

// Breeding spins the wheel by bisection over the cumulative weights; for every one of the 32768
// draws it must stop at the member the linear scan stops at, also for scores above 1 (a blended
// score with large similarities) and for equal scores.
TEST(Roulette, BisectionAgreesWithTheLinearScanForEveryDraw) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  kv_rng stream = kv_rng_seeded(11);
  for (int32_t n : {1, 2, 5, 40}) {
    std::vector<float> s;
    for (int32_t i = 0; i < n; ++i)
      s.push_back(i % 3 == 0 ? 0.25f : static_cast<float>(kv_rand_below(stream, 300)) / 100);
    auto p = scored_population(*g1, *g2, s, 0);
    population_wheel(*p);
    const float sum = population_fitness_sum(*p);
    for (uint32_t r = 0; r <= 32767; ++r) {
      kv_rand_script(stream, {r});
      const int32_t linear = roulette(*p, n, sum, stream);
      kv_rand_script(stream, {r});
      ASSERT_EQ(roulette_spin(*p, sum, stream), linear) << "n = " << n << ", r = " << r;
    }
  }
}

TEST(Roulette, SecondParentDiffersAndEnds) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  kv_rng stream = kv_rng_seeded(8);
  for (int32_t n : {2, 3, 7}) {
    std::vector<float> s;
    for (int32_t i = 0; i < n; ++i)
      s.push_back(static_cast<float>(kv_rand_below(stream, 100)) / 100);
    auto p = scored_population(*g1, *g2, s, 0);
    const float sum = population_fitness_sum(*p);
    for (int i = 0; i < 500; ++i) {
      const int32_t first = roulette(*p, n, sum, stream);
      EXPECT_NE(roulette_second_parent(*p, first, sum, stream), first);
    }
    // The search's draw by bisection takes the same second parent from the same stream.
    population_wheel(*p);
    for (uint64_t seed = 0; seed < 200; ++seed) {
      kv_rng linear = kv_rng_seeded(seed), bisected = kv_rng_seeded(seed);
      const int32_t first = static_cast<int32_t>(seed % n);
      EXPECT_EQ(roulette_spin_second_parent(*p, first, sum, bisected),
                roulette_second_parent(*p, first, sum, linear));
      EXPECT_EQ(kv_rand_draws(bisected), kv_rand_draws(linear));
    }
  }
  // Every wheel draw hits the first parent (member 3): after the bounded retries another member
  // is taken uniformly among the other three, skipping the first parent.
  auto flat = scored_population(*g1, *g2, {0, 0, 0, 0}, 0);
  for (uint32_t below : {0u, 1u, 2u}) {
    std::vector<uint32_t> script(1 + 64, 32767);  // the first parent, then the retries
    script.push_back(below);                      // kv_rand_below(stream, 3)
    stream = kv_rng_seeded(1);
    kv_rand_script(stream, script);
    const int32_t first = roulette(*flat, 4, 0.0f, stream);
    ASSERT_EQ(first, 3);
    EXPECT_EQ(roulette_second_parent(*flat, first, 0.0f, stream), static_cast<int32_t>(below));
    EXPECT_EQ(kv_rand_draws(stream), script.size());
    population_wheel(*flat);
    kv_rand_script(stream, std::vector<uint32_t>(script.begin() + 1, script.end()));
    EXPECT_EQ(roulette_spin_second_parent(*flat, first, 0.0f, stream),
              static_cast<int32_t>(below));
  }
  // With the first parent below the pick, the pick steps over it: member 1 first, 1 -> 2.
  {
    std::vector<uint32_t> script(1 + 64, 8192);  // the wheel stops at member 1
    script.push_back(1);
    stream = kv_rng_seeded(1);
    kv_rand_script(stream, script);
    const int32_t first = roulette(*flat, 4, 0.0f, stream);
    ASSERT_EQ(first, 1);
    EXPECT_EQ(roulette_second_parent(*flat, first, 0.0f, stream), 2);
  }
  // One member: both parents are member 0, nothing more is drawn.
  auto one = scored_population(*g1, *g2, {0.5f}, 0);
  stream = kv_rng_seeded(2);
  EXPECT_EQ(roulette_second_parent(*one, 0, 0.5f, stream), 0);
  EXPECT_EQ(kv_rand_draws(stream), 0u);
}

// ---- Generation step ----

TEST(Step, ExchangeMovesBothBlocksInOrder) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  for (int32_t elite : {0, 2, 5}) {
    auto p = population_malloc(5, elite, *g1, *g2, 1);
    std::vector<const alignment*> before;
    for (auto& a : p->alignments) before.push_back(a.get());
    population_exchange(*p);
    for (int32_t i = 0; i < elite; ++i) EXPECT_EQ(p->alignments[i].get(), before[i]);
    for (int32_t i = 0; i < 5 - elite; ++i) {
      EXPECT_EQ(p->alignments[elite + i].get(), before[5 + i]);
      EXPECT_EQ(p->alignments[5 + i].get(), before[elite + i]);
    }
  }
}

void expect_ranked_and_exact(const population& p, const carrier& c) {
  auto space = compute_aux_space_malloc(*p.alignments[0]->domain, *p.alignments[0]->range);
  for (int32_t m = 0; m < p.population_size; ++m) {
    const alignment& a = *p.alignments[m];
    ASSERT_EQ(a.computed, 1);
    ASSERT_TRUE(is_permutation(a.perm));
    if (m > 0) {
      EXPECT_GE(p.alignments[m - 1]->score, a.score);
    }
    alignment fresh = a;
    fresh.computed = 0;
    alignment_compute(fresh, c, *space);
    EXPECT_EQ(fresh.score, a.score);
    EXPECT_EQ(fresh.conserved_edges, a.conserved_edges);
    EXPECT_EQ(fresh.induced_edges, a.induced_edges);
    EXPECT_EQ(fresh.union_edges, a.union_edges);
  }
}

TEST(Step, EliteSurvivesBestNeverDropsChildrenScoredExactly) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::s3;
  for (int32_t threads : {1, 3}) {
    auto p = population_random(c, 8, 3, *g1, *g2, threads, 1);
    p->seed = 17;
    float best = p->alignments[0]->score;
    for (int32_t g = 1; g <= 30; ++g) {
      std::set<const alignment*> elite;
      for (int32_t m = 0; m < 3; ++m) elite.insert(p->alignments[m].get());
      population_step_roulette(*p, c, g);
      std::set<const alignment*> members;
      for (int32_t m = 0; m < 8; ++m) members.insert(p->alignments[m].get());
      for (const alignment* a : elite) EXPECT_TRUE(members.count(a)) << g;
      EXPECT_GE(p->alignments[0]->score, best);
      best = p->alignments[0]->score;
      expect_ranked_and_exact(*p, c);
    }
  }
}

TEST(Step, SameSeedSameGenerationsAndRankingStreamLeftAlone) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::ec;
  for (int32_t threads : {1, 4}) {
    std::vector<std::vector<int32_t>> runs[2];
    for (auto& run : runs) {
      auto p = population_random(c, 9, 4, *g1, *g2, threads, 1);
      p->seed = 5;
      for (int32_t g = 1; g <= 10; ++g) population_step_roulette(*p, c, g);
      for (int32_t m = 0; m < 9; ++m) run.push_back(p->alignments[m]->perm.map);
    }
    EXPECT_EQ(runs[0], runs[1]) << threads;
  }
  // Children draw from their own keyed streams, on workers or on the calling thread; a sort of 10
  // or fewer members draws nothing, so the ranking's stream is exactly where it was.
  for (int32_t threads : {1, 3}) {
    auto p = population_random(c, 9, 4, *g1, *g2, threads, 6);
    kv_rng ranking = p->rng;
    const int32_t expected = kv_rand(ranking);
    const uint64_t draws = kv_rand_draws(p->rng);
    for (int32_t g = 1; g <= 3; ++g) population_step_roulette(*p, c, g);
    EXPECT_EQ(kv_rand_draws(p->rng), draws) << threads;
    EXPECT_EQ(kv_rand(p->rng), expected) << threads;
  }
}

TEST(Step, NoOffspringDrawsNothing) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  for (int32_t threads : {1, 2}) {
    auto p = population_random(c, 6, 6, *g1, *g2, threads, 1);
    std::vector<std::vector<int32_t>> before;
    for (int32_t m = 0; m < 6; ++m) before.push_back(p->alignments[m]->perm.map);
    const uint64_t draws = kv_rand_draws(p->rng);
    population_step_roulette(*p, c, 1);
    EXPECT_EQ(kv_rand_draws(p->rng), draws);
    std::vector<std::vector<int32_t>> after;
    for (int32_t m = 0; m < 6; ++m) after.push_back(p->alignments[m]->perm.map);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
  }
}

TEST(Step, OneMemberBreedsACopy) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  for (int32_t threads : {1, 2}) {
    auto p = population_random(c, 1, 0, *g1, *g2, threads, 1);
    const std::vector<int32_t> parent = p->alignments[0]->perm.map;
    const alignment* old = p->alignments[0].get();
    population_step_roulette(*p, c, 1);
    EXPECT_NE(p->alignments[0].get(), old);
    EXPECT_EQ(p->alignments[0]->perm.map, parent);
    EXPECT_EQ(p->alignments[0]->computed, 1);
  }
}

TEST(Step, LaterGenerationsAllocateNothing) {
#ifndef KOVRA_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under a sanitizer";
#else
  auto g1 = graph_read(KOVRA_EXAMPLES "/yeast0.gw", terminal_messages());
  auto g2 = graph_read(KOVRA_EXAMPLES "/yeast25.gw", terminal_messages());
  auto c = carrier_create(*g1, *g2, measure_kind::s3, 1.0f, nullptr, false, terminal_messages());
  for (int32_t threads : {1, 3}) {
    auto p = population_random(*c, 30, 10, *g1, *g2, threads, 1);
    p->seed = 1;
    population_step_roulette(*p, *c, 1);
    g_allocations = 0;
    g_counting = true;
    for (int32_t g = 2; g <= 6; ++g) population_step_roulette(*p, *c, g);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0) << threads << " threads";
  }
#endif
}

TEST(StreamSeed, DistinctForEveryGenerationSlotAndMember) {
  const uint32_t now = 1700000000u;
  std::set<uint64_t> seeds;
  for (int32_t g = 1; g <= 300; ++g)
    for (int32_t k = 0; k < 16; ++k) seeds.insert(kv_child_seed(now, g, k));
  for (int32_t m = 0; m < 64; ++m) seeds.insert(kv_member_seed(now, m));
  EXPECT_EQ(seeds.size(), 300u * 16u + 64u);
  EXPECT_NE(kv_child_seed(1, 5, 0), kv_child_seed(2, 5, 0));
  EXPECT_EQ(kv_child_seed(9, 5, 3), kv_child_seed(9, 5, 3));
}

// The children one generation step breeds from the same starting population, by child slot.
std::vector<std::vector<int32_t>> children_of_step(uint64_t seed, int32_t generation,
                                                   int32_t threads) {
  std::vector<std::string> names;
  std::vector<std::pair<int, int>> ring;
  for (int i = 0; i < 30; ++i) {
    names.push_back(std::to_string(i));
    ring.push_back({i, (i + 1) % 30});
  }
  auto g1 = make_graph(names, ring);
  auto g2 = make_graph(names, ring);
  carrier c;
  c.measure = measure_kind::s3;
  auto p = population_random(c, 12, 0, *g1, *g2, threads, 31);
  p->seed = seed;
  std::vector<const alignment*> child_slots;
  for (int32_t j = 0; j < p->offspring; ++j) child_slots.push_back(p->alignments[12 + j].get());
  population_step_roulette(*p, c, generation);
  std::vector<std::vector<int32_t>> bred;
  for (const alignment* child : child_slots) bred.push_back(child->perm.map);
  return bred;
}

// Every child slot and every generation draws its own sequence: slots sharing a seed would breed
// the same children from the same parents, and generations sharing seeds would repeat the same
// parent choices and crossovers. Which worker breeds a slot changes nothing.
TEST(StreamSeed, SlotsAndGenerationsBreedDifferentChildren) {
  const auto first = children_of_step(5, 1, 1);
  for (int32_t threads : {1, 2, 3}) EXPECT_EQ(children_of_step(5, 1, threads), first) << threads;
  for (size_t k = 1; k < first.size(); ++k) EXPECT_NE(first[k], first[0]) << "slot " << k;
  EXPECT_NE(children_of_step(5, 2, 1), first);
  EXPECT_NE(children_of_step(5, 7, 3), first);
  EXPECT_NE(children_of_step(6, 1, 1), first);
}

// ---- Statistics block ----

// The block of the best member, as a run prints it and writes it to its statistics files; the
// last generation is labelled "final".
TEST(Stats, BlockOfTheBestMemberAndFinalLabel) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::s3;
  auto p = population_malloc(1, 1, *g1, *g2, 1);
  // a->b, b->a, c->c, d->d: 4 of 5 source edges conserved (d-a becomes d-b), 5 induced, union 6.
  p->alignments[0]->perm.map = {1, 0, 2, 3, 4, 5};
  auto space = compute_aux_space_malloc(*g1, *g2);
  alignment_compute(*p->alignments[0], c, *space);
  const std::string body =
      "score 0.666667\nnode_score 0.000000\nEC_score 0.800000\nICS_score 0.800000\n"
      "S3_score 0.666667\nnode_correctness 0.500000\nLCCS_vertices 4\nLCCS_edges 4\n\n";
  const best_statistics s = best_statistics_of(population_best(*p));
  EXPECT_EQ(stats_block(0, s), "generation 0\n" + body);
  EXPECT_EQ(stats_block(5, s), "generation 5\n" + body);
  EXPECT_EQ(stats_block(-1, s), "generation final\n" + body);
}

// An empty source network makes every quotient 0 / 0: the block prints each as the same NaN.
TEST(Stats, EmptySourceNetworkPrintsEveryQuotientAsNaN) {
  auto g1 = make_graph({}, {});
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::ec;
  auto p = population_random(c, 1, 1, *g1, *g2, 1, 1);
  const std::string out = stats_block(-1, best_statistics_of(population_best(*p)));
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string name, value; lines >> name >> value;) values[name] = value;
  const std::string nan = values.at("EC_score");
  EXPECT_TRUE(nan == "nan" || nan == "-nan") << out;
  for (const char* name : {"ICS_score", "S3_score", "node_correctness"})
    EXPECT_EQ(values.at(name), nan) << name << "\n" << out;
}

// ---- Population list ----

TEST(PopulationRead, EntriesRelativeToTheListFolder) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::ec;
  temp_dir dir;
  fs::create_directories(dir.path / "lists" / "sub");
  // Identity (EC 1) and a->b, b->a (EC 0.8); a long entry name and surrounding blanks.
  // An entry longer than 511 characters: three nested folders of 200-character names.
  const std::string part(200, 'x');
  const std::string long_name = part + "/" + part + "/" + part + "/two";
  fs::create_directories(dir.path / "lists" / part / part / part);
  write_file(dir.path / "lists" / "sub" / "one.txt", "a a\nb b\nc c\nd d\n");
  write_file(dir.path / "lists" / (long_name + ".txt"), "a b\nb a\nc c\nd d\n");
  const struct {
    std::string list;
    int32_t size;
    std::vector<float> expected;  // leading scores; the rest are random members
  } cases[] = {
      {"  sub/one.txt \r\n" + long_name + ".txt\n", 2, {1.0f, 0.8f}},            // exactly
      {"sub/one.txt\n" + long_name + ".txt\nnot/there.txt\n", 2, {1.0f, 0.8f}},  // extra line
      {"sub/one.txt", 4, {1.0f}},  // fewer lines, no final line end
      {"", 3, {}},
  };
  for (const auto& t : cases) {
    write_file(dir.path / "lists" / "list.txt", t.list);
    testing::internal::CaptureStdout();
    auto p =
        population_from_list(c, t.size, *g1, *g2, (dir.path / "lists" / "list.txt").string());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Reading alignments from: " + (dir.path / "lists" / "list.txt").string()),
              std::string::npos);
    std::vector<float> read_scores;
    for (int32_t m = 0; m < t.size; ++m) {
      EXPECT_TRUE(is_permutation(p->alignments[m]->perm));
      EXPECT_EQ(p->alignments[m]->computed, 1);
    }
    // The members read from files are found among the ranked members.
    for (float expected : t.expected) {
      bool found = false;
      for (int32_t m = 0; m < t.size; ++m) found |= p->alignments[m]->score == expected;
      EXPECT_TRUE(found) << expected;
    }
  }
}

TEST(PopulationRead, BareNameBlankEntryAndMissingList) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  temp_dir dir;
  write_file(dir.path / "one.txt", "a a\nb b\nc c\nd d\n");
  write_file(dir.path / "list.txt", "one.txt\n");
  write_file(dir.path / "blank.txt", "one.txt\n   \n");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  testing::internal::CaptureStdout();
  auto p = population_from_list(c, 1, *g1, *g2, "list.txt");
  const std::string out = testing::internal::GetCapturedStdout();
  fs::current_path(cwd);
  EXPECT_NE(out.find("Alignment ./one.txt read."), std::string::npos) << out;
  EXPECT_EQ(p->alignments[0]->score, 1.0f);

  const std::string blank = (dir.path / "blank.txt").string();
  EXPECT_KV_ERROR(population_from_list(c, 2, *g1, *g2, blank),
                  "alignment file: " + dir.path.string() + "/\n");
  const std::string missing = (dir.path / "absent.txt").string();
  try {
    population_from_list(c, 2, *g1, *g2, missing);
    ADD_FAILURE() << "a missing list is refused";
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()), "Error reading population file: " + missing);
    EXPECT_EQ(e.status, 1);
  }
}

// ---- Whole runs ----

// Every file in dir, by name, but the run record (which holds the wall time).
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("_run.txt")) files[name] = read_file(entry.path());
  }
  return files;
}

// Every member of a search after each generation: its permutation and its score's bits.
struct search_trace {
  std::vector<std::vector<int32_t>> maps;
  std::vector<float> scores;
};

search_trace search_on_path(scoring_path path, int32_t threads, int64_t moves) {
  testing::internal::CaptureStdout();
  auto g1 = graph_read(KOVRA_EXAMPLES "/yeast0.gw");
  auto g2 = graph_read(KOVRA_EXAMPLES "/yeast25.gw");
  testing::internal::GetCapturedStdout();
  auto c = carrier_create(*g1, *g2, measure_kind::s3, 1.0f, nullptr);
  c->path = path;
  auto p = population_random(*c, 40, 20, *g1, *g2, threads, 4321);
  population_local_search_enable(*p, moves);
  p->temperature = 0.002;
  search_trace trace;
  for (int32_t g = 1; g <= 24; ++g) {
    if (moves > 0 && g == 13) population_restart(*p, *c, 1);  // a merge and its mending
    population_step_roulette(*p, *c, g);
    for (int32_t m = 0; m < p->population_size; ++m) {
      trace.maps.push_back(p->alignments[m]->perm.map);
      trace.scores.push_back(p->alignments[m]->score);
    }
  }
  trace.maps.push_back(population_best(*p).perm.map);
  trace.scores.push_back(population_best(*p).score);
  return trace;
}

// The reference scorers and the incremental child scoring compute the same numbers, so a search
// with a seed takes the same steps whichever path scores it, serially or with workers, with local
// search (its moves, a restart and the merge) or without.
void expect_every_path_searches_alike(int32_t threads) {
  const scoring_path paths[] = {scoring_path::composite, scoring_path::pairs,
                                scoring_path::incremental};
  const char* const names[] = {"composite", "pairs", "incremental"};
  for (const int64_t moves : {int64_t{0}, int64_t{300}}) {
    const search_trace reference = search_on_path(paths[0], threads, moves);
    for (size_t k = 1; k < std::size(paths); ++k) {
      SCOPED_TRACE(std::string(names[k]) + (moves > 0 ? ", local search" : ""));
      const search_trace trace = search_on_path(paths[k], threads, moves);
      ASSERT_EQ(trace.maps.size(), reference.maps.size());
      for (size_t i = 0; i < trace.maps.size(); ++i) {
        ASSERT_EQ(trace.maps[i], reference.maps[i]) << "entry " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(trace.scores[i]),
                  std::bit_cast<uint32_t>(reference.scores[i]))
            << "entry " << i;
      }
    }
  }
}

TEST(Search, EveryScoringPathSearchesAlikeOneThread) {
  expect_every_path_searches_alike(1);
}
TEST(Search, EveryScoringPathSearchesAlikeThreeThreads) {
  expect_every_path_searches_alike(3);
}

// Threads take a pass's members and children as they come free, so which thread breeds, scores
// or moves which one changes from run to run; the files do not, with or without local search
// (three rounds: restarts, merges and their mending moves), whatever the thread count.
TEST(RunSimulation, EveryThreadCountWritesTheSameFiles) {
  struct search {
    const char* name;
    int32_t population_size, generations, local_moves, rounds;
  };
  const search searches[] = {{"plain", 40, 30, 0, 0}, {"local search", 12, 12, 3000, 3}};
  for (const search& k : searches) {
    SCOPED_TRACE(k.name);
    std::map<std::string, std::string> reference;
    for (int32_t threads : {1, 2, 3, 7}) {
      temp_dir dir;
      run_options options;
      options.source_path = KOVRA_EXAMPLES "/yeast0.gw";
      options.target_path = KOVRA_EXAMPLES "/yeast25.gw";
      options.prefix = (dir.path / "out").string();
      options.measure = measure_kind::s3;
      options.search.genetic.population_size = k.population_size;
      options.search.genetic.elite = k.population_size / 2;
      options.search.genetic.generations = k.generations;
      options.search.genetic.frequency = 3;
      options.search.threads = threads;
      options.seed = 77u;
      options.search.local_moves = k.local_moves;
      options.search.rounds.search_rounds = k.rounds;
      testing::internal::CaptureStdout();
      run_simulation(options);
      testing::internal::GetCapturedStdout();
      const std::map<std::string, std::string> files = files_in(dir.path);
      if (threads == 1) {
        reference = files;
        continue;
      }
      ASSERT_EQ(files.size(), reference.size()) << threads << " threads";
      for (const auto& [name, content] : reference)
        EXPECT_TRUE(kvtest::without_timing(name, files.at(name)) ==
                    kvtest::without_timing(name, content))
            << name << " differs with " << threads << " threads";
    }
  }
}
}  // namespace

// The probes only tell the cooling where to start: it finds about the temperature it finds from
// T = 1 (the spread of its own draws is about 10 %), the same for every thread count, and a
// start the probes put too cold falls back to T = 1.
TEST(Calibration, ProbedStartFindsWhatTheCoolingFromOneFinds) {
  auto g1 = graph_read(KOVRA_EXAMPLES "/yeast0.gw", terminal_messages());
  auto g2 = graph_read(KOVRA_EXAMPLES "/yeast25.gw", terminal_messages());
  auto c = carrier_create(*g1, *g2, measure_kind::s3, 1.0f, nullptr, false, terminal_messages());
  const int64_t moves = 10 * int64_t{g2->vertex_count};
  for (uint64_t seed : {1u, 2u}) {
    std::vector<double> starts;
    for (int32_t threads : {1, 3}) {
      auto p = population_random(*c, 12, 6, *g1, *g2, threads, seed);
      population_local_search_enable(*p, 1000);
      starts.push_back(population_local_search_schedule(*p, *c).start);
    }
    EXPECT_EQ(starts[0], starts[1]) << seed;
    auto p = population_random(*c, 12, 6, *g1, *g2, 1, seed);
    population_local_search_enable(*p, 1000);
    const alignment& best = *p->alignments[0];
    local_search_space& space = *p->search_spaces[0];
    kv_rng stream = kv_rng_seeded(seed);
    const double from_one =
        local_search_calibrate(best, *c, space, moves, stream, local_search_settings{}.guided_share)
            .start;
    EXPECT_GT(starts[0], 0.8 * from_one) << seed;
    EXPECT_LT(starts[0], 1.25 * from_one) << seed;
    // Probes that keep every worsening move down to 4^-10 and none at 4^-11 start the cooling
    // at 4^-9, far below the answer: its first stage keeps fewer than half, so it cools from 1.
    std::vector<local_search_tally> probes(
        static_cast<std::size_t>(local_search_settings{}.calibration_probes));
    for (local_search_tally& k : probes) k.worsening = k.worsening_accepted = 100;
    probes.back().worsening_accepted = 0;
    const double fallen_back =
        local_search_calibrate(best, *c, space, moves, stream, local_search_settings{}.guided_share,
                               probes)
            .start;
    EXPECT_GT(fallen_back, 0.8 * from_one) << seed;
    EXPECT_LT(fallen_back, 1.25 * from_one) << seed;
  }
}

// 4 x 6 vertices: a round from random members wants 8 * 24 = 192 moves per line of descent,
// 200 moves per child.
TEST(Rounds, CountGivesEachRoundItsMoves) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  auto p = population_random(c, 4, 2, *g1, *g2, 1, 3);
  population_local_search_enable(*p, 200);
  const struct {
    double generations;
    int32_t rounds;
  } cases[] = {{0.0, 1},   {0.5, 1},
               {2.0, 2},   {3.0, 3},
               {15.0, 15}, {15.4, 16},
               {1e9, 16},  {std::numeric_limits<double>::infinity(), 16},
               {-1.0, 1},  {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(population_search_rounds(*p, k.generations), k.rounds) << k.generations;
  }
  // Grown from a plan, a round wants 1000 moves per source edge: 5,000, so 25 generations.
  auto plan = std::make_unique<seeding_plan>();
  plan->starts.push_back({0, 1, 2, 3, 4, 5});
  auto grown = population_grown(c, 4, 2, *g1, *g2, 1, 3, std::move(plan));
  population_local_search_enable(*grown, 200);
  const struct {
    double generations;
    int32_t rounds;
  } grown_cases[] = {{24.0, 1}, {50.0, 2}, {399.0, 15}, {400.0, 16}, {1e9, 16}};
  for (const auto& k : grown_cases) {
    EXPECT_EQ(population_search_rounds(*grown, k.generations), k.rounds) << k.generations;
  }
}

// A restart draws a new population from the round's streams, and the best found so far survives
// it in p.kept, never falling; the same seed gives the same rounds for 1 and 3 threads.
TEST(Rounds, RestartKeepsTheBestAndDrawsANewPopulation) {
  auto g1 = source_graph();
  auto g2 = target_graph();
  carrier c;
  c.measure = measure_kind::s3;
  std::vector<std::vector<int32_t>> kept_by_threads;
  for (int32_t threads : {1, 3}) {
    auto p = population_random(c, 6, 3, *g1, *g2, threads, 9);
    population_local_search_enable(*p, 200);
    p->temperature = 0.01;
    float best = -1.0f;
    for (int32_t round = 1; round <= 3; ++round) {
      for (int32_t g = 1; g <= 5; ++g) population_step_roulette(*p, c, 10 * round + g);
      const float round_best = p->alignments[0]->score;
      std::vector<std::vector<int32_t>> before;
      for (int32_t m = 0; m < 6; ++m) before.push_back(p->alignments[m]->perm.map);
      population_restart(*p, c, round);
      EXPECT_EQ(p->round, round);
      ASSERT_NE(p->kept->computed, 0);
      EXPECT_GE(p->kept->score, round_best);
      EXPECT_GE(p->kept->score, best);
      best = p->kept->score;
      EXPECT_GE(population_best(*p).score, p->kept->score);
      int32_t same = 0;
      for (int32_t m = 0; m < 6; ++m) same += p->alignments[m]->perm.map == before[m];
      // On four vertices a new member can settle where its predecessor was, but not all six.
      EXPECT_LT(same, 6) << "round " << round;
      expect_ranked_and_exact(*p, c);
      alignment full = *p->kept;
      full.computed = 0;
      auto space = compute_aux_space_malloc(*g1, *g2);
      alignment_compute(full, c, *space);
      EXPECT_EQ(full.score, p->kept->score);
    }
    kept_by_threads.push_back(p->kept->perm.map);
  }
  EXPECT_EQ(kept_by_threads[0], kept_by_threads[1]);
  // Without moves a restart leaves the new draw as it is: no member is the one it replaced.
  auto q = population_random(c, 6, 3, *g1, *g2, 1, 9);
  std::vector<std::vector<int32_t>> before;
  for (int32_t m = 0; m < 6; ++m) before.push_back(q->alignments[m]->perm.map);
  population_restart(*q, c, 1);
  for (int32_t m = 0; m < 6; ++m) EXPECT_NE(q->alignments[m]->perm.map, before[m]) << m;
}

// The elite count from -e's fraction: the product rounded to single precision, then truncated
// (0.7f * 10 is just below 7 in double but 7 in single precision), never above the population.
TEST(Settings, EliteCountRoundsTheProductAsTheCommandLineDoes) {
  struct elite_case {
    double fraction;
    int32_t population, elite;
  };
  for (const elite_case& t : std::vector<elite_case>{{static_cast<double>(0.7f), 10, 7},
                                                     {0.5, 11, 5},
                                                     {0.0, 20, 0},
                                                     {1.0, 20, 20},
                                                     {0.999999999, 100000000, 100000000},
                                                     {0.25, 1, 0}}) {
    SCOPED_TRACE(t.fraction);
    EXPECT_EQ(elite_count(t.fraction, t.population), t.elite);
  }
}
