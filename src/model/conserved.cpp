// The conserved edges of an alignment and the largest connected subgraph they make.
#include "model/conserved.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "base/utils.hpp"

namespace kovra {

// Whether the target network pairs a and b (its pair rows are sorted).
namespace {

// Row a lists partners on both sides of a, so swapping a and b gives the same answer; a must be a
// vertex number, since it indexes start.
bool target_pairs(const graph& g, int32_t a, int32_t b) {
  const auto first = g.pairs.other.begin() + g.pairs.start[a];
  const auto last = g.pairs.other.begin() + g.pairs.start[a + 1];
  return std::binary_search(first, last, b);
}

}  // namespace

bool conserved_edge(const graph& g2, std::span<const int32_t> image, const edge& e) {
  const int32_t x = image[e.u];
  const int32_t y = image[e.v];
  // The sign tests run first, as an unmapped endpoint's -1 would index before the row starts.
  return x >= 0 && y >= 0 && target_pairs(g2, x, y);
}

namespace {

// Halves the path while climbing: with parents 3->2->1->0, a call for 3 repoints 3 to 1, then
// returns 0.
int32_t find_root(std::vector<int32_t>& parent, int32_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

}  // namespace

conserved_component evaluate_lccs(const graph& g1, const graph& g2,
                                  std::span<const int32_t> image) {
  const int32_t n1 = g1.vertex_count;
  std::vector<int32_t> parent, vertices, edges;
  kv_resize(parent, static_cast<std::size_t>(n1), "conserved subgraph");
  std::iota(parent.begin(), parent.end(), 0);
  kv_assign(vertices, static_cast<std::size_t>(n1), int32_t{0}, "conserved subgraph");
  kv_assign(edges, static_cast<std::size_t>(n1), int32_t{0}, "conserved subgraph");
  std::vector<uint8_t> touched;  // the vertex has a conserved edge
  kv_assign(touched, static_cast<std::size_t>(n1), uint8_t{0}, "conserved subgraph");
  for (const edge& e : g1.edges) {
    if (!conserved_edge(g2, image, e)) continue;
    touched[e.u] = touched[e.v] = 1;
    const int32_t a = find_root(parent, e.u);
    const int32_t b = find_root(parent, e.v);
    if (a != b) parent[a] = b;
  }
  // Edges are counted only after every union, because a root found earlier may since have been
  // joined to another.
  for (const edge& e : g1.edges)
    if (conserved_edge(g2, image, e)) ++edges[find_root(parent, e.u)];
  // Vertices without a conserved edge are left out, so with none conserved the result stays 0 and
  // 0.
  for (int32_t v = 0; v < n1; ++v)
    if (touched[v]) ++vertices[find_root(parent, v)];
  conserved_component best;
  for (int32_t v = 0; v < n1; ++v) {
    // Entries that are not roots hold 0 and cannot win; 5 vertices with 6 edges beat 5 with 4, but
    // lose to 6 with 5.
    if (vertices[v] > best.vertices || (vertices[v] == best.vertices && edges[v] > best.edges))
      best = {vertices[v], edges[v]};
  }
  return best;
}

}  // namespace kovra
