// Shared plumbing of the fuzz targets: each input is handed to the reader as a file, and a finished
// graph is checked against its invariants. A refused input is the kovra::error every reader
// throws, which the target catches (a clean return); nothing they call ends the process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/network_files.hpp"
#include "model/graph.hpp"
#include "base/kovra.hpp"
#include "../reference.hpp"

using namespace kovra;

// A scratch folder of this process, on a memory file system when there is one.
inline const std::string& fuzz_dir() {
  static const std::string dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string d = std::string(base) + "/kovra-fuzz-" + std::to_string(getpid());
    std::string cmd = "mkdir -p '" + d + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

inline std::string fuzz_write(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = fuzz_dir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

// The invariants every finished network keeps, whatever file it came from.
inline void fuzz_check_graph(const graph& g) {
  FUZZ_CHECK(g.vertex_count >= 0 && g.edge_count >= 0);
  FUZZ_CHECK(g.vertices_by_number.size() == static_cast<size_t>(g.vertex_count));
  FUZZ_CHECK(g.vertices_by_name.size() == static_cast<size_t>(g.vertex_count));
  FUZZ_CHECK(g.edges.size() == static_cast<size_t>(g.edge_count));
  std::vector<char> seen(static_cast<size_t>(g.vertex_count), 0);
  for (int32_t i = 0; i < g.vertex_count; ++i) {
    FUZZ_CHECK(g.vertices_by_number[i].number == i);
    int32_t n = g.vertices_by_name[i];
    FUZZ_CHECK(n >= 0 && n < g.vertex_count && !seen[n]);
    seen[n] = 1;
    if (i > 0) {
      FUZZ_CHECK(kvtest::vertex_cmp(g.vertices_by_number[g.vertices_by_name[i - 1]],
                                    g.vertices_by_number[n]) >= 0);
    }
  }
  for (int32_t j = 0; j < g.edge_count; ++j) {
    const edge& e = g.edges[j];
    FUZZ_CHECK(e.u >= 0 && e.u < g.vertex_count && e.v >= 0 && e.v < g.vertex_count);
    if (j > 0) FUZZ_CHECK(edge_cmp(g.edges[j - 1], e) >= 0);
  }
  // Repeated pairs are merged: the pair index lists every edge once.
  FUZZ_CHECK(g.pairs.distinct == g.edge_count);
  FUZZ_CHECK(g.pairs.start.size() == static_cast<size_t>(g.vertex_count) + 1);
  for (int32_t i = 0; i < g.vertex_count; ++i) {
    FUZZ_CHECK(graph_find_vertex_number(g, g.vertices_by_number[i].name) >= 0);
  }
}

// A small network with the given names, read from an edge list, for the readers that need one.
inline std::unique_ptr<graph> fuzz_network(const std::string& name, const std::string& text) {
  std::string path = fuzz_write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return graph_read(path);
}
