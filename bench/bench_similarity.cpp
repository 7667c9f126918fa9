// Node similarities stored dense (N1 x N2 floats) against sparse rows of the listed pairs (-z):
// full scoring of yeast -> human with the bundled scores, random lookups, and the peak memory of
// reading the scores, each in a child process of its own, for the bundled scores and for a
// generated 20,000 x 20,000 list with 10 hits per protein; and the reading of the bundled scores
// as a list of pairs and as BLAST hits.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "bench_support.hpp"
#include "model/graph.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"

using namespace kovra;

namespace {

const std::string kScores = std::string(KOVRA_EXAMPLES) + "/yeast_human_similarity.csv";

struct yeast_human {
  std::unique_ptr<graph> g1, g2;
  std::unique_ptr<carrier> sparse;
  carrier dense;
  yeast_human() {
    quiet_stdout quiet;
    g1 = graph_read(std::string(KOVRA_EXAMPLES) + "/yeast.gw");
    g2 = graph_read(std::string(KOVRA_EXAMPLES) + "/human.gw");
    sparse = carrier_create(*g1, *g2, measure_kind::s3, 0.5f, kScores.c_str(), true);
    dense = *sparse;
    dense.sparse = false;
    dense.scores = {};
    dense.node_matrix = matrix_read_csv(kScores, *g1, *g2, true);
  }
};

const yeast_human& pair() {
  static const yeast_human p;
  return p;
}

// Full scoring (edge counts and node score) of random alignments, as the ranking does.
void BM_FullScoring(benchmark::State& state) {
  const yeast_human& p = pair();
  const carrier& c = state.range(0) == 0 ? p.dense : *p.sparse;
  auto space = compute_aux_space_malloc(*p.g1, *p.g2);
  kv_rng stream = kv_rng_seeded(3);
  std::vector<std::unique_ptr<alignment>> pool;
  for (int k = 0; k < 64; ++k) {
    pool.push_back(alignment_calloc(*p.g1, *p.g2));
    alignment_randomize(*pool.back(), stream);
  }
  std::size_t k = 0;
  for (auto _ : state) {
    alignment& a = *pool[k++ % pool.size()];
    a.computed = 0;
    benchmark::DoNotOptimize(alignment_compute(a, c, *space).score);
  }
  state.SetLabel(state.range(0) == 0 ? "dense" : "sparse table");
}
BENCHMARK(BM_FullScoring)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The node-score sum alone over a random alignment, in source order.
void BM_NodeScoreSum(benchmark::State& state) {
  const yeast_human& p = pair();
  const int layout = static_cast<int>(state.range(0));
  kv_rng stream = kv_rng_seeded(3);
  auto a = alignment_calloc(*p.g1, *p.g2);
  alignment_randomize(*a, stream);
  const int32_t n1 = p.g1->vertex_count;
  const carrier& c = layout == 0 ? p.dense : *p.sparse;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t i = 0; i < n1; ++i) sum += carrier_similarity(c, i, a->perm.map[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(layout == 0 ? "dense" : "sparse table");
}
BENCHMARK(BM_NodeScoreSum)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Random (i, t) lookups as a move evaluator makes them: a quarter at listed pairs.
void BM_RandomLookups(benchmark::State& state) {
  const yeast_human& p = pair();
  std::vector<uint64_t> listed;
  for (const sparse_slot& e : p.sparse->scores.slot)
    if (e.key != kFreeSparseSlot) listed.push_back(e.key);
  std::sort(listed.begin(), listed.end());
  std::mt19937 rng(8);
  std::vector<std::pair<int32_t, int32_t>> queries(1 << 16);
  for (auto& q : queries) {
    if (rng() % 4 == 0 && !listed.empty()) {
      const uint64_t key = listed[rng() % listed.size()];
      q = {static_cast<int32_t>(key >> 32), static_cast<int32_t>(key & 0xffffffffu)};
    } else {
      q.first = static_cast<int32_t>(rng() % p.g1->vertex_count);
      q.second = static_cast<int32_t>(rng() % p.g2->vertex_count);
    }
  }
  const int layout = static_cast<int>(state.range(0));
  const carrier& c = layout == 0 ? p.dense : *p.sparse;
  for (auto _ : state) {
    float sum = 0.0f;
    for (auto [i, t] : queries) sum += carrier_similarity(c, i, t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * queries.size()));
  state.SetLabel(layout == 0 ? "dense" : "sparse table");
}
BENCHMARK(BM_RandomLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Reading ----

// The bundled scores as BLAST outfmt 6 hits, with a hit on a protein of neither network after
// every third, written once into a temporary file removed at exit.
char blast_path[256];
const std::string& yeast_human_blast() {
  static const std::string path = [] {
    std::snprintf(blast_path, sizeof blast_path, "/tmp/kovra_bench_blast_%d.m8", getpid());
    std::atexit([] { std::remove(blast_path); });
    std::FILE* in = std::fopen(kScores.c_str(), "r");
    std::FILE* out = std::fopen(blast_path, "w");
    if (in == nullptr || out == nullptr) std::abort();
    char source[128], target[128];
    double value = 0.0;
    for (int k = 0; std::fscanf(in, "%127s %127s %lf", source, target, &value) == 3; ++k) {
      std::fprintf(out, "%s\t%s\t%.3f\t%d\t%d\t0\t1\t%d\t1\t%d\t%.0e\t%.1f\n", source,
                   target, 100.0 * value, 100 + k % 200, k % 40, 100 + k % 200, 100 + k % 200,
                   std::pow(10.0, -100.0 * value), 500.0 * value);
      if (k % 3 == 0)
        std::fprintf(out, "%s\tOTHER%d\t40.000\t80\t48\t2\t1\t80\t1\t80\t2e-05\t45.1\n", source, k);
    }
    std::fclose(in);
    std::fclose(out);
    return std::string(blast_path);
  }();
  return path;
}

// Reading the bundled list of pairs (0) or the same pairs as BLAST hits (1): lines per second.
void BM_ReadSimilarities(benchmark::State& state) {
  const yeast_human& p = pair();
  const bool blast = state.range(0) == 1;
  const std::string& path = blast ? yeast_human_blast() : kScores;
  long long lines = 0;
  for (auto _ : state) {
    similarity_summary summary;
    sparse_scores s = blast ? blast_read(path, *p.g1, *p.g2, summary)
                            : sparse_read_csv(path, *p.g1, *p.g2, &summary);
    lines = summary.lines;
    benchmark::DoNotOptimize(s.used);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
  state.SetLabel(blast ? "BLAST outfmt 6" : "pair list");
}
BENCHMARK(BM_ReadSimilarities)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Peak memory ----

// A 20,000 x 20,000 case written once: two edge-list networks (5 edges per vertex) and a list
// of 10 scored targets per source protein, in a temporary folder removed at exit.
struct generated_case {
  std::string dir, g1, g2, scores;
};
char generated_dir[256];

const generated_case& generated() {
  static const generated_case c = [] {
    char pattern[] = "/tmp/kovra_bench_similarity_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    generated_case out{pattern, std::string(pattern) + "/a.el", std::string(pattern) + "/b.el",
                       std::string(pattern) + "/scores.csv"};
    std::snprintf(generated_dir, sizeof generated_dir, "%s", pattern);
    std::atexit([] { std::filesystem::remove_all(generated_dir); });
    constexpr int kProteins = 20000;
    std::mt19937 rng(20000);
    for (const auto& [path, prefix] : {std::pair{out.g1, "a"}, std::pair{out.g2, "b"}}) {
      std::FILE* f = std::fopen(path.c_str(), "w");
      for (int v = 0; v < kProteins; ++v) std::fprintf(f, "%s%d %s%d\n", prefix, v, prefix, (v + 1) % kProteins);
      for (int k = 0; k < 4 * kProteins; ++k) {
        std::fprintf(f, "%s%u %s%u\n", prefix, static_cast<unsigned>(rng() % kProteins), prefix,
                     static_cast<unsigned>(rng() % kProteins));
      }
      std::fclose(f);
    }
    std::FILE* f = std::fopen(out.scores.c_str(), "w");
    for (int i = 0; i < kProteins; ++i) {
      for (int k = 0; k < 10; ++k) std::fprintf(f, "a%d\tb%u\t%.3f\n", i, static_cast<unsigned>(rng() % kProteins),
                     static_cast<double>(rng() % 1000) / 1000.0);
    }
    std::fclose(f);
    return out;
  }();
  return c;
}

// The peak resident size in MB of a child process that reads both networks and, by mode,
// nothing more (0), the scores as a dense matrix (1), or as sparse rows (2).
double child_peak_mb(const std::string& p1, const std::string& p2, const std::string& scores,
                     int mode) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    quiet_stdout quiet;
    dup2(1, 2);  // the generated networks repeat a few pairs: no report of that here
    auto g1 = graph_read(p1);
    auto g2 = graph_read(p2);
    std::unique_ptr<carrier> c;
    if (mode == 1) {
      c = std::make_unique<carrier>();
      c->node_matrix = matrix_read_csv(scores, *g1, *g2, true);
    } else if (mode == 2) {
      c = carrier_create(*g1, *g2, measure_kind::s3, 0.5f, scores.c_str(), true);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KB
}

void peak_memory(benchmark::State& state, const std::string& p1, const std::string& p2,
                 const std::string& scores) {
  double networks = 0, dense = 0, sparse = 0;
  for (auto _ : state) {
    networks = child_peak_mb(p1, p2, scores, 0);
    dense = child_peak_mb(p1, p2, scores, 1);
    sparse = child_peak_mb(p1, p2, scores, 2);
  }
  state.counters["networks_MB"] = networks;
  state.counters["dense_MB"] = dense;
  state.counters["sparse_MB"] = sparse;
  state.counters["dense_extra_MB"] = dense - networks;
  state.counters["sparse_extra_MB"] = sparse - networks;
}

void BM_PeakMemoryYeastHuman(benchmark::State& state) {
  peak_memory(state, std::string(KOVRA_EXAMPLES) + "/yeast.gw",
              std::string(KOVRA_EXAMPLES) + "/human.gw", kScores);
}
BENCHMARK(BM_PeakMemoryYeastHuman)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryGenerated20000(benchmark::State& state) {
  const generated_case& c = generated();
  peak_memory(state, c.g1, c.g2, c.scores);
}
BENCHMARK(BM_PeakMemoryGenerated20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
