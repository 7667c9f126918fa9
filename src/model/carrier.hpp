// The scoring context: edge measure, node-similarity weight and the node similarities (read by
// io/similarity_files), held as a dense matrix (one row of N2 floats per source vertex) or, for a
// sparse list and for BLAST hits, as a hash table of the listed pairs only.
// Built once on the main thread, read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/graph.hpp"

namespace kovra {

// The edge measure that is optimised.
enum class measure_kind { ec, ics, s3 };

// "EC", "ICS" or "S3": the name on the command line and in output file names.
const char* measure_name(measure_kind measure);

// Similarities of a sparse file: the listed pairs in an open-addressing hash table (linear
// probing, at most half full) keyed by (i << 32 | t), each slot holding its pair's value; any
// pair not listed is 0. Memory grows with the listed pairs (32 to 64 bytes each). Per-source
// sorted rows, a quarter of the memory, lose on the random lookups a move evaluator makes
// (bench/NOTES.md).
constexpr uint64_t kFreeSparseSlot = ~uint64_t{0};
struct sparse_slot {
  uint64_t key = kFreeSparseSlot;
  float value = 0.0f;
};
struct sparse_scores {
  std::vector<sparse_slot> slot;  // a power of two of them, at least twice `used`
  int32_t bits = 0;               // log2 of the slot count
  std::size_t used = 0;           // distinct listed pairs
};

inline uint64_t sparse_key(int32_t i, int32_t t) {
  return uint64_t{static_cast<uint32_t>(i)} << 32 | static_cast<uint32_t>(t);
}
inline std::size_t sparse_home(const sparse_scores& s, uint64_t key) {
  return slot_of(key, s.bits);
}

// What a similarity file held: for the messages on standard error and for the run record.
enum class similarity_kind { matrix, pairs, blast };
const char* similarity_kind_name(similarity_kind kind);  // "dense matrix", "pair list", ...
struct similarity_summary {
  similarity_kind kind = similarity_kind::matrix;
  long long lines = 0;     // lines of pairs read, skipped ones included (BLAST: the hits)
  long long pairs = 0;     // distinct pairs of a source and a target vertex that were stored
  long long repeated = 0;  // lines that gave a pair an earlier line gave
  int32_t covered = 0;     // source vertices with at least one stored pair
  double largest = 0.0;    // the largest value stored (BLAST: the bit scores' divisor)
  // The '|'-separated field of the ids ("sp|P38903|2A5D_YEAST") that names the networks'
  // proteins, counted from 1, with an id of the file that shows it; 0 when the whole id does.
  int source_field = 0, target_field = 0;
  std::string source_example, target_example;
};

// Which method scores: the composite graph (the reference), the distinct-pair counts, or the
// pair counts with children scored from their first parent (the default); tests compare the paths
// end to end.
enum class scoring_path { composite, pairs, incremental };

struct carrier {
  measure_kind measure = measure_kind::ec;
  scoring_path path = scoring_path::incremental;
  int32_t use_node_score = 0;      // 1 when a matrix file was given
  float alpha = 1.0f;              // weight of the edge measure; the node score gets 1 - alpha
  std::vector<float> node_matrix;  // N1 x N2, entry i * N2 + t; empty without a matrix file
  int32_t columns = 0;             // N2, the row length of node_matrix
  bool sparse = false;             // the similarities are in `scores`, node_matrix is empty
  sparse_scores scores;
  similarity_summary summary;  // of the file read; kind matrix and all 0 without one
};

// The similarity of source vertex i and target vertex t; only for a carrier with a matrix file.
inline float carrier_similarity(const carrier& c, int32_t i, int32_t t) {
  if (!c.sparse) {
    return c.node_matrix[static_cast<std::size_t>(i) * static_cast<std::size_t>(c.columns) +
                         static_cast<std::size_t>(t)];
  }
  const sparse_slot* slot = c.scores.slot.data();
  const std::size_t mask = c.scores.slot.size() - 1;
  const uint64_t key = sparse_key(i, t);
  // Two slots per step, decided without branching on which: at most half full, the pair or a
  // free slot is nearly always among the first two, and the one branch is then well predicted.
  // (A key never lies past a free slot, so a hit in the second slot is never behind one.)
  for (std::size_t at = sparse_home(c.scores, key);; at = (at + 2) & mask) {
    const sparse_slot& a = slot[at];
    const sparse_slot& b = slot[(at + 1) & mask];
    const float value = a.key == key ? a.value : (b.key == key ? b.value : 0.0f);
    if ((a.key == key) | (a.key == kFreeSparseSlot) | (b.key == key) | (b.key == kFreeSparseSlot)) {
      return value;
    }
  }
}

}  // namespace kovra
