// Reading a dense CSV similarity matrix of 2000 x 2000 = 4,000,000 lines, against the floor of
// merely counting that file's lines with a bare fread loop. The counter x_fread is the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "io/similarity_files.hpp"

using namespace kovra;

namespace {

constexpr int kVertices = 2000;

// Two networks of named vertices and their dense CSV file, made once per process.
struct csv_fixture {
  graph g1 = graph_malloc();
  graph g2 = graph_malloc();
  std::string path;
  long long lines = 0;
  long long bytes = 0;

  csv_fixture() {
    for (int k = 0; k < kVertices; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "p%d", k);
      graph_add_vertex(g1, name);
      graph_add_vertex(g2, name);
    }
    graph_finish(g1);
    graph_finish(g2);
    path = (std::filesystem::temp_directory_path() /
            ("kovra_bench_carrier_" + std::to_string(getpid()) + ".csv"))
               .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    // Target names vary fastest, as a tool dumping all pairs would write them.
    for (int i = 0; i < kVertices; ++i) {
      for (int t = 0; t < kVertices; ++t) {
        int v = (i * 7919 + t * 104729) % 1000;
        bytes += std::fprintf(f, "p%d,p%d,0.%03d\n", i, t, v);
        ++lines;
      }
    }
    std::fclose(f);
  }
  ~csv_fixture() { std::remove(path.c_str()); }
};

csv_fixture& fixture() {
  static csv_fixture f;
  return f;
}

// The least any line reader must do: read the bytes and find the line feeds.
long long count_lines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  static std::vector<char> block(1 << 20);
  long long lines = 0;
  std::size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
    const char* p = block.data();
    const char* end = p + got;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
      ++lines;
      ++p;
    }
  }
  std::fclose(f);
  return lines;
}

double seconds_per_count(const std::string& path, int repeats) {
  double best = 1e30;
  for (int k = 0; k < repeats; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(count_lines(path));
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (d.count() < best) best = d.count();
  }
  return best;
}

void BM_FreadLineCount(benchmark::State& state) {
  csv_fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(count_lines(f.path));
  state.SetItemsProcessed(state.iterations() * f.lines);
  state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_FreadLineCount)->Unit(benchmark::kMillisecond);

void BM_MatrixReadCsv(benchmark::State& state) {
  csv_fixture& f = fixture();
  double baseline = seconds_per_count(f.path, 5);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<float> m = matrix_read_csv(f.path, f.g1, f.g2);
    benchmark::DoNotOptimize(m.data());
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  double per_read = d.count() / static_cast<double>(state.iterations());
  state.counters["x_fread"] = per_read / baseline;
  state.SetItemsProcessed(state.iterations() * f.lines);
  state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_MatrixReadCsv)->Unit(benchmark::kMillisecond);

}  // namespace
