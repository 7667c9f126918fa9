// The run driver on the search (search/align.hpp): the lock, the run record, the inputs read,
// the reports and statistics blocks, the progress line, the final files and lines of a run.
#include "cli/run.hpp"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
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
#include "cli/quit.hpp"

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

std::string stats_block(int32_t generation, const best_statistics& s) {
  const std::string label = generation == -1 ? std::string("final") : std::to_string(generation);
  // New keys go after the old ones, so that readers of the older blocks still parse these.
  return string_printf(
      "generation %s\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\n"
      "node_correctness %f\nLCCS_vertices %d\nLCCS_edges %d\n\n",
      label.c_str(), s.score, s.node_score, s.ec, s.ics, s.s3, s.node_correctness, s.lccs.vertices,
      s.lccs.edges);
}

namespace {

// The header of the statistics table, PREFIX_stats.tsv, and one of its rows: kind is "report" or
// "final", elapsed the seconds since the run started.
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
  line.enabled = isatty(STDERR_FILENO) == 1 && options.search.genetic.generations.value_or(1) > 0;
  line.generations = options.search.genetic.generations;
  line.budget = options.search.time_budget;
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
void stage_final_files(compute_aux_space& space, const alignment& best, const std::string& block,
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
  alignment_common_subgraph_print(best, staged.back().file, space);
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
void run_end(run_record& record, compute_aux_space& space, const alignment& best,
             const best_statistics& final_statistics, std::string table,
             const std::string& pairs_text, const final_names& names, bool budget_spent,
             const run_summary& summary) {
  const std::string block = stats_block(-1, final_statistics);
  std::fputs(block.c_str(), stdout);
  table += stats_table_row("final", record.generations_run, summary.round + 1,
                           seconds_since(record.start), final_statistics);
  output_queue_wait();  // every report on disk before the final files
  std::deque<output_file> staged;  // an open file stays where it is
  std::vector<std::string> saved;
  stage_final_files(space, best, block, table, pairs_text, names, staged, saved);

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
  for (int32_t m = 0; m < options.search.genetic.population_size && text_reader_line(list, line);
       ++m)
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
      if (g >= 0 && (interval < 0 ||
                     (g <= options.search.genetic.generations.value_or(0) && g % interval == 0)))
        clash = report_stem + std::string(rest) + ".txt";
    }
    if (!clash.empty())
      kv_fail("The output file %s would overwrite the input file %s: choose another prefix (-o)",
              clash.c_str(), input.c_str());
  }
}

// The name without its folders.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The search's settings of a run with these options and seed (the clock's when -s is not given).
search_settings search_settings_of(const run_options& options, uint64_t seed) {
  search_settings s = options.search;
  s.start.population_list = options.list_path.has_value();
  s.seed = seed;
  return s;
}

}  // namespace

std::vector<partial_alignment> initial_alignments_read(const std::string& list_path,
                                                       int32_t count, const graph& g1,
                                                       const graph& g2,
                                                       const alignment_file_options& files) {
  text_reader list;
  if (!text_reader_open(list, list_path))
    kv_fail("Error reading population file: %s", list_path.c_str());
  std::printf("Reading alignments from: %s\n", list_path.c_str());
  // The folder part with the rules of POSIX dirname ("." when there is none).
  std::vector<char> copy(list_path.begin(), list_path.end());
  copy.push_back('\0');
  const std::string folder(dirname(copy.data()));
  std::vector<partial_alignment> members;
  for (int32_t m = 0; m < count; ++m) {
    std::string_view line;
    // A run asked to stop reads no more files; the search draws the rest of the members as for
    // a short list.
    if (stop_signal() != 0 || !text_reader_line(list, line)) {
      if (!list.error) break;
      text_reader_close(list);
      kv_fail("Error reading population file: %s", list_path.c_str());
    }
    // Entries are relative to the list's folder; an absolute one names its file as it is.
    const std::string_view entry = trimwhitespace(line);
    const std::string path =
        entry.starts_with('/') ? std::string(entry) : folder + "/" + std::string(entry);
    std::vector<std::string> notes;
    partial_alignment p = partial_alignment_read(g1, g2, path, files, &notes);
    for (const std::string& note : notes) kv_error("%s", note.c_str());
    if (p.mapped < g1.vertex_count) {
      const int32_t unmapped = g1.vertex_count - p.mapped;
      kv_error(
          "alignment file %s maps %d of the %d source proteins; the other %d %s mapped at random",
          path.c_str(), p.mapped, g1.vertex_count, unmapped, unmapped == 1 ? "is" : "are");
    }
    std::printf("Alignment %s read.\n", path.c_str());
    kv_allocate("alignment population", [&] { members.push_back(std::move(p)); });
  }
  text_reader_close(list);
  return members;
}

namespace {

// The names of a run's outputs, from its prefix.
struct run_paths {
  std::string report_stem;  // PREFIX_MEASURE_P_N_ of the report alignments
  std::string stats, final_stats, final_alignment, subgraph, table, pairs, record, lock;
  int32_t interval = 0;  // reports every interval generations; 0 for none or by the time
  bool reports_by_time = false;
};

run_paths run_paths_of(const run_options& options) {
  run_paths names;
  const char* prefix = options.prefix.c_str();
  const int32_t generations = options.search.genetic.generations.value_or(-1);
  // Reports come every interval generations, or, under a budget without -n, as the time passes
  // each f-th of the budget.
  names.interval = options.search.genetic.generations && options.search.genetic.frequency > 0
                       ? generations / options.search.genetic.frequency
                       : 0;
  names.reports_by_time =
      !options.search.genetic.generations && options.search.genetic.frequency > 0;
  names.report_stem = string_printf("%s_%s_%d_%d_", prefix, measure_name(options.measure),
                                    options.search.genetic.population_size, generations);
  names.stats = string_printf("%s_stats.txt", prefix);
  names.final_stats = string_printf("%s_final_stats.txt", prefix);
  names.final_alignment = string_printf("%s_final_alignment.txt", prefix);
  names.subgraph = string_printf("%s_final_visualize.sif", prefix);
  names.table = string_printf("%s_stats.tsv", prefix);
  names.pairs = string_printf("%s_final_pairs.tsv", prefix);
  names.record = string_printf("%s_run.txt", prefix);
  names.lock = string_printf("%s.lock", prefix);
  return names;
}

// Before any work: no output may overwrite an input, and no other run may write under the
// prefix (the lock is the first file made, so a missing or unwritable folder stops here too).
void run_claim_prefix(const run_options& options, const run_paths& names) {
  refuse_outputs_over_inputs(options,
                             {names.lock, names.record, names.stats, names.final_stats,
                              names.final_alignment, names.subgraph, names.table, names.pairs},
                             names.report_stem, names.reports_by_time ? -1 : names.interval);
  output_lock(names.lock, options.prefix, options.command_line);
  const std::vector<std::string> named = {names.record,          names.stats,    names.final_stats,
                                          names.final_alignment, names.subgraph, names.table,
                                          names.pairs};
  const std::string stem(base_name(names.report_stem));
  output_remove_stale_temporaries(names.record, [&](std::string_view name) {
    for (const std::string& path : named)
      if (base_name(path) == name) return true;
    // A report's: STEM<generation>.txt
    if (!name.starts_with(stem) || !name.ends_with(".txt")) return false;
    const std::string_view generation = name.substr(stem.size(), name.size() - stem.size() - 4);
    return !generation.empty() &&
           generation.find_first_not_of("0123456789") == std::string_view::npos;
  });
}

// An output name that is a folder or a link is refused now, not after the search; so is the
// first report's.
void run_check_names(const run_options& options, const run_paths& names) {
  for (const std::string& path : {names.stats, names.final_stats, names.final_alignment,
                                  names.subgraph, names.table, names.pairs}) {
    if (path == names.stats && options.search.genetic.frequency == 0) continue;
    if (path == names.pairs && options.search.local_moves == 0) continue;
    output_check_name(path);
  }
  if (options.search.genetic.frequency > 0) output_check_name(names.report_stem + "0.txt");
}

// The networks and the scoring context, read for the run, with the record's lines on them.
struct run_inputs_read {
  std::unique_ptr<graph> source, target;
  std::unique_ptr<carrier> scoring;
};

void run_check_sizes(const run_options& options, const graph& g1, const graph& g2) {
  if (g1.vertex_count <= g2.vertex_count) return;
  kv_fail(
      "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2\n"
      "Network 1 (%s) has %s vertices, Network 2 (%s) %s: swap -G and -H (and the two "
      "name columns of a -d similarity file).",
      options.source_path.c_str(), with_commas(g1.vertex_count).c_str(),
      options.target_path.c_str(), with_commas(g2.vertex_count).c_str());
}

void run_check_memory(const run_options& options, const graph& g1, const graph& g2,
                      int32_t threads, const stop_token& reading) {
  memory_plan plan_of_memory;
  plan_of_memory.source_vertices = g1.vertex_count;
  plan_of_memory.source_edges = g1.edge_count;
  plan_of_memory.target_vertices = g2.vertex_count;
  plan_of_memory.target_edges = g2.edge_count;
  plan_of_memory.population_size = options.search.genetic.population_size;
  plan_of_memory.offspring = options.search.genetic.population_size - options.search.genetic.elite;
  plan_of_memory.threads = threads;
  plan_of_memory.local_search = options.search.local_moves > 0;
  plan_of_memory.dense_matrix =
      options.matrix_path &&
      carrier_holds_dense_matrix(*options.matrix_path, g1, g2, options.sparse_matrix, reading);
  memory_check(memory_estimate_make(plan_of_memory));
}

// Until the members are made there is nothing to write: a stop signal ends the run at once (the
// readers throw its error).
run_inputs_read run_read_inputs(const run_options& options, run_record& record,
                                int32_t threads) {
  const stop_token reading = stop_token_of_signals();
  const message_sink& messages = terminal_messages();
  run_inputs_read in;
  std::string summary;
  in.source = network_read(options.source_path, options.network, summary, messages, reading);
  run_record_add_network(record, "source", options.source_path, *in.source, summary);
  reading_stop_check(reading);
  in.target = network_read(options.target_path, options.network, summary, messages, reading);
  run_record_add_network(record, "target", options.target_path, *in.target, summary);
  reading_stop_check(reading);
  run_check_sizes(options, *in.source, *in.target);
  run_check_memory(options, *in.source, *in.target, threads, reading);
  in.scoring = carrier_create(*in.source, *in.target, options.measure, options.alpha,
                              options.matrix_path ? options.matrix_path->c_str() : nullptr,
                              options.sparse_matrix, messages, reading);
  if (options.matrix_path) {
    record.head += "similarity: " + *options.matrix_path + " (" +
                   similarity_summary_text(in.scoring->summary, in.source->vertex_count) +
                   (in.scoring->sparse ? ", pairs not listed count 0)\n" : ")\n");
    record.head += similarity_record_text(in.scoring->summary);
  } else {
    record.head += "similarity: none\n";
  }
  run_record_write(record, "");
  reading_stop_check(reading);  // from here on a stop writes the best alignment made
  return in;
}

// The reports of a run: each report's files are queued for the writer thread, so the
// generations go on while they are renamed into place; the statistics file is kept here too,
// as the disk may be behind. The statistics table is rewritten whole with every row.
struct run_reports {
  std::string table = kStatsTableHeader;
  std::string stats_text;
  int32_t count = 0;
};

void run_report(run_record& record, const run_paths& names, run_reports& reports,
                const align_report& mark) {
  const std::string report_path = names.report_stem + std::to_string(mark.generation) + ".txt";
  output_queue_text(report_path, alignment_text(*mark.best));
  const std::string block = stats_block(mark.generation, mark.statistics);
  std::fputs(block.c_str(), stdout);
  std::fflush(stdout);  // a batch job's log shows the block now, not at the end
  reports.stats_text += block;
  output_queue_text(names.stats, reports.stats_text);
  reports.table += stats_table_row("report", mark.generation, mark.round,
                                   seconds_since(record.start), mark.statistics);
  output_queue_text(names.table, reports.table);
  ++reports.count;
  run_record_add_file(record, report_path);
  run_record_add_file(record, names.stats);
  run_record_add_file(record, names.table);
  run_record_write_soon(record);
}

// The search, with its record lines, reports and progress line on the way.
align_result run_search(const run_options& options, const run_paths& names, run_record& record,
                        const run_inputs_read& in, uint64_t seed, run_reports& reports) {
  const std::vector<partial_alignment> initial =
      options.list_path
          ? initial_alignments_read(*options.list_path, options.search.genetic.population_size,
                                    *in.source, *in.target, {options.target_first})
          : std::vector<partial_alignment>();
  search_settings settings = search_settings_of(options, seed);
  settings.time_spent = seconds_since(record.start);
  progress_line progress = progress_begin(options, record.start);
  align_observer observer;
  observer.record = [&](std::string_view line) {
    (record.head += line) += '\n';
    run_record_write(record, "");
  };
  observer.report = [&](const align_report& mark) {
    if (mark.generation == 0) std::fflush(stdout);
    progress_clear(progress);
    run_report(record, names, reports, mark);
  };
  observer.progress = [&](int32_t generation, double, double best) {
    record.generations_run = generation;
    progress_update(progress, generation, static_cast<float>(best));
  };
  std::fflush(stdout);
  align_result result =
      align(*in.source, *in.target, *in.scoring, settings, observer, stop_token_of_signals(),
            initial);
  progress_clear(progress);
  record.generations_run = result.generations_run;
  return result;
}

void run_simulation_body(const run_options& options, run_record& record) {
  const bool seed_from_clock = !options.seed;
  const uint64_t run_seed =
      seed_from_clock ? static_cast<uint64_t>(std::time(nullptr)) : *options.seed;
  const run_paths names = run_paths_of(options);
  record.path = names.record;
  run_claim_prefix(options, names);
  record.start = std::chrono::steady_clock::now();
  const int32_t threads = align_threads(search_settings_of(options, run_seed));
  record.head =
      string_printf("kovra %s\ncommand: %s\nseed: %llu%s\nthreads: %d", kv_version(),
                    options.command_line.c_str(), static_cast<unsigned long long>(run_seed),
                    seed_from_clock ? " (from the clock)" : "", threads);
  if (threads != options.search.threads)
    record.head += string_printf(" (-t %d)", options.search.threads);
  record.head += "\n";
  // Every setting the run uses, defaults included, so that the record alone can repeat it.
  record.head += settings_record(options);
  run_record_write(record, "");
  g_record = &record;
  kv_set_quit_hook(run_record_on_quit);
  run_check_names(options, names);
  const run_inputs_read in = run_read_inputs(options, record, threads);
  run_reports reports;
  const align_result result = run_search(options, names, record, in, run_seed, reports);
  const final_names files{names.final_stats, names.final_alignment, names.subgraph, names.table,
                          options.search.local_moves > 0 ? names.pairs : std::string()};
  const std::string reported =
      reports.count > 0 ? string_printf(", %s and %d report alignment%s", names.stats.c_str(),
                                        reports.count, reports.count == 1 ? "" : "s")
                        : std::string();
  const std::unique_ptr<compute_aux_space> space =
      compute_aux_space_malloc(*in.source, *in.target);
  run_end(record, *space, *result.best, result.statistics, reports.table, result.pairs_text,
          files, result.ended == "budget",
          {result.final_round, reported, result.stability, result.stability_line});
}

}  // namespace

void run_simulation(const run_options& options) {
  stop_catch_signals();
  run_record record;
  try {
    run_simulation_body(options, record);
  } catch (const error& e) {
    // The record says how the run ended, and no temporary file is left behind.
    kv_set_quit_hook(nullptr);
    run_record_on_quit(e.status);
    throw;
  }
}

}  // namespace kovra
