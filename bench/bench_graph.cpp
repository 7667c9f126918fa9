// Network reading speed: a generated edge list of a million edges against the cost of merely
// counting its lines with fread, and the largest example network (human.gw).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "io/formats.hpp"
#include "model/graph.hpp"
#include "io/network_files.hpp"

using namespace kovra;

namespace {

constexpr int kVertices = 100000;
constexpr int kEdges = 1000000;

char generated_path[64];  // plain storage, so the file can still be removed at exit

// The generated file, written once per process and removed at exit.
const std::string& large_edge_list() {
  static const std::string path = [] {
    char pattern[] = "/tmp/kovra_bench_graph_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    std::string p = std::string(pattern) + ".el";
    std::rename(pattern, p.c_str());
    std::FILE* f = std::fopen(p.c_str(), "w");
    if (f == nullptr) std::abort();
    std::mt19937 rng(42);
    for (int i = 0; i < kEdges; ++i) {
      unsigned a = rng() % kVertices, b = rng() % kVertices;
      std::fprintf(f, "YPR%06u YPR%06u\n", a, b);
    }
    std::fclose(f);
    std::snprintf(generated_path, sizeof generated_path, "%s", p.c_str());
    std::atexit([] { std::remove(generated_path); });
    return p;
  }();
  return path;
}

std::size_t file_size(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return static_cast<std::size_t>(size);
}

// The least any reader must do: pull the bytes in and find the line ends.
std::size_t count_lines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  static std::vector<char> block(1 << 20);
  std::size_t lines = 0, got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
    lines += static_cast<std::size_t>(std::count(block.data(), block.data() + got, '\n'));
  }
  std::fclose(f);
  return lines;
}

double seconds_of(auto&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CountLinesBaseline(benchmark::State& state) {
  const std::string& path = large_edge_list();
  for (auto _ : state) benchmark::DoNotOptimize(count_lines(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size(path)));
}
BENCHMARK(BM_CountLinesBaseline)->Unit(benchmark::kMillisecond);

void BM_ReadLargeEdgeList(benchmark::State& state) {
  const std::string& path = large_edge_list();
  double baseline = 1e30;
  for (int k = 0; k < 5; ++k) baseline = std::min(baseline, seconds_of([&] { count_lines(path); }));
  double reading = 0;
  quiet_stdout quiet;
  for (auto _ : state) {
    reading += seconds_of([&] { benchmark::DoNotOptimize(graph_read(path)); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size(path)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEdges);
  state.counters["edges_per_s"] = benchmark::Counter(static_cast<double>(kEdges),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  // Time of one graph_read over the time of counting the same file's lines.
  state.counters["ratio_to_line_count"] =
      reading / static_cast<double>(state.iterations()) / baseline;
}
BENCHMARK(BM_ReadLargeEdgeList)->Unit(benchmark::kMillisecond);

// The same file as a run reads it: the format chosen from its first lines, then the same reader.
void BM_NetworkReadLargeEdgeList(benchmark::State& state) {
  const std::string& path = large_edge_list();
  quiet_stdout quiet;
  std::string summary;
  for (auto _ : state) benchmark::DoNotOptimize(network_read(path, network_options{}, summary));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEdges);
}
BENCHMARK(BM_NetworkReadLargeEdgeList)->Unit(benchmark::kMillisecond);

void BM_ReadHumanGw(benchmark::State& state) {
  const std::string path = std::string(KOVRA_EXAMPLES) + "/human.gw";
  quiet_stdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(graph_read(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size(path)));
}
BENCHMARK(BM_ReadHumanGw)->Unit(benchmark::kMillisecond);

}  // namespace
