// Tests of the local search: after any batch of moves every field of the alignment is what full
// scoring gives (on the pair path and on the composite-graph reference), for every measure, with
// and without a node matrix (dense or sparse), on random networks with GW self-loops and repeated
// pairs, with every target test (bit matrix, block tables, hash set); the
// permutation stays a permutation; hill climbing never lowers the score; no moves, no draws. And
// the merge of two alignments: exact fields, a score that never falls, the right part of each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/local_search.hpp"
#include "model/permutation.hpp"
#include "cli/stop.hpp"
#include "io/similarity_files.hpp"
#include "cli/modes.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using namespace kovra;
using kvtest::is_permutation_of_n;
using kvtest::kv_rand_draws;

namespace {

// A network of n vertices and up to m pairs in a random orientation as a GW file lists them;
// loops: self-loops {u,u} among them; repeats: some pairs listed again, in either orientation
// (the network keeps each pair once).
std::unique_ptr<graph> random_graph(std::mt19937& rng, const std::string& prefix, int32_t n,
                                    int32_t m, bool loops, bool repeats) {
  auto g = std::make_unique<graph>(graph_malloc());
  for (int32_t i = 0; i < n; ++i) graph_add_vertex(*g, prefix + std::to_string(i));
  std::set<std::pair<int32_t, int32_t>> seen;
  for (int32_t k = 0; n > 0 && k < m; ++k) {
    int32_t u = static_cast<int32_t>(rng() % n), v = static_cast<int32_t>(rng() % n);
    if (u == v && !loops) continue;
    if (!seen.insert({std::min(u, v), std::max(u, v)}).second && !repeats) continue;
    g->edges.push_back(edge{u, v});
    if (repeats && rng() % 4 == 0) g->edges.push_back(edge{v, u});
  }
  graph_finish(*g);
  return g;
}

uint32_t bits_of(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

void expect_same_fields(const alignment& got, const alignment& want) {
  EXPECT_EQ(got.perm.map, want.perm.map);
  EXPECT_EQ(got.conserved_edges, want.conserved_edges);
  EXPECT_EQ(got.induced_edges, want.induced_edges);
  EXPECT_EQ(got.union_edges, want.union_edges);
  EXPECT_EQ(bits_of(got.score), bits_of(want.score));
  EXPECT_EQ(bits_of(got.edge_score), bits_of(want.edge_score));
  EXPECT_EQ(bits_of(got.node_score), bits_of(want.node_score));
  EXPECT_EQ(got.computed, want.computed);
  EXPECT_EQ(got.images, want.images);
  EXPECT_EQ(got.counts_valid, want.counts_valid);
  EXPECT_EQ(got.counts.target_induced, want.counts.target_induced);
  EXPECT_EQ(got.counts.source_hits, want.counts.source_hits);
}

// One random pair of networks with its scoring context and its three target tests.
struct random_case {
  std::unique_ptr<graph> g1, g2;
  carrier c;
  std::unique_ptr<compute_aux_space> space;
  std::unique_ptr<local_search_pairs> matrix, blocks, hashed;
};

random_case make_case(std::mt19937& rng, int round) {
  random_case k;
  const int32_t n1 = static_cast<int32_t>(rng() % 25);
  const int32_t n2 = rng() % 3 == 0 ? n1 : n1 + static_cast<int32_t>(rng() % 20);
  const int32_t m1 = rng() % 6 == 0 ? 0 : static_cast<int32_t>(rng() % (3 * n1 + 1));
  const bool repeats = round % 5 == 4;
  k.g1 = random_graph(rng, "s", n1, m1, rng() % 2 == 0, repeats);
  // Every eighth target nearly complete: vertices of high degree, whose block tables grow.
  const int32_t m2 = round % 8 == 7 ? n2 * n2 : static_cast<int32_t>(rng() % (4 * n2 + 1));
  k.g2 = random_graph(rng, "t", n2, m2, rng() % 2 == 0, repeats);
  k.c.measure = static_cast<measure_kind>(round % 3);
  static const float alphas[] = {0.0f, 0.5f, 1.0f};
  if ((round / 3) % 2 == 1) {
    k.c.use_node_score = 1;
    k.c.alpha = alphas[(round / 6) % 3];
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    k.c.columns = n2;
    k.c.node_matrix.resize(static_cast<size_t>(n1) * n2);
    for (float& x : k.c.node_matrix) x = value(rng);
    if ((round / 18) % 2 == 1) {
      // The same scores as a sparse list of about a third of the pairs, the others 0.
      std::string list;
      for (int32_t i = 0; i < n1; ++i)
        for (int32_t t = 0; t < n2; ++t) {
          float& x = k.c.node_matrix[static_cast<size_t>(i) * n2 + t];
          if (rng() % 3 != 0) {
            x = 0.0f;
            continue;
          }
          char line[64];
          std::snprintf(line, sizeof line, "s%d\tt%d\t%.9g\n", i, t, static_cast<double>(x));
          list += line;
        }
      // One file per test: ctest runs the tests of this file in parallel processes.
      const std::string path = ::testing::TempDir() + "/local_search_scores_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                               "_" + std::to_string(getpid()) + ".csv";
      std::FILE* file = std::fopen(path.c_str(), "w");
      std::fputs(list.c_str(), file);
      std::fclose(file);
      k.c.scores = sparse_read_csv(path, *k.g1, *k.g2, nullptr, terminal_messages());
      k.c.sparse = true;
      k.c.node_matrix.clear();
    }
  }
  k.space = compute_aux_space_malloc(*k.g1, *k.g2);
  k.matrix = local_search_pairs_build(*k.g1, *k.g2);
  k.blocks = local_search_pairs_build(*k.g1, *k.g2, 0);
  k.hashed = local_search_pairs_build(*k.g1, *k.g2, 0, 0, 0);
  return k;
}

std::unique_ptr<alignment> scored_random(const random_case& k, kv_rng& stream) {
  auto a = alignment_calloc(*k.g1, *k.g2);
  alignment_randomize(*a, stream);
  alignment_compute(*a, k.c, *k.space);
  return a;
}

TEST(LocalSearch, FieldsEqualFullScoringAfterEveryBatch) {
  std::mt19937 rng(11);
  static const double temperatures[] = {0.0, 0.003, 0.05, 1.0};
  static const double guided_shares[] = {0.0, 0.5, 1.0};
  for (const scoring_path path : {scoring_path::incremental, scoring_path::composite}) {
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      random_case k = make_case(rng, round);
      k.c.path = path;
      kv_rng stream = kv_rng_seeded(static_cast<uint64_t>(round));
      auto a = scored_random(k, stream);
      for (const local_search_pairs* target : {k.matrix.get(), k.blocks.get(), k.hashed.get()}) {
        auto s = local_search_space_malloc(*target, *k.g1, *k.g2);
        for (int batch = 0; batch < 4; ++batch) {
          const double t = temperatures[rng() % 4];
          const double guided = guided_shares[rng() % 3];
          alignment_local_search(*a, k.c, *s, static_cast<int64_t>(rng() % 60), t, stream, guided);
          ASSERT_TRUE(is_permutation_of_n(a->perm.map));
          alignment full = *a;
          full.computed = 0;
          alignment_compute(full, k.c, *k.space);
          expect_same_fields(*a, full);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// The move a batch of one draws from the stream of seed: i < N1, then j != i, from one 64-bit draw.
bool drawn_move(uint64_t seed, int32_t n1, int32_t n2, int32_t& i, int32_t& j) {
  kv_rng stream = kv_rng_seeded(seed);
  const uint64_t r = kv_rand64(stream);
  const uint64_t mi = (r >> 32) * static_cast<uint64_t>(n1);
  const uint64_t mj = (r & 0xffffffffu) * static_cast<uint64_t>(n2 - 1);
  const uint32_t ki = static_cast<uint32_t>(n1), kj = static_cast<uint32_t>(n2 - 1);
  if (static_cast<uint32_t>(mi) < static_cast<uint32_t>(-ki) % ki ||
      static_cast<uint32_t>(mj) < static_cast<uint32_t>(-kj) % kj) {
    return false;  // drawn again; too rare to matter here
  }
  i = static_cast<int32_t>(mi >> 32);
  j = static_cast<int32_t>(mj >> 32);
  j += j >= i;
  return true;
}

TEST(LocalSearch, HillClimbingKeepsAMoveExactlyWhenItDoesNotLowerTheScore) {
  std::mt19937 rng(16);
  kv_rng stream;
  int kept = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    random_case k = make_case(rng, round);
    const int32_t n1 = k.g1->vertex_count, n2 = k.g2->vertex_count;
    if (n1 == 0 || n2 < 2) continue;
    auto a = scored_random(k, stream);
    auto s = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
    for (int move = 0; move < 20; ++move) {
      const uint64_t seed = rng();
      int32_t i, j;
      if (!drawn_move(seed, n1, n2, i, j)) continue;
      alignment swapped = *a;
      std::swap(swapped.perm.map[i], swapped.perm.map[j]);
      alignment_compute(swapped, k.c, *k.space);
      const double delta = static_cast<double>(swapped.score) - a->score;
      const alignment before = *a;
      stream = kv_rng_seeded(seed);
      alignment_local_search(*a, k.c, *s, 1, 0.0, stream);
      if (std::abs(delta) < 1e-6) continue;  // float rounding may decide either way
      SCOPED_TRACE("round " + std::to_string(round));
      if (delta > 0) {
        ++kept;
        ASSERT_EQ(a->perm.map, swapped.perm.map);
      } else {
        ++refused;
        ASSERT_EQ(a->perm.map, before.perm.map);
      }
    }
  }
  EXPECT_GT(kept, 100);
  EXPECT_GT(refused, 100);
}

TEST(LocalSearch, TargetTestsGiveTheSameMoves) {
  std::mt19937 rng(12);
  kv_rng stream;
  for (int round = 0; round < 100; ++round) {
    random_case k = make_case(rng, round);
    auto a = scored_random(k, stream);
    auto sa = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
    stream = kv_rng_seeded(static_cast<uint64_t>(round));
    alignment want = *a;
    const double guided = round % 2 == 0 ? 0.0 : 0.6;
    alignment_local_search(want, k.c, *sa, 200, 0.02, stream, guided);
    for (const local_search_pairs* target : {k.blocks.get(), k.hashed.get()}) {
      auto sb = local_search_space_malloc(*target, *k.g1, *k.g2);
      stream = kv_rng_seeded(static_cast<uint64_t>(round));
      alignment b = *a;
      alignment_local_search(b, k.c, *sb, 200, 0.02, stream, guided);
      expect_same_fields(b, want);
    }
  }
}

// A guided move gives a source vertex with neighbours a target neighbour of the image of one of
// them, unless the draw lands on the vertex itself or on a self-loop; uniform moves do so less
// often (about 77 % against 49 % on these small dense networks).
TEST(LocalSearch, GuidedMovesGoNextToTheImageOfANeighbour) {
  for (const double share : {1.0, 0.0}) {
    std::mt19937 rng(17);
    kv_rng stream;
    int64_t moves = 0, next_to_image = 0;
    for (int round = 0; round < 200; ++round) {
      random_case k = make_case(rng, round);
      const int32_t n1 = k.g1->vertex_count, n2 = k.g2->vertex_count;
      if (n1 == 0 || n2 < 2) continue;
      auto a = scored_random(k, stream);
      auto s = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
      const pair_index& sp = k.g1->pairs;
      const pair_index& tp = k.g2->pairs;
      for (int move = 0; move < 20; ++move) {
        const alignment before = *a;
        stream = kv_rng_seeded(rng());
        alignment_local_search(*a, k.c, *s, 1, 1e9, stream,
                               share);  // so hot that every move is kept
        // Of the source vertices the move changed, those with a neighbour other than themselves.
        bool moved = false, near = false;
        for (int32_t i = 0; i < n1; ++i) {
          if (a->perm.map[i] == before.perm.map[i]) continue;
          const int32_t y = a->perm.map[i];
          for (int32_t l = sp.start[i]; l < sp.start[i + 1]; ++l) {
            const int32_t w = sp.other[l];
            if (w == i) continue;
            moved = true;
            const int32_t x = before.perm.map[w];
            for (int32_t m = tp.start[x]; m < tp.start[x + 1]; ++m)
              near = near || (tp.other[m] == y && y != x);
          }
        }
        moves += moved;
        next_to_image += near;
      }
    }
    SCOPED_TRACE("share " + std::to_string(share));
    ASSERT_GT(moves, 1000);
    if (share > 0.0) {
      EXPECT_GT(next_to_image, moves * 7 / 10);
    } else {
      EXPECT_LT(next_to_image, moves * 6 / 10);
    }
  }
}

TEST(LocalSearch, HillClimbingNeverLowersTheScore) {
  std::mt19937 rng(13);
  kv_rng stream;
  int64_t kept = 0;
  for (int round = 0; round < 300; ++round) {
    random_case k = make_case(rng, round);
    auto a = scored_random(k, stream);
    auto s = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
    for (int batch = 0; batch < 5; ++batch) {
      const float before = a->score;
      const local_search_tally tally = alignment_local_search(*a, k.c, *s, 30, 0.0, stream);
      ASSERT_GE(a->score, before) << "round " << round;
      EXPECT_EQ(tally.worsening_accepted, 0);
      kept += tally.accepted;
    }
  }
  EXPECT_GT(kept, 0);
}

TEST(LocalSearch, AnnealingKeepsSomeWorseningMoves) {
  std::mt19937 rng(14);
  kv_rng stream;
  int64_t worse = 0;
  for (int round = 0; round < 60; ++round) {
    random_case k = make_case(rng, round);
    auto a = scored_random(k, stream);
    auto s = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
    const local_search_tally tally = alignment_local_search(*a, k.c, *s, 100, 1.0, stream);
    EXPECT_EQ(tally.moves, k.g1->vertex_count == 0 || k.g2->vertex_count < 2 ? 0 : 100);
    worse += tally.worsening_accepted;
  }
  EXPECT_GT(worse, 0);
}

TEST(LocalSearch, NoMovesChangeNothingAndDrawNothing) {
  std::mt19937 rng(15);
  kv_rng stream;
  for (int round = 0; round < 30; ++round) {
    random_case k = make_case(rng, round);
    auto a = scored_random(k, stream);
    const alignment before = *a;
    auto s = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
    const uint64_t draws = kv_rand_draws(stream);
    alignment_local_search(*a, k.c, *s, 0, 0.5, stream);
    EXPECT_EQ(kv_rand_draws(stream), draws);
    expect_same_fields(*a, before);
  }
}

}  // namespace

// ---- Merging two alignments (the rounds of the search) ----

TEST(Merge, FieldsEqualFullScoringAndTheScoreNeverFalls) {
  std::mt19937 rng(23);
  for (const scoring_path path : {scoring_path::incremental, scoring_path::composite}) {
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      random_case k = make_case(rng, round);
      k.c.path = path;
      kv_rng stream = kv_rng_seeded(static_cast<uint64_t>(round));
      auto a = scored_random(k, stream);
      auto b = alignment_calloc(*k.g1, *k.g2);
      // b: a after some moves (agreeing in places) or an unrelated random alignment.
      if (round % 2 == 0) {
        *b = *a;
        auto s = local_search_space_malloc(*k.matrix, *k.g1, *k.g2);
        alignment_local_search(*b, k.c, *s, static_cast<int64_t>(rng() % 40), 0.05, stream);
      } else {
        alignment_randomize(*b, stream);
        alignment_compute(*b, k.c, *k.space);
      }
      const alignment before = *a;
      auto m = merge_space_malloc(*k.g1, *k.g2);
      const int32_t taken = alignment_merge(*a, *b, k.c, *m, *k.space);
      ASSERT_TRUE(is_permutation_of_n(a->perm.map));
      alignment full = *a;
      full.computed = 0;
      alignment_compute(full, k.c, *k.space);
      expect_same_fields(*a, full);
      EXPECT_GE(a->score, before.score);
      if (taken == 0) {
        EXPECT_EQ(a->perm.map, before.perm.map);
      }
      if (a->perm.map != before.perm.map) {
        EXPECT_GT(a->score, before.score);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Two copies (names s0.., t0..) of a 10-vertex network with the given pairs, scored by measure;
// make() scores an alignment given as its permutation.
struct merge_case {
  std::unique_ptr<graph> g1, g2;
  carrier c;
  std::unique_ptr<compute_aux_space> space;
  std::unique_ptr<merge_space> m;
  merge_case(std::initializer_list<std::pair<int, int>> pairs, measure_kind measure) {
    for (auto* g : {&g1, &g2}) {
      *g = std::make_unique<graph>(graph_malloc());
      for (int i = 0; i < 10; ++i) {
        std::string name(1, g == &g1 ? 's' : 't');
        name += std::to_string(i);
        graph_add_vertex(**g, name);
      }
      for (auto [u, v] : pairs) (*g)->edges.push_back(edge{u, v});
      graph_finish(**g);
    }
    c.measure = measure;
    space = compute_aux_space_malloc(*g1, *g2);
    m = merge_space_malloc(*g1, *g2);
  }
  std::unique_ptr<alignment> make(std::vector<int32_t> map) {
    auto a = alignment_calloc(*g1, *g2);
    a->perm.map = std::move(map);
    alignment_compute(*a, c, *space);
    return a;
  }
};

// Two copies of a network with two components, each an asymmetric graph (a triangle with a
// tail of two): a is right on the second and wrong on the first, b the other way round. Merged
// either way round, the result is the identity, taken in one part.
TEST(Merge, TakesTheRightPartOfEach) {
  merge_case k({{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {7, 5}, {7, 8}, {8, 9}},
               measure_kind::s3);
  const std::vector<int32_t> identity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<int32_t> wrong_first = {4, 1, 2, 3, 0, 5, 6, 7, 8, 9};
  const std::vector<int32_t> wrong_second = {0, 1, 2, 3, 4, 9, 6, 8, 7, 5};
  for (const bool swapped : {false, true}) {
    auto a = k.make(swapped ? wrong_second : wrong_first);
    auto b = k.make(swapped ? wrong_first : wrong_second);
    ASSERT_LT(a->score, 1.0f);
    ASSERT_LT(b->score, 1.0f);
    EXPECT_EQ(alignment_merge(*a, *b, k.c, *k.m, *k.space), 1);
    EXPECT_EQ(a->perm.map, identity);
    EXPECT_EQ(a->score, 1.0f);
    // Nothing left to take from b, nor from a copy of a.
    const alignment merged = *a;
    EXPECT_EQ(alignment_merge(*a, *b, k.c, *k.m, *k.space), 0);
    EXPECT_EQ(alignment_merge(*a, merged, k.c, *k.m, *k.space), 0);
    EXPECT_EQ(a->perm.map, identity);
  }
  // Past the deadline (the budget spent) a merge takes nothing and leaves a as it was.
  auto a = k.make(wrong_first);
  auto b = k.make(wrong_second);
  const float score = a->score;
  stop_token due;
  due.deadline = std::chrono::steady_clock::now();
  k.m->stop = &due;
  EXPECT_EQ(alignment_merge(*a, *b, k.c, *k.m, *k.space), 0);
  k.m->stop = nullptr;
  EXPECT_EQ(a->perm.map, wrong_first);
  EXPECT_EQ(a->score, score);
}

// a and b differ on one connected part: a is wrong on its leaf end {0, 1} (one pair lost), b on
// its hub 2 (sent to the isolated vertex 9: four pairs lost). The part as a whole would give b's
// score; the member 0 with its neighbour 1 is what pays, and only that is taken.
TEST(Merge, TakesAPlaceWithinAPartThatDoesNotPayAsAWhole) {
  merge_case k({{0, 1}, {1, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}, {6, 7}, {7, 8}},
               measure_kind::ec);
  auto a = k.make({1, 0, 2, 3, 4, 5, 6, 7, 8, 9});
  auto b = k.make({0, 1, 9, 3, 4, 5, 6, 7, 8, 2});
  ASSERT_EQ(a->conserved_edges, 9);
  ASSERT_EQ(b->conserved_edges, 6);
  EXPECT_EQ(alignment_merge(*a, *b, k.c, *k.m, *k.space), 1);
  EXPECT_EQ(a->perm.map, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(a->conserved_edges, 10);
}
