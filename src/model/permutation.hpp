// Permutations of 0..n-1 (the genome of the search), the per-thread random generator, and the
// cycle-halving crossover. a ∘ b applies b first: (a ∘ b).map[i] = a.map[b.map[i]].
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kovra {

// ---- Random numbers: one generator state per thread. ----

// Resets the calling thread's generator (and drops any scripted draws).
void kv_srand(uint64_t seed);
// Next draw in 0..32767 from the calling thread's generator.
int32_t kv_rand();
// A draw exactly uniform in 0..k-1 (k >= 1); may consume several raw draws.
uint32_t kv_rand_below(uint32_t k);
// Next raw 64-bit draw (one draw, for loops that split it themselves; a scripted value is
// returned as it is).
uint64_t kv_rand64();
// Test hook: the next draws of the calling thread return these values in order (kv_rand returns
// the value itself, kv_rand_below(k) returns value mod k); then normal draws resume.
void kv_rand_script(std::vector<uint32_t> values);
// Number of draws made on the calling thread since its last kv_srand (tests use it).
uint64_t kv_rand_draws();
// The calling thread's generator as it stands (scripted draws aside). Lets a thread draw from
// keyed streams and then resume the stream it was drawing from.
struct kv_rand_state {
  uint64_t s[4];
  uint64_t draws;
};
kv_rand_state kv_rand_save();
void kv_rand_resume(const kv_rand_state& state);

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

// A raw draw from a saved state, for hot loops: they take kv_rand_save(), draw from the copy
// and hand it back with kv_rand_resume(), the same draws as kv_rand64() makes (scripted draws
// aside, which such loops do not see).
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
void permutation_randomize(permutation& p);  // Fisher-Yates shuffle in place (n-1 draws)
void knuth_shuffle(permutation& p);          // the same shuffle, draw for draw
int32_t evaluate(const permutation& p, int32_t i);
// Each returns 0, or prints "Mismatch in degree" and returns 1 leaving result untouched.
int inverse(permutation& result, const permutation& p);
int product(permutation& result, const permutation& a, const permutation& b);         // a ∘ b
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

// Returns 0, or 1 on a size mismatch ("Mismatch in degree"). Uses no scratch beyond c when
// marks is empty (it then allocates its own marks).
int cycle_decomposition(cycle_representation& c, const permutation& p,
                        std::vector<uint8_t>* marks = nullptr);
int half_cycle(permutation& h, const cycle_representation& c, int32_t r);
// child = H ∘ parent1; each cycle of Q longer than 2 draws its start from the calling thread's
// generator. Also records in space.changed the positions (in increasing order) where child
// differs from parent1.
void tensor(permutation& child, const permutation& parent1, const permutation& parent2,
            tensor_aux_space& space);
// The same crossover step by step over all n positions (quotient, decomposition, half, product);
// tensor takes a shortcut with the same result when the parents differ at few positions.
void tensor_dense(permutation& child, const permutation& parent1, const permutation& parent2,
                  tensor_aux_space& space);

}  // namespace kovra
