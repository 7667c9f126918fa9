// Alignments (an injective mapping of the source network into the target network, stored as a
// permutation of the target's vertex numbers whose first N1 entries are the images), scoring
// (EC, ICS, S3 and node similarity) and the merge of two alignments. Their files are read and
// written by io/alignment_files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/kovra.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"

namespace kovra {

// The parts from which conserved, union and induced follow, counted over distinct pairs
// (pair_index). Kept per alignment so that a child can be scored from its first parent's.
//   conserved = source_hits
//   union     = target_induced + source distinct pairs - source_hits
struct edge_counts {
  int32_t target_induced = 0;  // distinct target pairs with both endpoints images
  int32_t source_hits = 0;     // distinct source pairs whose image is a target pair
};

struct alignment {
  const graph* domain = nullptr;  // source network, not owned
  const graph* range = nullptr;   // target network, not owned
  permutation perm;               // perm.map[i] for i < N1 is the image of source vertex i
  int32_t conserved_edges = -1;
  int32_t induced_edges = -1;
  int32_t union_edges = 0;
  float score = -1.0f;
  float edge_score = 0.0f;
  float node_score = 0.0f;
  int computed = 0;              // 1 when the fields above describe perm
  edge_counts counts;            // valid when computed and counts_valid
  std::vector<uint64_t> images;  // bit t set when target vertex t is an image; valid when computed
  bool counts_valid = false;     // counts were made by the pair method (not the composite path)
};

// Throws "alignment_malloc: Size of domain is larger than size of range" when the source network
// has more vertices than the target; never null.
std::unique_ptr<alignment> alignment_calloc(const graph& domain, const graph& range);
void alignment_randomize(alignment& a, kv_rng& rng);
// A mapping of some of the source vertices: image[i] is the target vertex of source vertex i, -1
// when i is unmapped; no target vertex is the image of two source vertices.
struct partial_alignment {
  std::vector<int32_t> image;  // N1 entries
  int32_t mapped = 0;          // source vertices with an image
};

double alignment_node_correctness(const alignment& a);

// Crosses the permutations of two alignments into child's (tensor); its score fields are left as
// they were, for the caller to rescore.
void alignment_tensor(alignment& child, const alignment& parent1, const alignment& parent2,
                      tensor_aux_space& space, kv_rng& rng);

// One thread's scoring scratch space, sized for one pair of networks.
struct compute_aux_space {
  // composite graph (reference method)
  std::vector<int32_t> multiplicity, row_start, neighbor, lower, upper, row_size, last_seen,
      occupancy;
  // fast and incremental methods
  std::vector<uint8_t> mark;  // per target vertex, all 0 between calls
  std::vector<int32_t> touched;
  std::vector<uint8_t> occupied;  // per target vertex, 1 for an image (rebuilt by each call)
  // Built from range.pairs when the space is made: the target's distinct pairs as a hash set,
  // and per target vertex a 64-bit signature of its neighbours that rules most non-pairs out
  // before the hash set is read.
  std::vector<uint64_t> target_pairs;
  int32_t target_pair_bits = 0;
  std::vector<uint64_t> target_signature;
};

std::unique_ptr<compute_aux_space> compute_aux_space_malloc(const graph& domain,
                                                            const graph& range);

// Builds the composite graph of a in space; returns space.row_start.
const std::vector<int32_t>& alignment_composite_graph(const alignment& a, compute_aux_space& space);

struct composite_counts {
  int32_t conserved = 0;
  int32_t union_ = 0;
  int32_t induced = 0;
};
// Reference counts through the composite graph.
composite_counts alignment_composite_counts(const alignment& a, compute_aux_space& space);

// Scores a (all score fields, counts, images, computed = 1). Allocates nothing.
alignment& alignment_compute(alignment& a, const carrier& c, compute_aux_space& space);
// Sets every field alignment_compute sets, on c's scoring path, taking the pair counts
// from k (the caller's counts for a.perm, which it has kept up to date) instead of counting:
// only the images and the node sum are worked out, in O(N1 + N2 / 64).
alignment& alignment_compute_from_counts(alignment& a, const carrier& c, const edge_counts& k);
// Scores child, which differs from the scored parent1 only at the given positions (increasing),
// from parent1's counts; falls back to alignment_compute when alignment_incremental_pays says no
// (or parent1 is unscored, or was scored on the composite path).
// Gives exactly the fields alignment_compute gives.
alignment& alignment_compute_from_parent(alignment& child, const alignment& parent1,
                                         std::span<const int32_t> changed, const carrier& c,
                                         compute_aux_space& space);

// The choice alignment_compute_from_parent makes: true when visiting the pairs at the changed
// positions is expected to cost less than scoring child in full.
bool alignment_incremental_pays(const alignment& child, const alignment& parent1,
                                std::span<const int32_t> changed);

// Scratch space of alignment_merge, sized for one pair of networks.
struct merge_space {
  std::unique_ptr<alignment> trial;
  std::vector<int32_t> part;     // per source vertex, its part, or -1 when a and b agree on it
  std::vector<int32_t> members;  // the source vertices grouped by part
  std::vector<int32_t> start;    // part k is members[start[k]] .. members[start[k + 1] - 1]
  std::vector<int32_t> order;    // the parts, largest first
  std::vector<int32_t> inverse;  // per target vertex, its position in trial
  std::vector<int32_t> changed;  // the exchanges of a trial, in order
  std::vector<int32_t> sorted;   // the positions they changed, increasing
  std::vector<int32_t> ball;     // a member of a part with its neighbours in the part
  const stop_token* stop = nullptr;  // ends the merge before the next part once due
};
std::unique_ptr<merge_space> merge_space_malloc(const graph& domain, const graph& range);

// Recombines two alignments of the same networks: the source vertices that a and b map
// differently fall into parts, connected through the pairs of the source network; a takes over
// b's images of one part at a time (every vertex of the part moves to its image in b, the
// vertices holding those images take the part's old ones) when that raises a's score; of a part
// that does not raise it, each member still mapped differently is tried with its neighbours in
// the part that are. Largest parts first, passes repeated while anything is taken (at most
// kMergePasses). Two good alignments
// are often right in different places, and a part can only be judged as a whole. a must be
// scored and stays scored (exactly what alignment_compute gives); returns the parts taken.
// Ends before the next part once s.stop is due.
inline constexpr int kMergePasses = 8;
int32_t alignment_merge(alignment& a, const alignment& b, const carrier& c, merge_space& s,
                        compute_aux_space& space);

}  // namespace kovra
