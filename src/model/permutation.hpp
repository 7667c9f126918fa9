// Permutations of 0..n-1 (the genome of the search), the random streams, and the
// cycle-halving crossover. a ∘ b applies b first: (a ∘ b).map[i] = a.map[b.map[i]].
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/kovra.hpp"

namespace kovra {

// ---- Random numbers: one generator per stream, owned by the caller that keys it and passed to
// every draw, so no draw depends on which thread makes it. ----

// The generator's four words (xoshiro256**) and its draws since seeding: plain data, which hot
// loops copy into a local and hand back.
struct kv_rand_state {
  uint64_t s[4];
  uint64_t draws;
};

// A stream that never seeded starts from this seed.
inline constexpr uint64_t kv_default_seed = 0x6b6f767261ull;

// The state seeded through splitmix64 (a bijection of its counter, so the four words are never
// all zero).
constexpr kv_rand_state kv_rand_seeded(uint64_t seed) {
  kv_rand_state g{};
  uint64_t x = seed;
  for (uint64_t& word : g.s) word = kv_mix64(x += 0x9e3779b97f4a7c15ull);
  return g;
}

// One random stream. The script is a test hook (the tests set it): while values are left, each
// draw returns the next one (kv_rand the value itself, kv_rand_below(k) the value mod k,
// kv_rand64 the value); then normal draws resume. Loops that draw from a copy of the state do not
// see it.
struct kv_rng {
  kv_rand_state state = kv_rand_seeded(kv_default_seed);
  std::vector<uint32_t> script;
  std::size_t scripted_left = 0;
};

kv_rng kv_rng_seeded(uint64_t seed);
// Next draw in 0..32767.
int32_t kv_rand(kv_rng& g);
// A draw exactly uniform in 0..k-1 (k >= 1); may consume several raw draws.
uint32_t kv_rand_below(kv_rng& g, uint32_t k);
// Next raw 64-bit draw (one draw, for loops that split it themselves).
uint64_t kv_rand64(kv_rng& g);

// The generator's step (xoshiro256**) on its four words.
inline uint64_t kv_rand_step(uint64_t* s) {
  const auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  const uint64_t result = rotl(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

// A raw draw from a copy of a stream's state, for hot loops: they copy g.state, draw from the
// copy and write it back, the same draws as kv_rand64(g) makes (scripted draws aside).
inline uint64_t kv_rand64(kv_rand_state& g) {
  ++g.draws;
  return kv_rand_step(g.s);
}

// ---- Permutations ----

struct permutation {
  std::vector<int32_t> map;  // map[i] is the image of i; holds each of 0..size-1 once
  int32_t size = 0;
};

permutation permutation_calloc(int32_t n);   // the identity of size n
void permutation_randomize(permutation& p, kv_rng& rng);  // Fisher-Yates shuffle (n-1 draws)
void knuth_shuffle(permutation& p, kv_rng& rng);          // the same shuffle, draw for draw
int32_t evaluate(const permutation& p, int32_t i);
// Each returns 0, or 1 on a size mismatch, leaving result untouched.
int inverse(permutation& result, const permutation& p);
int right_division(permutation& result, const permutation& a, const permutation& b);  // a ∘ b⁻¹
int32_t mod(int32_t a, int32_t b);  // non-negative remainder for b != 0

// ---- Crossover ----

struct cycle_representation {
  std::vector<int32_t> cycles;  // cycles one after another, decreasing smallest elements
  int32_t size = 0;
};

cycle_representation cycle_representation_calloc(int32_t n);

// One thread's crossover scratch space, made for one size n.
struct tensor_aux_space {
  permutation quotient;                // Q = parent2 ∘ parent1⁻¹
  cycle_representation decomposition;  // the cycles of Q
  permutation half;                    // H, about half of every cycle of Q
  std::vector<uint8_t> marks;          // visited marks of cycle_decomposition
  std::vector<int32_t> changed;        // positions where the last child differs from parent 1
};

std::unique_ptr<tensor_aux_space> tensor_aux_space_malloc(int32_t n);

// Returns 0, or 1 on a size mismatch. Uses no scratch beyond c when
// marks is empty (it then allocates its own marks).
int cycle_decomposition(cycle_representation& c, const permutation& p,
                        std::vector<uint8_t>* marks = nullptr);
// child = H ∘ parent1; each cycle of Q longer than 2 draws its start from rng. Also records in
// space.changed the positions (in increasing order) where child differs from parent1.
void tensor(permutation& child, const permutation& parent1, const permutation& parent2,
            tensor_aux_space& space, kv_rng& rng);
// The same crossover step by step over all n positions (quotient, decomposition, half, product);
// tensor takes a shortcut with the same result when the parents differ at few positions.
void tensor_dense(permutation& child, const permutation& parent1, const permutation& parent2,
                  tensor_aux_space& space, kv_rng& rng);

}  // namespace kovra
