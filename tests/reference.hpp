// Simple serial references of pieces the search runs in a faster form, for the tests to compare
// against; nothing outside the tests calls them.
#pragma once

#include <cstdint>

#include "model/permutation.hpp"
#include "search/genetic.hpp"

namespace kvtest {

// One spin of the wheel over members 0..count-1 (weights score + 1, total fitness_sum + count)
// by a linear scan of the weights: what roulette_spin's bisection must agree with.
inline int32_t roulette(const kovra::population& p, int32_t count, float fitness_sum,
                        kovra::kv_rng& rng) {
  const int32_t r = kovra::kv_rand(rng);
  const double wheel = static_cast<double>(fitness_sum) + static_cast<double>(count);
  const double threshold = wheel * (static_cast<double>(r) / 32767.0);
  double cumulative = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    cumulative += static_cast<double>(p.alignments[i]->score) + 1.0;
    if (cumulative > threshold) return i;
  }
  return count - 1;
}

// The second parent as roulette_spin_second_parent draws it, spinning with the linear scan.
inline int32_t roulette_second_parent(const kovra::population& p, int32_t first,
                                      float fitness_sum, kovra::kv_rng& rng) {
  const int32_t count = p.population_size;
  if (count == 1) return first;
  for (int attempt = 0; attempt < kovra::kSecondParentDraws; ++attempt) {
    const int32_t second = roulette(p, count, fitness_sum, rng);
    if (second != first) return second;
  }
  int32_t second =
      static_cast<int32_t>(kovra::kv_rand_below(rng, static_cast<uint32_t>(count - 1)));
  if (second >= first) ++second;
  return second;
}

}  // namespace kvtest
