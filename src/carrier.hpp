// The scoring context: edge measure, node-similarity weight and the node similarities, read from a
// plain or a CSV matrix file: a dense matrix (one row of N2 floats per source vertex) or, for a
// sparse CSV file, rows of the listed pairs only.
// Built once on the main thread, read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph.hpp"

namespace kovra {

// Similarities of a sparse file: row i lists the target vertices listed for source vertex i,
// ascending, with their values; any pair not listed is 0. Memory grows with the listed pairs.
struct sparse_entry {
  int32_t target = 0;
  float value = 0.0f;
};
struct sparse_rows {
  std::vector<int32_t> start;        // N1 + 1 offsets into entry
  std::vector<sparse_entry> entry;   // the rows one after another
};

struct carrier {
  int32_t measure = 0;             // 0 = EC, 1 = ICS, 2 = S3
  int32_t use_node_score = 0;      // 1 when a matrix file was given
  float alpha = 1.0f;              // weight of the edge measure; the node score gets 1 - alpha
  std::vector<float> node_matrix;  // N1 x N2, entry i * N2 + t; empty without a matrix file
  int32_t columns = 0;             // N2, the row length of node_matrix
  bool sparse = false;             // the similarities are in rows, node_matrix is empty
  sparse_rows rows;
};

// The similarity of source vertex i and target vertex t; only for a carrier with a matrix file.
// Rows are searched without branches on the data: a few hits per row cost about one dense read.
inline float carrier_similarity(const carrier& c, int32_t i, int32_t t) {
  if (!c.sparse) {
    return c.node_matrix[static_cast<std::size_t>(i) * static_cast<std::size_t>(c.columns) +
                         static_cast<std::size_t>(t)];
  }
  const int32_t* start = c.rows.start.data();
  const sparse_entry* first = c.rows.entry.data() + start[i];
  std::size_t n = static_cast<std::size_t>(start[i + 1] - start[i]);
  if (n == 0) return 0.0f;
  while (n > 1) {
    const std::size_t half = n / 2;
    first = first[half].target <= t ? first + half : first;
    n -= half;
  }
  return first->target == t ? first->value : 0.0f;
}

// path may be null (no node similarity). sparse: a CSV file lists only some pairs (the others
// count as 0), is stored as rows, and its lines naming no vertex of the networks are skipped.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, int32_t measure,
                                        float alpha, const char* path, bool sparse = false);
std::vector<float> matrix_read(const std::string& path, int32_t rows, int32_t cols);
// sparse: the same reading rules as sparse_read_csv, with the unlisted pairs stored as 0.
std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2,
                                   bool sparse = false);
// A pair listed more than once takes its last value; blank lines and lines whose source name is
// no vertex of g1 or whose target name is no vertex of g2 are skipped, and when any such named
// line was, standard error gets "Skipped %d lines of %s that name no vertex of the networks.".
sparse_rows sparse_read_csv(const std::string& path, const graph& g1, const graph& g2);

}  // namespace kovra
