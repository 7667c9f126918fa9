// The run driver: output names, the reports and statistics blocks, the progress line and the
// final lines of a run.
#include "cli/run.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "model/alignment.hpp"
#include "model/graph.hpp"
#include "base/kovra.hpp"
#include "base/memory.hpp"
#include "cli/output.hpp"
#include "cli/settings.hpp"
#include "cli/stop.hpp"
#include "base/utils.hpp"
#include "cli/final_files.hpp"
#include "cli/modes.hpp"
#include "io/alignment_files.hpp"
#include "io/formats.hpp"
#include "io/similarity_files.hpp"
#include "io/text_reader.hpp"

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

namespace {

std::string stats_block(int32_t generation, const best_statistics& s) {
  const std::string label = generation == -1 ? std::string("final") : std::to_string(generation);
  // New keys go after the old ones, so that readers of the older blocks still parse these.
  return string_printf(
      "generation %s\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\n"
      "node_correctness %f\nLCCS_vertices %d\nLCCS_edges %d\n\n",
      label.c_str(), s.score, s.node_score, s.ec, s.ics, s.s3, s.node_correctness, s.lccs.vertices,
      s.lccs.edges);
}

// The file's bytes, or nothing when it cannot be read.
std::string file_text(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[1 << 14];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    kv_allocate("statistics", [&] { text.append(chunk, got); });
  std::fclose(file);
  return text;
}

}  // namespace

best_statistics best_statistics_of(const alignment& best) {
  best_statistics s;
  const double conserved = best.conserved_edges;
  s.score = best.score;
  s.node_score = best.node_score;
  s.ec = conserved / static_cast<double>(best.domain->edge_count);
  s.ics = conserved / static_cast<double>(best.induced_edges);
  s.s3 = conserved / static_cast<double>(best.union_edges);
  s.node_correctness = alignment_node_correctness(best);
  const std::size_t n1 = static_cast<std::size_t>(best.domain->vertex_count);
  s.lccs =
      evaluate_lccs(*best.domain, *best.range, std::span<const int32_t>(best.perm.map.data(), n1));
  return s;
}

best_statistics population_save_best_stats(int32_t generation, const population& p,
                                           const std::string& path) {
  const best_statistics s = best_statistics_of(population_best(p));
  const std::string block = stats_block(generation, s);
  std::fputs(block.c_str(), stdout);
  std::fflush(stdout);  // a batch job's log shows the block now, not at the end
  // An appended block rewrites the file whole, so that it is never seen half-written.
  const bool fresh = generation == 0 || generation == -1;
  output_write_text(path, fresh ? block : file_text(path) + block,
                    generation == -1 ? output_sync::disk : output_sync::none);
  return s;
}

const char* const kStatsTableHeader =
    "row\tgeneration\tround\telapsed_s\tscore\tnode_score\tEC\tICS\tS3\tLCCS_vertices\t"
    "LCCS_edges\tnode_correctness\n";

std::string stats_table_row(const char* kind, int32_t generation, int32_t round, double elapsed,
                            const best_statistics& s) {
  return string_printf("%s\t%d\t%d\t%.3f\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s\n", kind, generation,
                       round, elapsed, evaluate_cell(s.score).c_str(),
                       evaluate_cell(s.node_score).c_str(), evaluate_cell(s.ec).c_str(),
                       evaluate_cell(s.ics).c_str(), evaluate_cell(s.s3).c_str(), s.lccs.vertices,
                       s.lccs.edges, evaluate_cell(s.node_correctness).c_str());
}

namespace {

using clock_point = std::chrono::steady_clock::time_point;

double seconds_since(clock_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One self-updating status line on standard error while the generations run, only when standard
// error is a terminal; redrawn at most five times a second and cleared before anything else is
// printed, so that scripts see the same output with or without a terminal.
struct progress_line {
  bool enabled = false;
  bool shown = false;
  std::optional<int32_t> generations;
  std::optional<double> budget;  // seconds
  float best = 0.0f;
  bool has_best = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_draw;
};

progress_line progress_begin(const run_options& options, clock_point start) {
  progress_line line;
  line.enabled = isatty(STDERR_FILENO) == 1 && options.generations.value_or(1) > 0;
  line.generations = options.generations;
  line.budget = options.time_budget;
  line.start = start;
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
  double left = line.budget ? *line.budget - elapsed : 0.0;
  std::string of;
  if (line.generations) {
    of = string_printf(" of %d", *line.generations);
    const double by_generations = elapsed / generation * (*line.generations - generation);
    left = line.budget ? std::min(left, by_generations) : by_generations;
  }
  const std::string text = string_printf(
      "\rgeneration %d%s  best score %f  elapsed %s  left %s\033[K", generation, of.c_str(),
      static_cast<double>(line.best), duration_text(elapsed).c_str(), duration_text(left).c_str());
  std::fputs(text.c_str(), stderr);
  line.shown = true;
}

void progress_clear(progress_line& line) {
  if (!line.shown) return;
  std::fputs("\r\033[K", stderr);
  line.shown = false;
}

// Grown starts are cooled this much colder than random ones: the calibrated start keeps half of
// the worsening moves, which would take a grown alignment apart.
constexpr double kGrownStartCooling = 0.05;
constexpr double kGrowthShare = 0.15;

// A mixed run's rounds: the best score each kind has ended a round on. The first round is
// random, the second grown, and every later one takes the kind that has done better so far (the
// earlier kind on a tie), so that neither start is staked on before both are seen.
struct mixed_tally {
  float random_best = -1.0f;
  float grown_best = -1.0f;
  bool grown_seen = false;
};

// Counts the round that ends (p's best member) and says whether the next one is grown; for runs
// that are not mixed, whether the run was grown.
bool mixed_next_round_grown(mixed_tally& tally, const population& p) {
  if (!p.mixed) return p.plan != nullptr;
  float& best = p.round_grown ? tally.grown_best : tally.random_best;
  best = std::max(best, p.alignments[0]->score);
  tally.grown_seen = tally.grown_seen || p.round_grown;
  return !tally.grown_seen || tally.grown_best > tally.random_best;
}

// How many times a generation's moves the first moves of the initial population cost.
constexpr double kFirstMovesCost = 2.0;

// ---- The run record ----
//
// PREFIX_run.txt says how a run was made, which files it wrote and how it ended. It is written
// whole at the start and again whenever something is added, so that it is complete as far as the
// run got, whatever ends it; the reports add their files at most once a second (each rewrite
// costs about as much as a report file).

struct run_record {
  std::string path;
  std::string head;   // version, command line, seed, threads, networks
  std::string files;  // a "wrote: NAME" line for every file written, in the order first written
  clock_point start;
  clock_point written;  // when last written
  int32_t generations_run = 0;
};

run_record* g_record = nullptr;  // the record that a fatal error completes, if any

// What a second signal leaves: the record as written last, with the generations run so far.
void run_record_last_words(const run_record& record) {
  output_set_last_words(
      record.path, record.head + string_printf("generations run: %d\n", record.generations_run),
      record.files);
}

void run_record_write(run_record& record, const std::string& ending) {
  // After the queued reports, so that no older version follows it; only the last version, with
  // the ending, waits for the disk.
  output_queue_wait();
  output_write_text(record.path, record.head + ending + record.files,
                    ending.empty() ? output_sync::none : output_sync::disk);
  record.written = std::chrono::steady_clock::now();
  // Once ended, the record stays as it is.
  if (ending.empty())
    run_record_last_words(record);
  else
    output_set_last_words("", "", "");
}

// The record with the files of a report, queued after them, unless it was written less than a
// second ago.
void run_record_write_soon(run_record& record) {
  if (seconds_since(record.written) < 1.0) return;
  output_queue_text(record.path, record.head + record.files);
  record.written = std::chrono::steady_clock::now();
  run_record_last_words(record);
}

void run_record_add_file(run_record& record, const std::string& path) {
  const std::string line = "wrote: " + path + "\n";
  if (record.files.find(line) != std::string::npos) return;
  record.files += line;
  run_record_last_words(record);
}

std::string run_record_ending(const run_record& record, const char* reason, const alignment* best) {
  std::string text = string_printf("generations run: %d\nwall time: %.3f s\nended: %s\n",
                                   record.generations_run, seconds_since(record.start), reason);
  if (best != nullptr) text += string_printf("best score: %f\n", static_cast<double>(best->score));
  return text;
}

void run_record_on_quit(int status) {
  output_queue_drain();
  output_remove_temporaries();
  output_stdout_wait(nullptr, 1.0);  // what was printed, unless its reader has stalled
  if (g_record == nullptr) return;
  run_record& record = *g_record;
  g_record = nullptr;
  const int signal_number = stop_signal();
  const std::string reason = signal_number != 0 && status == 128 + signal_number
                                 ? string_printf("signal %d", signal_number)
                                 : string_printf("error (exit status %d)", status);
  run_record_write(record, run_record_ending(record, reason.c_str(), nullptr));
  output_remove_temporaries();
}

void run_record_add_network(run_record& record, const char* role, const std::string& path,
                            const graph& g, const std::string& summary) {
  record.head += string_printf("%s network: %s (%d vert%s, %d edge%s)\n", role, path.c_str(),
                               g.vertex_count, g.vertex_count == 1 ? "ex" : "ices", g.edge_count,
                               g.edge_count == 1 ? "" : "s");
  if (!summary.empty()) record.head += summary + "\n";
  run_record_write(record, "");
  std::fflush(stdout);  // a batch job's log shows the line now, not at the end
}

// What the closing line and the record's ending add: the reports, and the stability.
struct run_summary {
  int32_t round;         // the round the best comes from (a check line comes after it)
  std::string reported;  // ", STATS and N report alignments", or empty
  double stability;      // -1 when there is none
  std::string stability_line;
};

// The final files: one set, the run record's last version among them.
struct final_names {
  std::string stats, alignment, subgraph, table;
  std::string pairs;  // empty without local search
};

// Stages every final file of best (written and synced, not yet under its name) in staged, and
// the lines that say each is saved in saved.
void stage_final_files(const population& p, const alignment& best, const std::string& block,
                       const std::string& table, const std::string& pairs_text,
                       const final_names& names, std::deque<output_file>& staged,
                       std::vector<std::string>& saved) {
  staged.emplace_back();
  output_open(staged.back(), names.stats);
  std::fputs(block.c_str(), staged.back().file);
  output_close(staged.back());
  staged.emplace_back();
  output_open(staged.back(), names.alignment);
  alignment_print(best, staged.back().file);
  output_close(staged.back());
  staged.emplace_back();
  output_open(staged.back(), names.subgraph);
  alignment_common_subgraph_print(best, staged.back().file, *p.compute_spaces[0]);
  output_close(staged.back());
  staged.emplace_back();
  output_open(staged.back(), names.table);
  std::fputs(table.c_str(), staged.back().file);
  output_close(staged.back());
  saved = {"Final alignment statistics saved to " + names.stats,
           "Final alignment saved to " + names.alignment,
           "Common conserved subgraph saved to " + names.subgraph};
  if (names.pairs.empty()) return;
  staged.emplace_back();
  output_open(staged.back(), names.pairs);
  std::fwrite(pairs_text.data(), 1, pairs_text.size(), staged.back().file);
  output_close(staged.back());
  saved.push_back("Pair agreement saved to " + names.pairs);
}

// Writes the final files of best as one set: every one, the run record's last version among
// them, is written and synced before the first is renamed over its name, the record last, and
// the folder is synced after the renames. A signal while they are written is obeyed after them:
// the run ends with 128 + N when a stop signal came before it ends. reported names the reports
// for the summary line.
void run_end(run_record& record, const population& p, const alignment& best, std::string table,
             const std::string& pairs_text, const final_names& names, bool budget_spent,
             const run_summary& summary) {
  const best_statistics final_statistics = best_statistics_of(best);
  const std::string block = stats_block(-1, final_statistics);
  std::fputs(block.c_str(), stdout);
  table += stats_table_row("final", record.generations_run, summary.round + 1,
                           seconds_since(record.start), final_statistics);
  output_queue_wait();  // every report on disk before the final files
  std::deque<output_file> staged;  // an open file stays where it is
  std::vector<std::string> saved;
  stage_final_files(p, best, block, table, pairs_text, names, staged, saved);

  // How the run ended is settled here, once and for all: no stop signal is handled from now on.
  const int stop_signal_number = stop_hold();
  const std::string stopped = string_printf("signal %d", stop_signal_number);
  const char* reason = stop_signal_number != 0 ? stopped.c_str()
                       : budget_spent          ? "time budget"
                                               : "generations done";
  for (const output_file& out : staged) run_record_add_file(record, out.path);
  std::string ending = run_record_ending(record, reason, &best) + summary.stability_line;
  if (output_stdout_lost())
    ending += "standard output: lines lost (its reader stalled or went away)\n";
  output_queue_wait();
  staged.emplace_back();
  output_open(staged.back(), record.path);
  std::fputs((record.head + ending + record.files).c_str(), staged.back().file);
  output_close(staged.back());
  std::vector<output_file*> set;
  for (output_file& out : staged) set.push_back(&out);
  output_commit_set(set);
  output_set_last_words("", "", "");
  kv_set_quit_hook(nullptr);
  g_record = nullptr;
  output_unlock();
  for (const std::string& line : saved) std::printf("%s\n", line.c_str());
  // A slow reader of standard output delays the end, never the files; a stopped run gives up on
  // one that takes nothing for half a second, and a signal ends the wait.
  output_stdout_wait([] { return stop_late() != 0; }, stop_signal_number != 0 ? 0.5 : -1.0);
  // The one line a batch job's error log gets, whatever standard output goes to.
  const std::string files = names.alignment + ", " + names.stats + ", " + names.subgraph + ", " +
                      names.table + (names.pairs.empty() ? "" : ", " + names.pairs) +
                      summary.reported;
  const std::string stable = summary.stability >= 0.0
                                 ? string_printf(", stability %.3f", summary.stability)
                                 : std::string();
  std::fprintf(stderr, "Done: %d generation%s in %.1f s, final score %f%s; wrote %s.\n",
               record.generations_run, record.generations_run == 1 ? "" : "s",
               seconds_since(record.start), static_cast<double>(best.score), stable.c_str(),
               files.c_str());
  // A signal that came after the ending was settled still sets the exit status.
  const int exit_signal = stop_signal_number != 0 ? stop_signal_number : stop_late();
  if (exit_signal != 0) {
    kv_error("Stopped by signal %d after generation %d.", exit_signal, record.generations_run);
    kv_quit(128 + exit_signal);
  }
}

// ---- Inputs that outputs would overwrite ----

struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<file_identity> identity_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_identity{st.st_dev, st.st_ino};
}

// The path with links resolved; for a name that does not exist yet, its folder's.
std::string resolved(const std::string& path) {
  if (char* full = realpath(path.c_str(), nullptr)) {
    std::string text(full);
    std::free(full);
    return text;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* full = realpath(folder.c_str(), nullptr);
  if (full == nullptr) return path;
  std::string text = std::string(full) + "/" + name;
  std::free(full);
  return text;
}

// Every input of the run: the networks, the similarity file, the population list and the
// alignment files its first population-size lines name.
std::vector<std::string> run_inputs(const run_options& options) {
  std::vector<std::string> inputs = {options.source_path, options.target_path};
  if (options.matrix_path) inputs.push_back(*options.matrix_path);
  if (!options.list_path) return inputs;
  inputs.push_back(*options.list_path);
  text_reader list;
  if (!text_reader_open(list, *options.list_path)) return inputs;  // population_read says so
  const std::size_t slash = options.list_path->rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : options.list_path->substr(0, slash);
  std::string_view line;
  for (int32_t m = 0; m < options.population_size && text_reader_line(list, line); ++m)
    inputs.push_back(folder + "/" + std::string(trimwhitespace(line)));
  return inputs;
}

// Refuses the run before any work when one of its outputs would be one of its inputs: the same
// file under the same name after links are resolved, or through another link. The
// per-generation files are told by their name's pattern, as there may be very many: interval is
// that of the reports, -1 when they come as the time passes (any generation), 0 for none.
void refuse_outputs_over_inputs(const run_options& options, const std::vector<std::string>& outputs,
                                const std::string& report_stem, int32_t interval) {
  const std::vector<std::string>& named = outputs;  // their temporaries are always new files
  const std::string stem = resolved(report_stem);
  for (const std::string& input : run_inputs(options)) {
    const std::optional<file_identity> in = identity_of(input);
    if (!in) continue;  // its reader reports it
    const std::string full = resolved(input);
    std::string clash;
    for (const std::string& out : named) {
      const std::optional<file_identity> o = identity_of(out);
      if ((o && o->device == in->device && o->inode == in->inode) || resolved(out) == full)
        clash = out;
    }
    if (clash.empty() && interval != 0 && full.starts_with(stem)) {
      // STEM<generation>.txt
      std::string_view rest = std::string_view(full).substr(stem.size());
      if (rest.ends_with(".txt")) rest.remove_suffix(4);
      const bool digits = !rest.empty() && rest.size() < 10 &&
                          rest.find_first_not_of("0123456789") == std::string_view::npos &&
                          (rest.size() == 1 || rest[0] != '0');
      const long long g = digits ? std::stoll(std::string(rest)) : -1;
      if (g >= 0 && (interval < 0 || (g <= options.generations.value_or(0) && g % interval == 0)))
        clash = report_stem + std::string(rest) + ".txt";
    }
    if (!clash.empty()) {
      kv_error("The output file %s would overwrite the input file %s: choose another prefix (-o)",
               clash.c_str(), input.c_str());
      kv_quit(1);
    }
  }
}

// The name without its folders.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// How many worker threads the run starts: more than the members or the cores it may run on
// would have nothing to do, and the results do not depend on the count.
int32_t threads_started(const run_options& options) {
  int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  return std::clamp(std::min(options.threads, options.population_size), 1, std::max(cores, 1));
}

// The best member of each round as the round ends, with its score and the start it came from:
// how many of them agree on a pair of the final alignment says how robust the pair is, and how
// alike the best two from different starts end says how sure the answer is.
struct round_lines {
  std::vector<std::vector<int32_t>> bests;
  std::vector<double> scores;
  std::vector<int32_t> starts;
};

void round_lines_add(round_lines& lines, const population& p, int32_t start) {
  const alignment& a = *p.alignments[0];
  kv_allocate("round bests", [&] {
    lines.bests.emplace_back(a.perm.map.begin(), a.perm.map.begin() + a.domain->vertex_count);
    lines.scores.push_back(a.score);
    lines.starts.push_back(start);
  });
}

// The stability line of a run with local search's record, from its rounds, or, when they hold no
// two starts, with a short check line made now: a new population from a start no round used (a
// kept growth, or a random one) after its first moves, given the time the run's own start took.
// Its members replace the population's. The figure is -1 after a signal that left none.
std::string run_stability(population& p, const carrier& c, round_lines& lines,
                          const local_search_schedule& schedule,
                          const local_search_schedule& grown_schedule, int32_t rounds,
                          double check_seconds, bool budgeted, double& stability) {
  const char* compared = "the two best rounds";
  stability = rounds_stability(lines.bests, lines.scores, lines.starts);
  if (stability < 0.0 && stop_signal() == 0) {
    stop_set_deadline(budgeted ? check_seconds + 1.0 : -1.0);
    // A grown run's check grows from the plan's next start, one no round has taken.
    const bool grown_check = p.plan && p.plan->starts.size() >= 2;
    // A growth's first moves start cold, as a grown round's do: hot moves would undo it.
    p.temperature = local_search_temperature(grown_check ? grown_schedule : schedule, 0.0);
    population_begin_round(p, c, rounds, grown_check);
    round_lines_add(lines, p, population_round_start(p));
    stability = rounds_stability(lines.bests, lines.scores, lines.starts);
    // First moves from a random start get nowhere near where a whole round does.
    compared = grown_check ? "the round and a short check from another growth"
                           : "the round and a short random check, which errs low";
  }
  if (stability < 0.0) return "stability: none (stopped before the check)\n";
  return string_printf("stability: %.3f (source proteins mapped alike by %s)\n", stability,
                       compared);
}

}  // namespace

double run_share_done(const run_options& options, int32_t g, double elapsed, double begun) {
  double done = 0.0;
  if (options.generations && *options.generations > 0)
    done = static_cast<double>(g - 1) / *options.generations;
  if (options.time_budget) {
    const double left = *options.time_budget - begun;
    done = std::max(done, left > 0.0 ? (elapsed - begun) / left : 1.0);
  }
  return std::min(done, 1.0);
}

void run_simulation(const run_options& options) {
  stop_catch_signals();
  const bool seed_from_clock = !options.seed;
  const uint64_t run_seed =
      seed_from_clock ? static_cast<uint64_t>(std::time(nullptr)) : *options.seed;
  const char* prefix = options.prefix.c_str();
  const char* tag = measure_name(options.measure);
  const int32_t generations = options.generations.value_or(-1);
  // Reports come every interval generations, or, under a budget without -n, as the time passes
  // each f-th of the budget.
  const int32_t interval =
      options.generations && options.frequency > 0 ? generations / options.frequency : 0;
  const bool reports_by_time = !options.generations && options.frequency > 0;
  const std::string report_stem =
      string_printf("%s_%s_%d_%d_", prefix, tag, options.population_size, generations);
  const std::string stats_path = string_printf("%s_stats.txt", prefix);
  const std::string final_stats_path = string_printf("%s_final_stats.txt", prefix);
  const std::string final_alignment_path = string_printf("%s_final_alignment.txt", prefix);
  const std::string subgraph_path = string_printf("%s_final_visualize.sif", prefix);
  const std::string table_path = string_printf("%s_stats.tsv", prefix);
  const std::string pairs_path = string_printf("%s_final_pairs.tsv", prefix);

  // Before any work: no output may overwrite an input, and no other run may write under the
  // prefix (the lock is the first file made, so a missing or unwritable folder stops here too).
  run_record record;
  record.path = string_printf("%s_run.txt", prefix);
  const std::string lock_path = string_printf("%s.lock", prefix);
  refuse_outputs_over_inputs(options,
                             {lock_path, record.path, stats_path, final_stats_path,
                              final_alignment_path, subgraph_path, table_path, pairs_path},
                             report_stem, reports_by_time ? -1 : interval);
  output_lock(lock_path, options.prefix, options.command_line);
  {
    const std::vector<std::string> named = {record.path,          stats_path,    final_stats_path,
                                            final_alignment_path, subgraph_path, table_path,
                                            pairs_path};
    const std::string stem(base_name(report_stem));
    output_remove_stale_temporaries(record.path, [&](std::string_view name) {
      for (const std::string& path : named)
        if (base_name(path) == name) return true;
      // A report's: STEM<generation>.txt
      if (!name.starts_with(stem) || !name.ends_with(".txt")) return false;
      const std::string_view generation = name.substr(stem.size(), name.size() - stem.size() - 4);
      return !generation.empty() &&
             generation.find_first_not_of("0123456789") == std::string_view::npos;
    });
  }
  record.start = std::chrono::steady_clock::now();
  stop_set_deadline(options.time_budget.value_or(-1.0));  // none from an earlier run either
  const int32_t threads = threads_started(options);
  record.head =
      string_printf("kovra %s\ncommand: %s\nseed: %llu%s\nthreads: %d", kv_version(),
                    options.command_line.c_str(), static_cast<unsigned long long>(run_seed),
                    seed_from_clock ? " (from the clock)" : "", threads);
  if (threads != options.threads) record.head += string_printf(" (-t %d)", options.threads);
  record.head += "\n";
  // Every setting the run uses, defaults included, so that the record alone can repeat it.
  record.head += settings_record(options);
  run_record_write(record, "");
  g_record = &record;
  kv_set_quit_hook(run_record_on_quit);
  // An error thrown out of the run reaches kv_quit from main, after this frame is gone: the
  // record is handed to the hook on the way out, to be completed with the exit status.
  struct record_handover {
    run_record& record;
    ~record_handover() {
      if (g_record == &record) g_record = new run_record(std::move(record));
    }
  } handover{record};
  // An output name that is a folder or a link is refused now, not after the search; so is the
  // first report's.
  for (const std::string& path : {stats_path, final_stats_path, final_alignment_path,
                                  subgraph_path, table_path, pairs_path}) {
    if (path == stats_path && options.frequency == 0) continue;
    if (path == pairs_path && options.local_moves == 0) continue;
    output_check_name(path);
  }
  if (options.frequency > 0) output_check_name(report_stem + "0.txt");
  // Until the members are made there is nothing to write: a signal ends the run at once, from
  // the readers of the inputs.
  const stop_token reading = stop_token_of_signals();
  const message_sink& messages = terminal_messages();

  // Declared in the order they depend on each other, so that the population (which points at
  // the networks) goes first when the run ends.
  std::string summary;
  const std::unique_ptr<graph> g1 =
      network_read(options.source_path, options.network, summary, messages, reading);
  run_record_add_network(record, "source", options.source_path, *g1, summary);
  reading_stop_check(reading);
  const std::unique_ptr<graph> g2 =
      network_read(options.target_path, options.network, summary, messages, reading);
  run_record_add_network(record, "target", options.target_path, *g2, summary);
  reading_stop_check(reading);
  if (g1->vertex_count > g2->vertex_count) {
    kv_error(
        "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
    kv_error(
        "Network 1 (%s) has %s vertices, Network 2 (%s) %s: swap -G and -H (and the two "
        "name columns of a -d similarity file).",
        options.source_path.c_str(), with_commas(g1->vertex_count).c_str(),
        options.target_path.c_str(), with_commas(g2->vertex_count).c_str());
    kv_quit(1);
  }
  memory_plan plan_of_memory;
  plan_of_memory.source_vertices = g1->vertex_count;
  plan_of_memory.source_edges = g1->edge_count;
  plan_of_memory.target_vertices = g2->vertex_count;
  plan_of_memory.target_edges = g2->edge_count;
  plan_of_memory.population_size = options.population_size;
  plan_of_memory.offspring = options.population_size - options.elite;
  plan_of_memory.threads = threads;
  plan_of_memory.local_search = options.local_moves > 0;
  plan_of_memory.dense_matrix =
      options.matrix_path &&
      carrier_holds_dense_matrix(*options.matrix_path, *g1, *g2, options.sparse_matrix, reading);
  memory_check(memory_estimate_make(plan_of_memory));
  const std::unique_ptr<carrier> c =
      carrier_create(*g1, *g2, options.measure, options.alpha,
                     options.matrix_path ? options.matrix_path->c_str() : nullptr,
                     options.sparse_matrix, messages, reading);
  if (options.matrix_path) {
    record.head += "similarity: " + *options.matrix_path + " (" +
                   similarity_summary_text(c->summary, g1->vertex_count) +
                   (c->sparse ? ", pairs not listed count 0)\n" : ")\n");
    record.head += similarity_record_text(c->summary);
  } else {
    record.head += "similarity: none\n";
  }
  run_record_write(record, "");
  reading_stop_check(reading);  // from here on a stop writes the best alignment made
  // Runs with local search grow their members from the networks unless told otherwise, and
  // keep the growths when one stands out.
  std::unique_ptr<seeding_plan> plan;
  bool mixed = false;
  if (options.local_moves > 0 && !options.list_path && !options.random_start) {
    // The trials may take kGrowthShare of what is left of the budget.
    const double trial_seconds =
        options.time_budget ? kGrowthShare * (*options.time_budget - seconds_since(record.start))
                            : std::numeric_limits<double>::infinity();
    // Without a budget, a run of so many generations: the nuclei's anneals take no more moves
    // than the search itself will, so that the trials never outweigh a short run.
    const double search_moves =
        options.time_budget || !options.generations
            ? std::numeric_limits<double>::infinity()
            : static_cast<double>(*options.generations) *
                  (options.population_size - options.elite) * options.local_moves;
    plan = seeding_plan_make(*g1, *g2, *c, threads, trial_seconds, search_moves);
    mixed = !seeding_plan_convincing(*plan) && seeding_plan_promising(*plan);
    const char* how = seeding_plan_convincing(*plan) ? "grown"
                      : mixed                        ? "mixed, rounds grown and at random"
                                                     : "random, no growth stands out";
    // The growths made: the budget's share may end the trials before all are tried.
    const auto made = std::count_if(plan->seed_quality.begin(), plan->seed_quality.end(),
                                    [](double quality) { return quality >= 0.0; });
    record.head +=
        made == 0 ? std::string("start: random, no growth finished within its share\n")
                  : string_printf("start: %s (best of %td growth%s scores %f, the median %f)\n",
                                  how, made, made == 1 ? "" : "s", plan->seed_quality[0],
                                  seeding_plan_median(*plan));
    if (!mixed && !seeding_plan_convincing(*plan)) plan.reset();
  } else {
    record.head += options.list_path      ? "start: the population list\n"
                   : options.random_start ? "start: random (--random-start)\n"
                                          : "start: random\n";
  }
  run_record_write(record, "");
  const bool grown = plan != nullptr && !mixed;
  const clock_point population_start = std::chrono::steady_clock::now();
  const std::unique_ptr<population> p =
      options.list_path
          ? population_read(*c, options.population_size, options.elite, *g1, *g2,
                            *options.list_path, threads, run_seed, {options.target_first}, messages)
      : grown ? population_grown(*c, options.population_size, options.elite, *g1, *g2, threads,
                                 run_seed, std::move(plan))
      : mixed ? population_mixed(*c, options.population_size, options.elite, *g1, *g2, threads,
                                 run_seed, std::move(plan))
              : population_random(*c, options.population_size, options.elite, *g1, *g2, threads,
                                  run_seed);

  // With local search the members take their moves before anything is reported, and every
  // generation's moves run at the temperature of the share of the run done when it starts.
  population_local_search_enable(*p, options.local_moves);
  local_search_schedule schedule;
  local_search_schedule grown_schedule;  // a mixed run's grown rounds
  int32_t rounds = 1;
  double check_seconds = 0.0;
  if (p->local_moves > 0) {
    schedule = population_local_search_schedule(*p, *c);
    grown_schedule = schedule;
    grown_schedule.start *= kGrownStartCooling;
    grown_schedule.end *= kGrownStartCooling;
    if (grown) schedule = grown_schedule;
    p->temperature = local_search_temperature(schedule, 0.0);
    // The moves at the start temperature undo structure; a good alignment read with -i is kept
    // (grown starts are cooled from colder, and a random one is not worth a merge).
    if (options.list_path) population_keep_best(*p, *c);
    const clock_point moves_start = std::chrono::steady_clock::now();
    population_local_search(*p, *c);
    rounds = options.search_rounds;
    if (rounds == 0) {
      double expected =
          options.generations ? *options.generations : std::numeric_limits<double>::infinity();
      // A generation's moves are the offspring's, and they cost about half what the first
      // moves from a random start do (nearly all of which are kept; bench/NOTES.md).
      const double per_generation =
          seconds_since(moves_start) * p->offspring / p->population_size / kFirstMovesCost;
      if (options.time_budget && per_generation > 0.0) {
        const double left = *options.time_budget - seconds_since(record.start);
        expected = std::min(expected, std::max(left, 0.0) / per_generation);
      }
      rounds = population_search_rounds(*p, expected);
    }
    record.head += string_printf("search rounds: %d\ntemperatures: %g to %g\n", rounds,
                                 schedule.start, schedule.end);
    run_record_write(record, "");
    // Rounds that share one start cannot tell how sure the answer is: such a run ends with a
    // short line from another start, and leaves it the time its own start took.
    if (rounds < 2 || (grown && p->plan->starts.size() < 2))
      check_seconds = seconds_since(population_start);
  }
  // The search's own budget: a check line's time comes off the run's.
  run_options timing = options;
  if (timing.time_budget) *timing.time_budget = std::max(0.0, *timing.time_budget - check_seconds);

  std::fflush(stdout);
  // The statistics table, rewritten whole with every row.
  std::string table = kStatsTableHeader;
  int32_t reports = 0;
  // A report's files are queued for the writer thread, so the generations go on while they are
  // renamed into place; the statistics file is kept here too, as the disk may be behind.
  std::string stats_text;
  auto write_report = [&](int32_t generation) {
    const std::string report_path = report_stem + std::to_string(generation) + ".txt";
    output_queue_text(report_path, alignment_text(population_best(*p)));
    const best_statistics s = best_statistics_of(population_best(*p));
    const std::string block = stats_block(generation, s);
    std::fputs(block.c_str(), stdout);
    std::fflush(stdout);  // a batch job's log shows the block now, not at the end
    stats_text += block;
    output_queue_text(stats_path, stats_text);
    table += stats_table_row("report", generation, p->round + 1, seconds_since(record.start), s);
    output_queue_text(table_path, table);
    ++reports;
    run_record_add_file(record, report_path);
    run_record_add_file(record, stats_path);
    run_record_add_file(record, table_path);
    run_record_write_soon(record);
  };
  round_lines lines;
  int32_t timed_reports = 0;
  mixed_tally mixed_rounds;

  progress_line progress = progress_begin(options, record.start);
  if (options.frequency > 0) write_report(0);
  const double search_begins = seconds_since(record.start);
  for (int32_t g = 1; !options.generations || g <= generations; ++g) {
    if (stop_requested()) break;
    if (p->local_moves > 0) {
      // Each round cools from the start over its share of the search.
      const double done =
          run_share_done(timing, g, seconds_since(record.start), search_begins) * rounds;
      const int32_t round = std::min(static_cast<int32_t>(done), rounds - 1);
      if (round > p->round) {
        round_lines_add(lines, *p, population_round_start(*p));
        const bool grow_next = mixed_next_round_grown(mixed_rounds, *p);
        p->temperature =
            local_search_temperature(grow_next && mixed ? grown_schedule : schedule, 0.0);
        population_restart(*p, *c, round, grow_next);
      }
      p->temperature = local_search_temperature(p->round_grown && mixed ? grown_schedule : schedule,
                                                done - round);
    }
    population_step_roulette(*p, *c, g);
    record.generations_run = g;
    // One reading of the clock for the report and the budget, so that the last report falls on
    // the generation that ends the run.
    const double elapsed = seconds_since(record.start);
    bool report = interval > 0 && g % interval == 0;
    if (reports_by_time) {
      // One report however many marks a slow generation passed.
      const double marks = std::floor(elapsed / *timing.time_budget * options.frequency);
      const int32_t passed = static_cast<int32_t>(std::min<double>(marks, options.frequency));
      report = passed > timed_reports;
      timed_reports = std::max(timed_reports, passed);
    }
    if (report) {
      progress_clear(progress);
      write_report(g);
    }
    progress_update(progress, g, population_best(*p).score);
    if (timing.time_budget && elapsed >= *timing.time_budget) break;
  }
  progress_clear(progress);
  // The last merge may take a second past the budget for its mending moves; after a signal it
  // takes none.
  const bool budget_spent =
      timing.time_budget && seconds_since(record.start) >= *timing.time_budget;
  // The budget's deadline may end the run between two generations, after the last one read the
  // clock just short of the budget: its report is the last mark's.
  if (reports_by_time && budget_spent && stop_signal() == 0 && record.generations_run > 0 &&
      timed_reports < options.frequency) {
    timed_reports = options.frequency;
    write_report(record.generations_run);
  }
  if (budget_spent) stop_set_deadline(1.0);
  if (p->local_moves > 0) round_lines_add(lines, *p, population_round_start(*p));
  population_keep_best(*p, *c);

  // The best and the final population's agreement on its pairs are taken first, as a check line
  // replaces the members.
  const std::unique_ptr<alignment> best = alignment_calloc(*g1, *g2);
  if (!best) kv_quit(1);  // alignment_calloc has said why
  *best = population_best(*p);
  const int32_t final_round = p->round;
  std::string pairs_text;
  double stability = -1.0;
  std::string stability_line;
  if (p->local_moves > 0) {
    std::vector<const alignment*> members;
    kv_reserve(members, static_cast<std::size_t>(p->population_size), "members");
    for (int32_t m = 0; m < p->population_size; ++m) members.push_back(p->alignments[m].get());
    pairs_text = final_pairs_text(*best, lines.bests, members);
    stability_line = run_stability(*p, *c, lines, schedule, grown_schedule, rounds,
                                   check_seconds, options.time_budget.has_value(), stability);
  }

  const final_names names{final_stats_path, final_alignment_path, subgraph_path, table_path,
                          p->local_moves > 0 ? pairs_path : std::string()};
  const std::string reported =
      reports > 0 ? string_printf(", %s and %d report alignment%s", stats_path.c_str(), reports,
                                 reports == 1 ? "" : "s")
                  : std::string();
  run_end(record, *p, *best, table, pairs_text, names, budget_spent,
          {final_round, reported, stability, stability_line});
}

}  // namespace kovra
