// Local search on one alignment: random moves (two positions of the permutation exchanged),
// each judged in O(deg) from the change of the conserved and induced counts and of the node sum,
// kept when the blended score rises and with probability exp(delta / T) when it falls.
// Requires networks without repeated pairs (GW self-loops {t,t} are fine).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "alignment.hpp"
#include "carrier.hpp"
#include "graph.hpp"

namespace kovra {

// The target's pairs for an O(1) test, built once per target and read by every thread: an
// N2 x N2 bit matrix up to kLocalSearchMatrixVertices target vertices (32 MB), a hash set of
// the pairs above.
inline constexpr int32_t kLocalSearchMatrixVertices = 16384;
struct local_search_target {
  int32_t vertex_count = 0;
  std::size_t row_words = 0;    // words per row of bits; 0 when the hash set is used
  std::vector<uint64_t> bits;   // bit t of row s set when {s, t} is a target pair
  std::vector<uint64_t> pairs;  // hash set of keys (lo << 32 | hi), empty slots all ones
  int32_t pair_bits = 0;        // the hash set has 2^pair_bits slots
  std::vector<uint8_t> loop;    // 1 for a target vertex with a self-loop
  // Per target vertex 4 words with a bit for each neighbour (hashed): made for the hash set and
  // for matrices that do not fit in L2.
  std::vector<uint64_t> signature;
};

// matrix_vertices: the largest target that gets the bit matrix (tests pass 0 for the hash set).
std::unique_ptr<local_search_target> local_search_target_build(
    const graph& range, int32_t matrix_vertices = kLocalSearchMatrixVertices);

// One thread's scratch space for one pair of networks.
struct local_search_space {
  const local_search_target* target = nullptr;  // not owned
  std::vector<int32_t> inverse;                 // position of each target vertex in perm.map
  std::vector<int32_t> saved;                   // the map at the start of a hill-climbing batch
  std::vector<int32_t> conserved_at;            // per source vertex, conserved pairs at it
  std::vector<int32_t> image_neighbours;        // per target vertex, images among its neighbours
};

std::unique_ptr<local_search_space> local_search_space_malloc(const local_search_target& target,
                                                              const graph& domain,
                                                              const graph& range);

// What a batch of moves did (the calibration reads it).
struct local_search_tally {
  int64_t moves = 0;
  int64_t accepted = 0;
  int64_t worsening = 0;           // moves that would lower the score
  int64_t worsening_accepted = 0;  // of those, kept
};

// Takes up to moves random moves on the scored alignment a (a.computed == 1): position i < N1
// uniformly, then any other position j uniformly; the exchange is kept when it raises the
// score, with probability exp(delta / temperature) when it lowers it, and when it leaves the
// score unchanged. temperature <= 0 is hill climbing (with a node matrix the batch is then
// undone if rounding of the node sum made the final score lower than the first). Afterwards
// every field of a is what alignment_compute gives for its permutation.
// Draws from the calling thread's generator: one draw per move (two for a worsening move when
// temperature > 0); moves = 0 changes and draws nothing.
local_search_tally alignment_local_search(alignment& a, const carrier& c, local_search_space& s,
                                          int64_t moves, double temperature);

// An exponential cooling from start to end.
struct local_search_schedule {
  double start = 0.0;
  double end = 0.0;
};

// The temperature after the share done (0..1) of the run.
double local_search_temperature(const local_search_schedule& k, double done);

// The temperature at which about the share acceptance of the worsening moves is kept, found by
// cooling a copy of a by halves from T = 1 with moves moves per stage (a is left as it is; draws
// from the calling thread's generator).
double local_search_acceptance_temperature(const alignment& a, const carrier& c,
                                           local_search_space& s, int64_t moves,
                                           double acceptance);

// Works out a schedule for the pair of networks and measure of a, once at the start of a run:
// start where half of the worsening moves are kept, end 20 times colder.
local_search_schedule local_search_calibrate(const alignment& a, const carrier& c,
                                             local_search_space& s, int64_t moves);

}  // namespace kovra
