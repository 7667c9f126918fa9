// Tests of the per-thread generator, the permutation operations and the cycle-halving crossover.
// The crossover is checked on hand-worked cases with scripted draws and, on random parents,
// against properties computed by simple reference code (cycle counts, positionwise comparison).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "model/alignment.hpp"
#include "model/permutation.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using namespace kovra;
using kvtest::kv_rand_draws;
using kvtest::kv_rand_script;

namespace {

permutation make_perm(std::vector<int32_t> map) {
  permutation p;
  p.size = static_cast<int32_t>(map.size());
  p.map = std::move(map);
  return p;
}

bool is_permutation(const permutation& p) {
  if (p.size != static_cast<int32_t>(p.map.size())) return false;
  std::vector<uint8_t> seen(p.map.size(), 0);
  for (int32_t v : p.map) {
    if (v < 0 || v >= p.size || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

// Transposition distance from x to y: n minus the number of cycles of y ∘ x⁻¹.
int32_t distance(const permutation& x, const permutation& y) {
  const int32_t n = x.size;
  std::vector<int32_t> q(n);
  for (int32_t i = 0; i < n; ++i) q[x.map[i]] = y.map[i];
  std::vector<uint8_t> seen(n, 0);
  int32_t cycles = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    ++cycles;
    for (int32_t j = i; !seen[j]; j = q[j]) seen[j] = 1;
  }
  return n - cycles;
}


// ---- Random numbers ----

TEST(Random, SameSeedSameSequenceAndDrawCount) {
  kv_rng stream = kv_rng_seeded(12345);
  std::vector<int32_t> a;
  for (int i = 0; i < 50; ++i) a.push_back(kv_rand(stream));
  EXPECT_EQ(kv_rand_draws(stream), 50u);
  stream = kv_rng_seeded(12345);
  EXPECT_EQ(kv_rand_draws(stream), 0u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(kv_rand(stream), a[i]);
  stream = kv_rng_seeded(12346);
  int same = 0;
  for (int i = 0; i < 50; ++i) same += kv_rand(stream) == a[i];
  EXPECT_LT(same, 10);
}

TEST(Random, RandCoversFifteenBits) {
  kv_rng stream = kv_rng_seeded(1);
  int32_t lo = 1 << 30, hi = -1;
  for (int i = 0; i < 100000; ++i) {
    int32_t v = kv_rand(stream);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_LT(lo, 50);
  EXPECT_GT(hi, 32700);
}

TEST(Random, RandBelowSmallNonPowerOfTwoIsUniform) {
  kv_rng stream = kv_rng_seeded(2);
  constexpr uint32_t k = 7;
  constexpr int draws = 70000;
  std::vector<int> count(k, 0);
  for (int i = 0; i < draws; ++i) {
    uint32_t v = kv_rand_below(stream, k);
    ASSERT_LT(v, k);
    ++count[v];
  }
  double chi2 = 0;
  for (int c : count) chi2 += (c - draws / 7.0) * (c - draws / 7.0) / (draws / 7.0);
  EXPECT_LT(chi2, 30.0);  // 6 degrees of freedom; 30 is far beyond any plausible fluctuation
  EXPECT_EQ(kv_rand_below(stream, 1), 0u);
}

TEST(Random, RandBelowLargeBoundsReachHighValuesWithoutBias) {
  kv_rng stream = kv_rng_seeded(3);
  uint32_t hi = 0;
  for (int i = 0; i < 2000; ++i) {
    uint32_t v = kv_rand_below(stream, 1000000);
    ASSERT_LT(v, 1000000u);
    hi = std::max(hi, v);
  }
  EXPECT_GT(hi, 990000u);
  // For k = 3 * 2^30 a plain 32-bit remainder would put half of the draws below 2^30, not a
  // third of them.
  constexpr uint32_t k = 3u << 30;
  int below = 0;
  constexpr int draws = 30000;
  for (int i = 0; i < draws; ++i) below += kv_rand_below(stream, k) < (1u << 30);
  EXPECT_NEAR(below / double(draws), 1.0 / 3.0, 0.02);
}

TEST(Random, ScriptedDrawsThenNormalDrawsResume) {
  kv_rng stream = kv_rng_seeded(9);
  const int32_t first = kv_rand(stream);
  const int32_t second = kv_rand(stream);
  stream = kv_rng_seeded(9);
  EXPECT_EQ(kv_rand(stream), first);
  kv_rand_script(stream, {5, 17, 40000});
  EXPECT_EQ(kv_rand(stream), 5);
  EXPECT_EQ(kv_rand_below(stream, 10), 7u);
  EXPECT_EQ(kv_rand_below(stream, 100), 0u);
  EXPECT_EQ(kv_rand(stream), second);  // the generator did not move while the script ran
  EXPECT_EQ(kv_rand_draws(stream), 5u);

  kv_rand_script(stream, {1, 2, 3});
  stream = kv_rng_seeded(9);  // drops the script
  EXPECT_EQ(kv_rand(stream), first);
}

// Streams share nothing: draws from one, scripted or not, leave another where it was, and a
// stream that is never seeded starts from the same fixed state.
TEST(Random, StreamsHaveTheirOwnState) {
  kv_rng stream = kv_rng_seeded(42);
  std::vector<int32_t> expected;
  for (int i = 0; i < 6; ++i) expected.push_back(kv_rand(stream));

  stream = kv_rng_seeded(42);
  std::vector<int32_t> got;
  for (int i = 0; i < 3; ++i) got.push_back(kv_rand(stream));
  kv_rng other = kv_rng_seeded(7);
  kv_rand_script(other, {1, 2});
  for (int i = 0; i < 1000; ++i) kv_rand(other);
  std::vector<int32_t> fresh1, fresh2;
  kv_rng unseeded1, unseeded2;
  EXPECT_EQ(kv_rand_draws(unseeded1), 0u);
  for (int i = 0; i < 20; ++i) fresh1.push_back(kv_rand(unseeded1));
  for (int i = 0; i < 20; ++i) fresh2.push_back(kv_rand(unseeded2));
  for (int i = 0; i < 3; ++i) got.push_back(kv_rand(stream));

  EXPECT_EQ(got, expected);
  EXPECT_EQ(fresh1, fresh2);
  EXPECT_EQ(kv_rand_draws(stream), 6u);
}

// ---- Permutations ----

TEST(Permutation, CallocGivesIdentity) {
  for (int32_t n : {0, 1, 5}) {
    permutation p = permutation_calloc(n);
    EXPECT_EQ(p.size, n);
    ASSERT_EQ(p.map.size(), static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(evaluate(p, i), i);
  }
}

TEST(Permutation, FailedAllocationsEndTheRun) {
  EXPECT_KV_ERROR(permutation_calloc(-1), "Error allocating alignment\\. Not enough memory\\?");
  EXPECT_KV_ERROR(cycle_representation_calloc(-1),
                  "Error allocating cycle data\\. Not enough memory\\?");
  EXPECT_KV_ERROR(tensor_aux_space_malloc(-1),
                  "Error allocating alignment\\. Not enough memory\\?");
}

TEST(Permutation, ShuffleOfSizeZeroAndOneMakesNoDraw) {
  for (int32_t n : {0, 1}) {
    kv_rng stream = kv_rng_seeded(1);
    permutation p = permutation_calloc(n);
    permutation_randomize(p, stream);
    knuth_shuffle(p, stream);
    EXPECT_EQ(kv_rand_draws(stream), 0u);
    EXPECT_EQ(p.map, permutation_calloc(n).map);
  }
}

TEST(Permutation, ShuffleOfSizeTwoExchangesOnEvenDraws) {
  struct Case {
    uint32_t r;
    std::vector<int32_t> expected;
  };
  for (const Case& c : {Case{0, {1, 0}}, Case{1, {0, 1}}, Case{32766, {1, 0}}, Case{7, {0, 1}}}) {
    kv_rng stream = kv_rng_seeded(1);
    permutation p = permutation_calloc(2);
    kv_rand_script(stream, {c.r});
    permutation_randomize(p, stream);
    EXPECT_EQ(p.map, c.expected) << "r = " << c.r;
    EXPECT_EQ(kv_rand_draws(stream), 1u);
  }
}

TEST(Permutation, ShuffleFollowsTheDrawsAndStartsFromTheCurrentMap) {
  // k = 4: j = 1, swap [3] and [1]; k = 3: j = 0, swap [2] and [0]; k = 2: j = 1, no change.
  kv_rng stream = kv_rng_seeded(1);
  permutation p = permutation_calloc(4);
  kv_rand_script(stream, {1, 3, 5});
  knuth_shuffle(p, stream);
  EXPECT_EQ(p.map, (std::vector<int32_t>{2, 3, 0, 1}));
  EXPECT_EQ(kv_rand_draws(stream), 3u);
  // Shuffling again with the same draws moves on from [2, 3, 0, 1].
  kv_rand_script(stream, {1, 3, 5});
  knuth_shuffle(p, stream);
  EXPECT_EQ(p.map, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(Permutation, RandomizeAndKnuthShuffleAreTheSameShuffle) {
  kv_rng stream;
  std::vector<uint32_t> script;
  for (uint32_t i = 0; i < 19; ++i) script.push_back(i * 7919u + 13u);
  permutation a = permutation_calloc(20), b = permutation_calloc(20);
  kv_rand_script(stream, script);
  permutation_randomize(a, stream);
  kv_rand_script(stream, script);
  knuth_shuffle(b, stream);
  EXPECT_EQ(a.map, b.map);

  permutation c = permutation_calloc(5000), d = permutation_calloc(5000);
  stream = kv_rng_seeded(77);
  permutation_randomize(c, stream);
  EXPECT_EQ(kv_rand_draws(stream), 4999u);
  stream = kv_rng_seeded(77);
  knuth_shuffle(d, stream);
  EXPECT_EQ(c.map, d.map);
  EXPECT_TRUE(is_permutation(c));
}

TEST(Permutation, ShuffleIsUniformOverSmallPermutations) {
  kv_rng stream = kv_rng_seeded(5);
  constexpr int trials = 60000;
  std::vector<int> count(64, 0);
  for (int t = 0; t < trials; ++t) {
    permutation p = permutation_calloc(3);
    knuth_shuffle(p, stream);
    ++count[p.map[0] * 16 + p.map[1] * 4 + p.map[2]];
  }
  double chi2 = 0;
  int kinds = 0;
  for (int c : count) {
    if (c == 0) continue;
    ++kinds;
    chi2 += (c - trials / 6.0) * (c - trials / 6.0) / (trials / 6.0);
  }
  EXPECT_EQ(kinds, 6);
  EXPECT_LT(chi2, 30.0);
}

TEST(Permutation, ShuffleReachesPositionsBeyond32768) {
  kv_rng stream = kv_rng_seeded(6);
  permutation p = permutation_calloc(100000);
  knuth_shuffle(p, stream);
  // Uniformly about two thirds of the values at the far end are 32768 or more; partners limited
  // to the first 32768 positions would leave almost none there.
  int32_t far = 0;
  for (int32_t i = 90000; i < 100000; ++i) far += p.map[i] >= 32768;
  EXPECT_GT(far, 6000);
  EXPECT_TRUE(is_permutation(p));
}

TEST(Permutation, WorkedExamples) {
  permutation r = permutation_calloc(3);
  EXPECT_EQ(kvtest::product(r, make_perm({2, 0, 1}), make_perm({1, 2, 0})), 0);
  EXPECT_EQ(r.map, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(right_division(r, make_perm({1, 2, 0}), make_perm({2, 0, 1})), 0);
  EXPECT_EQ(r.map, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(inverse(r, make_perm({1, 2, 0})), 0);
  EXPECT_EQ(r.map, (std::vector<int32_t>{2, 0, 1}));

  EXPECT_EQ(mod(-1, 5), 4);
  EXPECT_EQ(mod(7, -3), 1);
  EXPECT_EQ(mod(-7, -3), 2);
  EXPECT_EQ(mod(12, 5), 2);
  EXPECT_EQ(mod(0, 3), 0);

  permutation e0 = permutation_calloc(0), e1 = permutation_calloc(0);
  EXPECT_EQ(kvtest::product(e0, e1, e1), 0);
  EXPECT_EQ(right_division(e0, e1, e1), 0);
  EXPECT_EQ(inverse(e0, e1), 0);
}

TEST(Permutation, IdentitiesOnRandomPermutations) {
  kv_rng stream = kv_rng_seeded(8);
  const int32_t n = 257;
  permutation a = permutation_calloc(n), id = permutation_calloc(n);
  permutation_randomize(a, stream);
  permutation r = permutation_calloc(n), s = permutation_calloc(n);
  kvtest::product(r, a, id);
  EXPECT_EQ(r.map, a.map);
  kvtest::product(r, id, a);
  EXPECT_EQ(r.map, a.map);
  right_division(r, a, a);
  EXPECT_EQ(r.map, id.map);
  inverse(r, a);
  inverse(s, r);
  EXPECT_EQ(s.map, a.map);
  kvtest::product(s, a, r);
  EXPECT_EQ(s.map, id.map);
}

TEST(Permutation, SizeMismatchIsRefusedSilentlyAndLeavesResultAlone) {
  const permutation p3 = make_perm({2, 0, 1}), p2 = make_perm({1, 0});
  const std::vector<int32_t> sentinel3{9, 9, 9}, sentinel2{9, 9};
  struct Case {
    const char* name;
    int (*op)(permutation&, const permutation&, const permutation&);
    bool result_small;  // result of size 2 with operands of size 3, else b of size 2
  };
  const Case cases[] = {{"product b", kvtest::product, false},
                        {"product result", kvtest::product, true},
                        {"right_division b", right_division, false},
                        {"right_division result", right_division, true}};
  for (const Case& c : cases) {
    permutation result = make_perm(c.result_small ? sentinel2 : sentinel3);
    const permutation& b = c.result_small ? p3 : p2;
    testing::internal::CaptureStdout();
    int rc = c.op(result, p3, b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(rc, 1) << c.name;
    EXPECT_EQ(result.map, c.result_small ? sentinel2 : sentinel3) << c.name;
  }
  permutation result = make_perm(sentinel2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(inverse(result, p3), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result.map, sentinel2);
}

// ---- Crossover ----

// Splits a decomposition into its cycles by the layout rule: a cycle begins at every entry
// smaller than the first entry of the cycle being read.
std::vector<std::vector<int32_t>> split_cycles(const cycle_representation& c) {
  std::vector<std::vector<int32_t>> out;
  for (int32_t v : c.cycles) {
    if (out.empty() || v < out.back().front()) out.emplace_back();
    out.back().push_back(v);
  }
  return out;
}

TEST(Crossover, DecompositionLayout) {
  cycle_representation c = cycle_representation_calloc(8);
  EXPECT_EQ(c.cycles, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(cycle_decomposition(c, make_perm({1, 2, 3, 0, 5, 4, 7, 6})), 0);
  EXPECT_EQ(c.cycles, (std::vector<int32_t>{6, 7, 4, 5, 0, 1, 2, 3}));

  // Random permutations: the cycles read back give p, and their smallest elements decrease.
  kv_rng stream = kv_rng_seeded(10);
  for (int32_t n : {1, 2, 7, 300}) {
    permutation p = permutation_calloc(n);
    permutation_randomize(p, stream);
    cycle_representation d = cycle_representation_calloc(n);
    std::vector<uint8_t> marks(5, 1);  // wrong size and dirty: must be made right
    ASSERT_EQ(cycle_decomposition(d, p, &marks), 0);
    std::vector<int32_t> image(n, -1);
    int32_t previous_first = n;
    for (const auto& cyc : split_cycles(d)) {
      EXPECT_LT(cyc.front(), previous_first);
      previous_first = cyc.front();
      EXPECT_EQ(*std::min_element(cyc.begin(), cyc.end()), cyc.front());
      for (std::size_t k = 0; k < cyc.size(); ++k) image[cyc[k]] = cyc[(k + 1) % cyc.size()];
    }
    EXPECT_EQ(image, p.map) << "n = " << n;
    ASSERT_EQ(cycle_decomposition(d, p, &marks), 0);  // reused marks give the same result
    std::vector<int32_t> again = d.cycles;
    cycle_decomposition(d, p);
    EXPECT_EQ(again, d.cycles);
  }
}

TEST(Crossover, DecompositionSizeMismatch) {
  cycle_representation c = cycle_representation_calloc(3);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cycle_decomposition(c, make_perm({1, 0})), 1);
  EXPECT_EQ(c.cycles, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

struct CrossoverCase {
  const char* name;
  std::vector<int32_t> parent1, parent2;
  uint32_t r;  // the start draw of every cycle longer than 2 (each such cycle draws once)
  std::vector<int32_t> child;
  uint64_t draws;
};

TEST(Crossover, HandWorkedCases) {
  const std::vector<int32_t> id8{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<int32_t> q8{1, 2, 3, 0, 5, 4, 7, 6};
  const CrossoverCase cases[] = {
      // Q = (0 1 2 3)(4 5)(6 7): (6 7) dropped, (4 5) kept whole, f = 2 in the 4-cycle.
      {"n=8 r=0", id8, q8, 0, {3, 1, 2, 0, 5, 4, 6, 7}, 1},
      {"n=8 r=1", id8, q8, 1, {1, 0, 2, 3, 5, 4, 6, 7}, 1},
      {"n=8 r=2", id8, q8, 2, {0, 2, 1, 3, 5, 4, 6, 7}, 1},
      {"n=8 r=3", id8, q8, 3, {0, 1, 3, 2, 5, 4, 6, 7}, 1},
      {"n=8 r=4", id8, q8, 4, {3, 1, 2, 0, 5, 4, 6, 7}, 1},
      // One exchange apart: the single 2-cycle is the first even cycle met, so it is dropped.
      {"2-cycle r=0", {3, 0, 2, 1}, {3, 2, 0, 1}, 0, {3, 0, 2, 1}, 0},
      {"2-cycle r=1", {3, 0, 2, 1}, {3, 2, 0, 1}, 1, {3, 0, 2, 1}, 0},
      // Q = (0 1)(2 3) over parent 1 = [3, 1, 0, 2]: (2 3) dropped, (0 1) applied.
      {"two 2-cycles r=0", {3, 1, 0, 2}, {2, 0, 1, 3}, 0, {3, 0, 1, 2}, 0},
      {"two 2-cycles r=3", {3, 1, 0, 2}, {2, 0, 1, 3}, 3, {3, 0, 1, 2}, 0},
      // Q = (0 1 2) over parent 1 = [2, 0, 1]: H exchanges (c0 c2), (c1 c0), (c2 c1).
      {"3-cycle r=0", {2, 0, 1}, {0, 1, 2}, 0, {0, 2, 1}, 1},
      {"3-cycle r=1", {2, 0, 1}, {0, 1, 2}, 1, {2, 1, 0}, 1},
      {"3-cycle r=2", {2, 0, 1}, {0, 1, 2}, 2, {1, 0, 2}, 1},
      {"identical", {2, 0, 3, 1}, {2, 0, 3, 1}, 1, {2, 0, 3, 1}, 0},
      {"n=1", {0}, {0}, 0, {0}, 0},
  };
  for (const CrossoverCase& c : cases) {
    const int32_t n = static_cast<int32_t>(c.parent1.size());
    auto space = tensor_aux_space_malloc(n);
    permutation p1 = make_perm(c.parent1), p2 = make_perm(c.parent2);
    permutation child = permutation_calloc(n);
    kv_rng stream = kv_rng_seeded(1);
    kv_rand_script(stream, {c.r});
    tensor(child, p1, p2, *space, stream);
    EXPECT_EQ(child.map, c.child) << c.name;
    EXPECT_EQ(kv_rand_draws(stream), c.draws) << c.name;
    std::vector<int32_t> changed;
    for (int32_t x = 0; x < n; ++x)
      if (child.map[x] != p1.map[x]) changed.push_back(x);
    EXPECT_EQ(space->changed, changed) << c.name;
  }
}

TEST(Crossover, WorkedExampleFillsTheSpace) {
  kv_rng stream;
  auto space = tensor_aux_space_malloc(8);
  permutation p1 = permutation_calloc(8), p2 = make_perm({1, 2, 3, 0, 5, 4, 7, 6});
  permutation child = permutation_calloc(8);
  kv_rand_script(stream, {2});
  tensor(child, p1, p2, *space, stream);
  EXPECT_EQ(space->quotient.map, p2.map);
  EXPECT_EQ(space->decomposition.cycles, (std::vector<int32_t>{6, 7, 4, 5, 0, 1, 2, 3}));
  EXPECT_EQ(space->half.map, (std::vector<int32_t>{0, 2, 1, 3, 5, 4, 6, 7}));
  EXPECT_EQ(space->changed, (std::vector<int32_t>{1, 2, 4, 5}));
}

TEST(Crossover, EmptyPermutationsMakeNoDraw) {
  auto space = tensor_aux_space_malloc(0);
  permutation p = permutation_calloc(0), child = permutation_calloc(0);
  kv_rng stream = kv_rng_seeded(1);
  tensor(child, p, p, *space, stream);
  EXPECT_EQ(kv_rand_draws(stream), 0u);
  EXPECT_TRUE(space->changed.empty());
}

TEST(Crossover, SizeMismatchSkipsOnlyTheFailingStep) {
  kv_rng stream;
  auto space = tensor_aux_space_malloc(3);
  permutation p1 = make_perm({2, 0, 1}), p2 = make_perm({0, 1, 2});
  permutation child = make_perm({9, 9});  // the final product is skipped
  kv_rand_script(stream, {0});
  testing::internal::CaptureStdout();
  tensor(child, p1, p2, *space, stream);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(child.map, (std::vector<int32_t>{9, 9}));
  EXPECT_EQ(space->half.map, (std::vector<int32_t>{2, 1, 0}));  // the earlier steps ran
}

TEST(Crossover, AlignmentTensorChangesOnlyThePermutation) {
  kv_rng stream;
  alignment a1, a2, child;
  a1.perm = make_perm({3, 0, 2, 1});
  a2.perm = make_perm({3, 2, 0, 1});  // a 2-cycle away: the child equals parent 1
  child.perm = permutation_calloc(4);
  child.score = 0.5f;
  child.conserved_edges = 7;
  child.computed = 1;
  auto space = tensor_aux_space_malloc(4);
  kv_rand_script(stream, {0});
  alignment_tensor(child, a1, a2, *space, stream);
  EXPECT_EQ(child.perm.map, a1.perm.map);
  EXPECT_EQ(child.score, 0.5f);
  EXPECT_EQ(child.conserved_edges, 7);
  EXPECT_EQ(child.computed, 1);
}

TEST(Crossover, ChildIsAMidpointOfRandomParents) {
  kv_rng stream = kv_rng_seeded(2024);
  struct Size {
    int32_t n;
    int trials;
  };
  for (const Size& size :
       {Size{1, 20}, Size{2, 50}, Size{7, 400}, Size{100, 200}, Size{1000, 40}}) {
    const int32_t n = size.n;
    auto space = tensor_aux_space_malloc(n);
    permutation p1 = permutation_calloc(n), p2 = permutation_calloc(n);
    permutation child = permutation_calloc(n);
    for (int trial = 0; trial < size.trials; ++trial) {
      permutation_randomize(p1, stream);
      p2 = p1;
      if (trial % 2 == 0) {
        permutation_randomize(p2, stream);
      } else {  // parents that agree on most positions
        for (int e = 0; e < 3 && n >= 2; ++e)
          std::swap(p2.map[kv_rand_below(stream, n)], p2.map[kv_rand_below(stream, n)]);
      }
      // One start draw per cycle of Q = p2 ∘ p1⁻¹ longer than 2.
      permutation q = permutation_calloc(n);
      right_division(q, p2, p1);
      uint64_t long_cycles = 0;
      std::vector<char> seen(n, 0);
      for (int32_t x = 0; x < n; ++x) {
        int32_t len = 0;
        for (int32_t y = x; !seen[y]; y = q.map[y], ++len) seen[y] = 1;
        long_cycles += len > 2;
      }
      const uint64_t before = kv_rand_draws(stream);
      tensor(child, p1, p2, *space, stream);
      ASSERT_EQ(kv_rand_draws(stream), before + long_cycles);
      ASSERT_TRUE(is_permutation(child)) << "n = " << n;
      const int32_t d = distance(p1, p2);
      ASSERT_EQ(distance(p1, child), d / 2) << "n = " << n << ", D = " << d;
      ASSERT_EQ(distance(child, p2), d - d / 2) << "n = " << n << ", D = " << d;
      std::vector<int32_t> changed;
      for (int32_t x = 0; x < n; ++x) {
        if (p1.map[x] == p2.map[x]) {
          ASSERT_EQ(child.map[x], p1.map[x]);
        }
        if (child.map[x] != p1.map[x]) changed.push_back(x);
      }
      ASSERT_EQ(space->changed, changed);
    }
  }
}

}  // namespace

// Parents that differ at few positions take a shortcut through the moved values only; it must
// give the child, the changed positions and the draws of the step-by-step crossover exactly.
TEST(Crossover, ShortcutForCloseParentsMatchesTheFullCrossover) {
  for (const int32_t n : {16, 17, 100, 1000, 9141}) {
    auto fast_space = tensor_aux_space_malloc(n), dense_space = tensor_aux_space_malloc(n);
    permutation p1 = permutation_calloc(n), fast = permutation_calloc(n),
                dense = permutation_calloc(n);
    kv_rng stream = kv_rng_seeded(static_cast<uint64_t>(n));
    for (int trial = 0; trial < 60; ++trial) {
      permutation_randomize(p1, stream);
      permutation p2 = p1;
      // A few random cycles among a few positions: from none up to about n / 6 moved.
      const int32_t moved =
          static_cast<int32_t>(kv_rand_below(stream, static_cast<uint32_t>(n / 6 + 1)));
      for (int32_t i = 0; i < moved; ++i) {
        std::swap(p2.map[kv_rand_below(stream, n)], p2.map[kv_rand_below(stream, n)]);
      }
      const uint64_t seed = 1000 + trial;
      stream = kv_rng_seeded(seed);
      tensor(fast, p1, p2, *fast_space, stream);
      const uint64_t fast_draws = kv_rand_draws(stream);
      const int32_t fast_next = kv_rand(stream);
      stream = kv_rng_seeded(seed);
      tensor_dense(dense, p1, p2, *dense_space, stream);
      const uint64_t dense_draws = kv_rand_draws(stream);
      ASSERT_EQ(fast.map, dense.map) << "n = " << n << ", trial " << trial;
      ASSERT_EQ(fast_space->changed, dense_space->changed) << "n = " << n;
      ASSERT_EQ(fast_draws, dense_draws) << "n = " << n;
      ASSERT_EQ(fast_next, kv_rand(stream)) << "n = " << n;
    }
  }
}
