// The conserved edges of an alignment and their largest connected subgraph: a measure of the
// run's statistics and of the evaluation alike.
#pragma once

#include <cstdint>
#include <span>

#include "model/graph.hpp"

namespace kovra {

// The largest connected subgraph of the conserved edges (source edges whose image is a target
// edge), by vertices, then by edges.
struct conserved_component {
  int32_t vertices = 0;
  int32_t edges = 0;
};

// Whether source edge e is conserved by image (image[i] is -1 where i is unmapped).
bool conserved_edge(const graph& g2, std::span<const int32_t> image, const edge& e);
conserved_component evaluate_lccs(const graph& g1, const graph& g2, std::span<const int32_t> image);

}  // namespace kovra
