// Networks: vertices with names and dense 0-based numbers, undirected edges, lookups by name,
// and the builder every reader (io/network_files, io/formats) feeds.
// A graph is filled by one reader, finished by graph_finish, and read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utils.hpp"

namespace kovra {

struct vertex {
  std::string name;
  int32_t number = 0;  // index in vertices_by_number
};

struct edge {
  int32_t u = 0;
  int32_t v = 0;
};

// The distinct unordered pairs of a graph, as symmetric compressed rows: row t lists every w
// paired with t (ascending, each once; a self-loop {t,t} once in row t). Built once by
// graph_finish, after it has merged repeated pairs; scoring uses it instead of the edge list.
struct pair_index {
  std::vector<int32_t> start;  // vertex_count + 1 row offsets
  std::vector<int32_t> other;  // neighbour in the row, ascending within a row
  // Each distinct pair once, as (lo <= hi), in increasing (hi, lo) order.
  std::vector<int32_t> pair_lo, pair_hi;
  int32_t distinct = 0;  // number of distinct pairs
};

struct graph {
  std::vector<int32_t> vertices_by_name;   // vertex numbers, greatest name first once finished
  std::vector<vertex> vertices_by_number;  // owns the vertices; entry i has number i
  int32_t vertex_count = 0;
  std::vector<edge> edges;  // distinct pairs, greatest (u, v) first once finished
  int32_t edge_count = 0;
  int32_t repeated_edges = 0;  // distinct pairs the input listed more than once (merged)
  pair_index pairs;
};

int edge_cmp(const edge& a, const edge& b);        // 1, 0 or -1

graph graph_malloc();
std::unique_ptr<graph> graph_new();  // an empty graph; throws when it cannot be allocated
int32_t graph_find_vertex_number(const graph& g, std::string_view name);  // -1 when absent
const std::string& graph_find_vertex_name(const graph& g, int32_t number);

// A slot keeps the name's first 16 bytes and its length, which settle most lookups without
// touching the vertex records.
struct graph_name_slot {
  uint64_t head[2] = {0, 0};  // first 16 bytes of the name, little-endian, zero-padded
  uint32_t size = 0;          // length of the name
  int32_t number = -1;        // -1 when the slot is free
};
// Hashed lookups by name over a finished graph; each answers exactly as graph_find_vertex_number
// (built from it, so a name two GW vertices share gives the same vertex).
struct graph_name_table {
  std::vector<graph_name_slot> slot;
};
graph_name_table graph_name_table_build(const graph& g);
int32_t graph_name_table_find(const graph_name_table& t, const graph& g, std::string_view name);

// Incremental building. graph_add_vertex appends a vertex (no check for its name);
// graph_add_edge drops a self-loop and stores (smaller, larger) otherwise.
int32_t graph_add_vertex(graph& g, std::string_view name);
void graph_add_edge(graph& g, int32_t a, int32_t b);
// Ends any building: merges repeated pairs (either orientation) into one edge, keeping the first
// listed, sets the counts from the arrays, sorts vertices and edges, builds pairs.
void graph_finish(graph& g);

// Building from edges given by their endpoints' names, as every reader but GW's does: a name met
// again is the same vertex, vertices are numbered in the order their names first occur, and
// graph_builder_finish ends with graph_finish.
// Pairs listed again are merged while reading whenever a long edge array fills, so the memory
// follows the distinct pairs whatever a file repeats; reading that would take more than
// memory_limit bytes throws an error naming the file.
struct edge_batch;
struct graph_builder {
  // path names the file in messages; the limit is the memory available when reading starts.
  explicit graph_builder(graph& target, const std::string& path = {});
  ~graph_builder();
  graph& g;
  std::unique_ptr<edge_batch> batch;
  std::string path;
  double memory_limit = 0.0;  // bytes; 0: none
  std::string memory_limit_name;
};
void graph_builder_add(graph_builder& b, std::string_view source, std::string_view target);
void graph_builder_finish(graph_builder& b);
// Building by vertex, as GW files list them: the number of the vertex with this name, added
// (numbered next) when it is new; and an edge between two vertex numbers as given (orientation
// kept, a self-loop too: graph_finish merges and indexes them). Pairs repeated are merged as
// above.
int32_t graph_builder_vertex(graph_builder& b, std::string_view name);
void graph_builder_edge(graph_builder& b, int32_t u, int32_t v);

// The key of the unordered pair {a, b} in the hash sets of pairs: (smaller << 32 | larger).
inline uint64_t pair_key(int32_t a, int32_t b) {
  const uint32_t lo = static_cast<uint32_t>(a < b ? a : b);
  const uint32_t hi = static_cast<uint32_t>(a < b ? b : a);
  return (uint64_t{lo} << 32) | hi;
}

}  // namespace kovra
