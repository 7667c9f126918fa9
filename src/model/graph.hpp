// Networks: vertices with names and dense 0-based numbers, undirected edges, lookups by name,
// the builder every reader feeds, and the readers of the GW (LEDA), SIF and edge-list formats.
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

// The distinct unordered pairs of a graph with their multiplicities, as symmetric compressed rows:
// row t lists every w paired with t (ascending, each once; a self-loop {t,t} once in row t).
// Built once by graph_finish; scoring uses it instead of the edge list. graph_finish merges
// repeated pairs first, so every multiplicity is 1.
struct pair_index {
  std::vector<int32_t> start;         // vertex_count + 1 row offsets
  std::vector<int32_t> other;         // neighbour in the row, ascending within a row
  std::vector<int32_t> multiplicity;  // how often the pair is listed in edges
  // Each distinct pair once, as (lo <= hi), in increasing (hi, lo) order, with its multiplicity.
  std::vector<int32_t> pair_lo, pair_hi, pair_mult;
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

int vertex_cmp(const vertex& a, const vertex& b);  // names as unsigned bytes: <0, 0, >0
int edge_cmp(const edge& a, const edge& b);        // 1, 0 or -1

graph graph_malloc();
void graph_sort_vertices(graph& g);  // stable, decreasing name order
void graph_sort_edges(graph& g);     // stable, decreasing (u, v) order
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
// memory_limit bytes ends the run, naming the file.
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

// The first words of every network error: GW files, and every other format.
inline constexpr const char* kNetworkFormatError = "File format error in network file";
inline constexpr const char* kNetworkReadError = "Error reading network file";
// Ends the run over a network file that could not be read: "<lead>: <path>", and the reason the
// reader gives (damaged gzip data, a system error) in parentheses.
[[noreturn]] void network_file_error(const char* lead, const text_reader& r);
// Ends the run over one line of a network file, the same way for every format:
// "<lead>: <path>:<line number>: expected <expected>, found "<line>"", the line without its line
// end, tabs and control bytes escaped, cut to 80 bytes ("..." then); "found the end of the file"
// without a line.
// A line or a name as the messages show it: tabs and control bytes escaped, cut to 80 bytes
// ("..." then), so that a file without line ends cannot flood the terminal.
std::string shown_text(std::string_view text);
[[noreturn]] void network_line_error(const char* lead, const std::string& path,
                                     long long line_number, std::optional<std::string_view> line,
                                     const std::string& expected);
// The next field of a network line from `at`; false when none is left. With `tabs`, the text up
// to the next tab without the white space around it (so a field may be empty, and names may hold
// spaces); otherwise the next run of non-white-space bytes.
bool network_next_field(std::string_view line, std::size_t& at, bool tabs, std::string_view& field);

// Reads a network file in the format its name gives (".gw", ".sif", anything else an edge list;
// a trailing ".gz" is decompressed and ignored for the choice), prints
// "Graph %s read. %d vertices, %d edges.\n" (distinct edges) on `report` and, when the file
// repeated pairs, "Network file %s lists %d edges more than once; each is counted once." on
// standard error. Every failure ends the run, naming the file and, where there is one, the line.
std::unique_ptr<graph> graph_read(const std::string& path, std::FILE* report = stdout);
std::unique_ptr<graph> graph_new();  // an empty graph; ends the run when it cannot be allocated
// The reader graph_read chooses by the name, on a file open at its start.
void graph_read_by_name(graph& g, text_reader& r, const std::string& path);
// The "Graph ... read" line and, with warn_repeats, the repeated-pairs warning.
void graph_report_read(const graph& g, const std::string& path, std::FILE* report,
                       bool warn_repeats = true);
// GW: header, vertex count and vertex lines (a name given twice is refused), then edge count and
// edge lines; `feeds` counts the line feeds read, for the line numbers of errors.
void graph_read_vertices(graph& g, text_reader& r, const std::string& path, long long& feeds);
void graph_read_edges(graph& g, text_reader& r, const std::string& path, long long& feeds);
// Edge lists and SIF: a line with a tab is split at tabs alone, any other at white space.
void graph_edge_list_read(graph& g, text_reader& r, const std::string& path);
void graph_sif_read(graph& g, text_reader& r, const std::string& path);

// The key of the unordered pair {a, b} in the hash sets of pairs: (smaller << 32 | larger).
inline uint64_t pair_key(int32_t a, int32_t b) {
  const uint32_t lo = static_cast<uint32_t>(a < b ? a : b);
  const uint32_t hi = static_cast<uint32_t>(a < b ? b : a);
  return (uint64_t{lo} << 32) | hi;
}

// The name without a trailing ".gz" (the name that chooses a file's format).
std::string_view kv_format_name(std::string_view path);

}  // namespace kovra
