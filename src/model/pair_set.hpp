// The distinct pairs of a network as a hash set of pair keys (pair_key), for scoring and moves
// that test many pairs which are mostly not there. Open addressing with linear probing, at most
// half full, so a lookup touches one or two slots; empty slots are all ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/kovra.hpp"
#include "base/utils.hpp"
#include "model/graph.hpp"

namespace kovra {

inline constexpr uint64_t kEmptyPairSlot = ~uint64_t{0};

// Fills slots (2^bits of them, bits returned) with the key of every distinct pair of p. what
// names the set in an allocation failure.
inline int32_t pair_set_build(std::vector<uint64_t>& slots, const pair_index& p, const char* what) {
  int32_t bits = 1;
  while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(p.distinct) + 2) ++bits;
  kv_assign(slots, std::size_t{1} << bits, kEmptyPairSlot, what);
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  for (int32_t k = 0; k < p.distinct; ++k) {
    const uint64_t key = pair_key(p.pair_lo[k], p.pair_hi[k]);
    std::size_t at = slot_of(key, bits);
    while (slots[at] != kEmptyPairSlot) at = (at + 1) & mask;
    slots[at] = key;
  }
  return bits;
}

}  // namespace kovra
