// The run driver: output names, the reports and statistics blocks, the progress line and the
// final lines of a run.
#include "run.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "alignment.hpp"
#include "graph.hpp"
#include "kovra.hpp"
#include "utils.hpp"

namespace kovra {

namespace {

std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string string_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

void population_save_best_stats(int32_t generation, const population& p, const std::string& path) {
  const alignment& best = *p.alignments[0];
  const std::string label = generation == -1 ? std::string("final") : std::to_string(generation);
  const double conserved = best.conserved_edges;
  const std::string block = string_printf(
      "generation %s\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\n"
      "node_correctness %f\n\n",
      label.c_str(), static_cast<double>(best.score), static_cast<double>(best.node_score),
      conserved / static_cast<double>(best.domain->edge_count),
      conserved / static_cast<double>(best.induced_edges),
      conserved / static_cast<double>(best.union_edges), alignment_node_correctness(best));
  std::fputs(block.c_str(), stdout);
  std::FILE* file = kv_output_open(path, generation == 0 || generation == -1 ? "w" : "a");
  if (file == nullptr) {
    std::printf("population_save_best_stats: Couldn't open file: %s\n", path.c_str());
    kv_quit(1);
  }
  std::fputs(block.c_str(), file);
  kv_output_close(file, path);
}

namespace {

// One self-updating status line on standard error while the generations run, only when standard
// error is a terminal; redrawn at most five times a second and cleared before anything else is
// printed, so that scripts see the same output with or without a terminal.
struct progress_line {
  bool enabled = false;
  bool shown = false;
  int32_t generations = 0;
  float best = 0.0f;
  bool has_best = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_draw;
};

progress_line progress_begin(int32_t generations) {
  progress_line line;
  line.enabled = isatty(STDERR_FILENO) == 1 && generations > 0;
  line.generations = generations;
  line.start = std::chrono::steady_clock::now();
  line.last_draw = line.start - std::chrono::seconds(1);
  return line;
}

std::string duration_text(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 60.0) return string_printf("%.1fs", seconds);
  const long long total = static_cast<long long>(seconds);
  if (total < 3600) return string_printf("%lldm%02llds", total / 60, total % 60);
  return string_printf("%lldh%02lldm%02llds", total / 3600, total / 60 % 60, total % 60);
}

void progress_update(progress_line& line, int32_t generation, float best_score) {
  if (!line.enabled) return;
  if (!line.has_best || best_score > line.best) line.best = best_score;
  line.has_best = true;
  const auto now = std::chrono::steady_clock::now();
  if (now - line.last_draw < std::chrono::milliseconds(200)) return;
  line.last_draw = now;
  const double elapsed = std::chrono::duration<double>(now - line.start).count();
  const double left = elapsed / generation * (line.generations - generation);
  const std::string text =
      string_printf("\rgeneration %d of %d  best score %f  elapsed %s  left %s\033[K", generation,
                    line.generations, static_cast<double>(line.best),
                    duration_text(elapsed).c_str(), duration_text(left).c_str());
  std::fputs(text.c_str(), stderr);
  line.shown = true;
}

void progress_clear(progress_line& line) {
  if (!line.shown) return;
  std::fputs("\r\033[K", stderr);
  line.shown = false;
}

}  // namespace

void run_simulation(const run_options& options) {
  const uint64_t run_seed =
      options.seed ? *options.seed : static_cast<uint64_t>(std::time(nullptr));
  kv_srand(run_seed);

  // Declared in the order they depend on each other, so that the population (which points at
  // the networks) goes first when the run ends.
  const std::unique_ptr<graph> g1 = graph_read(options.source_path);
  const std::unique_ptr<graph> g2 = graph_read(options.target_path);
  if (g1->vertex_count > g2->vertex_count) {
    kv_error(
        "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
    kv_quit(1);
  }
  const std::unique_ptr<carrier> c = carrier_create(
      *g1, *g2, options.measure, options.alpha,
      options.matrix_path ? options.matrix_path->c_str() : nullptr, options.sparse_matrix);
  const std::unique_ptr<population> p =
      options.list_path ? population_read(*c, options.population_size, options.elite, *g1, *g2,
                                          *options.list_path, options.threads, run_seed)
                        : population_random(*c, options.population_size, options.elite, *g1, *g2,
                                            options.threads, run_seed);

  const char* prefix = options.prefix.c_str();
  const char* tag = measure_name(c->measure);
  const std::string stats_path = string_printf("%s_stats.txt", prefix);
  auto write_report = [&](int32_t generation) {
    alignment_write(*p->alignments[0],
                    string_printf("%s_%s_%d_%d_%d.txt", prefix, tag, options.population_size,
                                  options.generations, generation));
    population_save_best_stats(generation, *p, stats_path);
  };

  const int32_t generations = options.generations;
  progress_line progress = progress_begin(generations);
  const int32_t interval = options.frequency > 0 ? generations / options.frequency : 0;
  if (options.frequency > 0) write_report(0);
  for (int32_t g = 1; g <= generations; ++g) {
    population_step_roulette(*p, *c, g);
    if (interval > 0 && g % interval == 0) {
      progress_clear(progress);
      write_report(g);
    }
    progress_update(progress, g, p->alignments[0]->score);
  }
  progress_clear(progress);

  const std::string final_stats_path = string_printf("%s_final_stats.txt", prefix);
  population_save_best_stats(-1, *p, final_stats_path);
  std::printf("Final alignment statistics saved to %s\n", final_stats_path.c_str());
  const std::string final_alignment_path = string_printf("%s_final_alignment.txt", prefix);
  alignment_write(*p->alignments[0], final_alignment_path);
  std::printf("Final alignment saved to %s\n", final_alignment_path.c_str());
  const std::string subgraph_path = string_printf("%s_final_visualize.sif", prefix);
  alignment_common_subgraph_write(*p->alignments[0], subgraph_path, *p->compute_spaces[0]);
  std::printf("Common conserved subgraph saved to %s\n", subgraph_path.c_str());
}

}  // namespace kovra
