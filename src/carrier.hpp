// The scoring context: edge measure, node-similarity weight and the dense node-similarity matrix
// (one row of N2 floats per source vertex), read from a plain or a CSV matrix file.
// Built once on the main thread, read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph.hpp"

namespace kovra {

// The edge measure that is optimised.
enum class measure_kind { ec, ics, s3 };

// "EC", "ICS" or "S3": the name on the command line and in output file names.
const char* measure_name(measure_kind measure);

struct carrier {
  measure_kind measure = measure_kind::ec;
  int32_t use_node_score = 0;      // 1 when a matrix file was given
  float alpha = 1.0f;              // weight of the edge measure; the node score gets 1 - alpha
  std::vector<float> node_matrix;  // N1 x N2, entry i * N2 + t; empty without a matrix file
};

// path may be null (no node similarity). sparse: pairs missing from a CSV file count as 0.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, measure_kind measure,
                                        float alpha, const char* path, bool sparse = false);
std::vector<float> matrix_read(const std::string& path, int32_t rows, int32_t cols);
std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2,
                                   bool sparse = false);

}  // namespace kovra
