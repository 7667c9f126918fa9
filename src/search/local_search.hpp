// Local search on one alignment: random moves (two positions of the permutation exchanged),
// each judged in O(deg) from the change of the conserved and induced counts and of the node sum,
// kept when the blended score rises and with probability exp(delta / T) when it falls.
// Requires networks without repeated pairs (GW self-loops {t,t} are fine).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/kovra.hpp"
#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/search_settings.hpp"

namespace kovra {

// The pairs of both networks for O(1) tests, built once per pair of networks and read by every
// thread. Target: an N2 x N2 bit matrix up to kLocalSearchMatrixVertices target vertices (128 KB,
// L2-resident), block tables up to kLocalSearchBlockVertices (about 16 bytes for every five
// neighbours, a small part of the matrix's N2 x N2 bits on a sparse network), a hash set of the
// pairs above. Source: an N1 x N1 bit matrix up to
// kLocalSearchSourceMatrixVertices (32 MB), so that a move can count the conserved pairs of a new
// image from the target side when the image has fewer neighbours than the source vertex.
inline constexpr int32_t kLocalSearchMatrixVertices = 1024;
inline constexpr int32_t kLocalSearchBlockVertices = 65534;  // the vertex numbers fit 16 bits
inline constexpr int32_t kLocalSearchSourceMatrixVertices = 16384;
struct local_search_pairs {
  std::size_t row_words = 0;    // words per row of target bits; 0 when there is no matrix
  std::vector<uint64_t> bits;   // bit t of row s set when {s, t} is a target pair
  // Block tables: per target vertex its neighbours in blocks of 8 slots (0xFFFF empty), each
  // neighbour in the block its hash picks; a test compares one block at once.
  std::vector<uint16_t> block_slots;
  std::vector<uint64_t> block_at;  // per target vertex: first block << 32 | number of blocks
  std::vector<uint64_t> pairs;  // hash set of keys (lo << 32 | hi), empty slots all ones
  int32_t pair_bits = 0;        // the hash set has 2^pair_bits slots
  // With the hash set, per target vertex 4 words with a bit for each neighbour (hashed), which
  // rule out most non-pairs before the set is read.
  std::vector<uint64_t> signature;
  std::vector<uint8_t> loop;    // 1 for a target vertex with a self-loop
  std::size_t source_row_words = 0;  // 0 when the source has no matrix
  std::vector<uint64_t> source_bits;
  std::vector<uint8_t> source_loop;  // 1 for a source vertex with a self-loop
};

// The bounds choose the target's test (the matrix up to matrix_vertices, the block tables up to
// block_vertices, else the hash set) and whether the source has a matrix; tests pass smaller
// bounds to choose each.
std::unique_ptr<local_search_pairs> local_search_pairs_build(
    const graph& domain, const graph& range, int32_t matrix_vertices = kLocalSearchMatrixVertices,
    int32_t block_vertices = kLocalSearchBlockVertices,
    int32_t source_matrix_vertices = kLocalSearchSourceMatrixVertices);

// One thread's scratch space for one pair of networks.
struct local_search_space {
  const local_search_pairs* pairs = nullptr;  // not owned
  std::vector<int32_t> inverse;               // position of each target vertex in perm.map
  std::vector<int32_t> saved;                 // the map at the start of a hill-climbing batch
  std::vector<int32_t> conserved_at;          // per source vertex, conserved pairs at it
  std::vector<int32_t> image_neighbours;      // per target vertex, images among its neighbours
  std::vector<uint8_t> hits;                  // pair tests of a move, twice the largest degree
  const stop_token* stop = nullptr;           // ends a batch early once due; null for never
};

std::unique_ptr<local_search_space> local_search_space_malloc(const local_search_pairs& pairs,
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
// score unchanged (hill climbing that keeps equal moves climbs clearly higher than one that keeps
// only rises: bench/NOTES.md). temperature <= 0 is hill climbing (with a node matrix the batch is then
// undone if rounding of the node sum made the final score lower than the first). Afterwards
// every field of a is what alignment_compute gives for its permutation. The batch ends early,
// within a few thousand moves, once s.stop is due; the tally counts the
// moves taken.
// Draws from rng: one draw per move, and one more for its acceptance
// when temperature > 0, drawn before the move is counted: a move that the draw would refuse
// even at the most its counts could give is refused in O(1); moves = 0 changes and draws
// nothing. Besides the moves a batch costs
// O(N2 + E1 + the target degrees of the images) to set up (about one full scoring), so batches
// of fewer than a few thousand moves pay mostly for that.
// guided (0..1) is the share of guided moves: position i as above, then j the position of a
// target neighbour (drawn uniformly) of the image of a source neighbour of i (drawn uniformly),
// so that i's new image is next to the image of a neighbour; i without neighbours, and a draw
// that lands on i itself or on a self-loop, keep the uniform j. With guided > 0 every move makes
// one more 64-bit draw, which decides it and picks the two neighbours.
local_search_tally alignment_local_search(alignment& a, const carrier& c, local_search_space& s,
                                          int64_t moves, double temperature, kv_rng& rng,
                                          double guided = 0.0);


// An exponential cooling from start to end.
struct local_search_schedule {
  double start = 0.0;
  double end = 0.0;
};

// The temperature after the share done (0..1) of the run.
double local_search_temperature(const local_search_schedule& k, double done);

// Probes that tell the calibration where to start cooling: probe j is a batch of moves at
// temperature local_search_probe_temperature(j) = 4^-j from a copy of the alignment to
// calibrate, each from its own stream. They are independent of one another, so they can run
// side by side; moves / local_search_settings::calibration_probes each is enough.
double local_search_probe_temperature(int32_t j);

// Works out a schedule for the pair of networks and measure of a, once at the start of a run:
// start where tuning.start_acceptance (half) of the worsening moves are kept
// (local_search_acceptance_temperature with moves per stage, 10 * N2 of them costing a small
// part of a run: bench/NOTES.md), end tuning.cooling_ratio (20) times colder, cooling
// exponentially in the share done (of the run, or of each of the search's rounds).
// The start share and end ratio were chosen from coolings of one alignment at a wall-clock
// budget and checked in whole searches (bench/NOTES.md); the same numbers serve every pair, as
// the temperatures follow from the measured acceptance.
// guided: the share of guided moves of the search the schedule is for; the calibration draws
// the same mix (calibrated from uniform moves, the guided search starts too hot).
// probes: the tallies of the probes (tuning.calibration_probes of them, or none to cool from
// T = 1); the cooling then starts 16 times hotter than the first probe that keeps fewer than
// half.
local_search_schedule local_search_calibrate(const alignment& a, const carrier& c,
                                             local_search_space& s, int64_t moves, kv_rng& rng,
                                             double guided = 0.0,
                                             std::span<const local_search_tally> probes = {},
                                             const local_search_settings& tuning = {});

}  // namespace kovra
