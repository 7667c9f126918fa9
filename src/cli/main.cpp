// Entry point: reads the options of one alignment run (or of --evaluate and --consensus) by the
// option table of settings.hpp, refusing any word it does not know, checks them in a fixed order
// (the first failing check prints its message on standard error and exits with status 1, before
// anything is read or written), turns the elite fraction into an elite count and hands the
// run's settings to run_simulation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/modes.hpp"
#include "eval/evaluate.hpp"
#include "base/kovra.hpp"
#include "cli/output.hpp"
#include "cli/run.hpp"
#include "cli/settings.hpp"
#include "cli/quit.hpp"

using namespace kovra;

namespace {

// Every exit from main goes through here so that a warning already printed on standard output is
// never lost, whatever the buffering of the two streams.
[[noreturn]] void leave(int status) {
  std::fflush(stdout);
  kv_quit(status);
}

// The check messages carry their own line end, so they bypass kv_error (which appends one).
[[noreturn]] void reject(const char* message) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  kv_quit(1);
}

// Narrowing a double outside the float range is undefined behaviour; saturate to infinity
// instead. NaN stays NaN, so it fails every range check written as !(lo <= x && x <= hi).
float to_single(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::infinity();
  if (value < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

[[noreturn]] void reject_word(const char* format, const std::string& word) {
  std::fflush(stdout);
  std::fprintf(stderr, format, word.c_str());
  kv_quit(1);
}

// What the command line gave: each option's values in the order given (a flag's are nullptr),
// and the words that are no option (the alignment files of --evaluate and --consensus).
struct option_words {
  std::vector<const char*> given[kOptionCount];
  std::vector<std::string> files;
  bool has(option_id id) const { return !given[static_cast<std::size_t>(id)].empty(); }
  const char* text(option_id id) const {
    return has(id) ? given[static_cast<std::size_t>(id)].back() : nullptr;
  }
};

// How the messages name an option: "-p", or "--min-score" when it has no letter.
std::string option_shown(const option_spec& o) {
  return o.letter != 0 ? std::string{'-', o.letter} : std::string("--") + o.name;
}

// Reads the words of the command line from argv[first] on, for the mode, refusing any word that
// is no option of the mode, no option's argument and (but for --evaluate and --consensus, whose
// other words are alignment files) anything else: a mistyped letter or a forgotten "-" must not
// run with other settings than the ones meant. Short options may be grouped ("-zh") and take
// their argument attached ("-p10") or as the next word; long ones as "--name value" or
// "--name=value". -h prints the help text and stops at the moment it is met. "--" ends the
// options; after it come alignment files only. An option given twice (but for the repeatable
// ones) is refused once the words are read, so that -h still wins: which of the two values was
// meant cannot be known.
option_words parse_options(int argc, char** argv, int first, option_mode mode) {
  option_words w;
  std::string repeated;  // the first option given twice
  auto refuse_unknown = [&](const std::string& word) {
    if (mode == mode_run)
      reject_word("Unknown option \"%s\" (kovra --help lists the options).\n", word);
    std::fflush(stdout);
    std::fprintf(stderr, "Unknown option for %s: %s\n", argv[1], word.c_str());
    kv_quit(1);
  };
  // Records a value (nullptr for a flag) of an option of the mode.
  auto note = [&](const option_spec* o, const char* value) {
    std::vector<const char*>& given = w.given[static_cast<std::size_t>(o->id)];
    if (!given.empty() && !o->repeatable && repeated.empty()) repeated = option_shown(*o);
    given.push_back(value);
    if (o->id != option_id::help) return;
    show_help();
    leave(1);
  };
  for (int k = first; k < argc; ++k) {
    const std::string_view word(argv[k]);
    if (word == "--") {
      if (mode == mode_run && k + 1 < argc)
        reject_word("Unexpected word \"%s\" after \"--\".\n", argv[k + 1]);
      w.files.insert(w.files.end(), argv + k + 1, argv + argc);
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      if (mode == mode_run) {
        reject_word("Unexpected word \"%s\" where an option should be (kovra --help lists them).\n",
                    argv[k]);
      }
      w.files.emplace_back(word);
      continue;
    }
    if (word[1] == '-') {
      const std::string_view body = word.substr(2);
      const std::string_view name = body.substr(0, body.find('='));
      const option_spec* o = option_by_name(name);
      if (o == nullptr || (o->modes & mode) == 0) refuse_unknown(argv[k]);
      const std::string written = std::string("--") + o->name;
      const bool attached = name.size() != body.size();
      if (o->kind == option_kind::flag) {
        if (attached) reject_word("Option %s takes no value.\n", written);
        note(o, nullptr);
      } else if (attached) {
        note(o, argv[k] + 2 + name.size() + 1);
      } else {
        if (k + 1 >= argc) reject_word("Option %s needs a value.\n", written);
        note(o, argv[++k]);
      }
      continue;
    }
    for (std::size_t at = 1; at < word.size(); ++at) {
      const option_spec* o = option_by_letter(word[at]);
      const std::string written{'-', word[at]};
      if (o == nullptr || (o->modes & mode) == 0) refuse_unknown(written);
      if (o->kind == option_kind::flag) {
        note(o, nullptr);
        continue;
      }
      if (at + 1 < word.size()) {
        note(o, argv[k] + at + 1);
      } else {
        if (k + 1 >= argc) reject_word("Option %s needs a value.\n", written);
        note(o, argv[++k]);
      }
      break;
    }
  }
  if (!repeated.empty()) reject_word("Option %s is given more than once.\n", repeated);
  return w;
}

// The value of a number option: the one given, or its default when the table's is a number;
// nullopt when neither. A text that is not wholly a number (for an integer option, a whole one)
// is refused, naming it.
std::optional<double> number_of(const option_words& w, option_id id) {
  const option_spec& o = option_of(id);
  const char* text = w.has(id) ? w.text(id) : o.fallback;
  if (!w.has(id) && (text == nullptr || !kv_parse_number(text))) return std::nullopt;
  std::optional<double> value;
  if (o.kind == option_kind::integer) {
    if (const std::optional<int64_t> whole = kv_parse_integer(text))
      value = static_cast<double>(*whole);
  } else {
    value = kv_parse_number(text);
  }
  if (!value) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 o.kind == option_kind::integer ? "Option %s needs a whole number, not \"%s\".\n"
                                                : "Option %s needs a number, not \"%s\".\n",
                 option_shown(o).c_str(), text);
    kv_quit(1);
  }
  return value;
}

// Whether a value lies in its option's range.
bool within(option_id id, double value) {
  return value >= option_of(id).least && value <= option_of(id).most;
}

// Refuses a value below its option's least with the option's own message, and a given value
// above its most naming the text given.
void check_range(const option_words& w, option_id id, double value, const char* below) {
  const option_spec& o = option_of(id);
  if (!(value >= o.least)) reject(below);
  if (!w.has(id) || !(value > o.most)) return;
  std::fflush(stdout);
  std::fprintf(stderr, "Option %s takes at most %.15g, not \"%s\".\n", option_shown(o).c_str(),
               o.most, w.text(id));
  kv_quit(1);
}

void refuse_sparse_without_matrix(const option_words& w) {
  if (w.has(option_id::sparse) && !w.has(option_id::matrix))
    reject("Option -z needs a node comparison data file given with -d\n");
}

// The options of the network readers, the same for every mode.
network_options network_options_of(const option_words& w) {
  network_options network;
  if (const std::optional<double> score = number_of(w, option_id::min_score)) {
    if (!within(option_id::min_score, *score))
      reject(
          "Option --min-score needs a finite number, such as 700 for STRING's high confidence.\n");
    network.min_score = score;
  }
  if (w.has(option_id::id_column)) network.id_column = w.text(option_id::id_column);
  network.keep_genetic = w.has(option_id::keep_genetic);
  return network;
}

// Allocations that matter are checked where they happen and name what failed; this catches any
// other std::bad_alloc that nobody handled (on any thread) so it never ends in an abort trace.
[[noreturn]] void unhandled_exception() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      kv_error("Error allocating memory. Not enough memory?");
      std::fflush(stdout);
      std::_Exit(1);
    } catch (const error& e) {
      // A library error thrown on a worker thread (an allocation that failed there) ends the
      // run as it does on the main thread.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", e.what());
      kv_quit(e.status);
    } catch (...) {
    }
  }
  std::abort();
}

// The modes that score given alignment files (--evaluate, --consensus): alignment file names
// and options in any order.
[[noreturn]] void alignment_files_mode(int argc, char** argv) {
  const bool evaluate = std::strcmp(argv[1], "--evaluate") == 0;
  const option_words w = parse_options(argc, argv, 2, evaluate ? mode_evaluate : mode_consensus);
  if (!w.has(option_id::source)) reject("Network 1 undefined.\n");
  if (!w.has(option_id::target)) reject("Network 2 undefined.\n");
  if (w.files.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s needs at least one alignment file.\n", argv[1]);
    kv_quit(1);
  }
  refuse_sparse_without_matrix(w);
  evaluate_options options;
  options.alignment_paths = w.files;
  options.source_path = w.text(option_id::source);
  options.target_path = w.text(option_id::target);
  if (w.has(option_id::matrix)) options.matrix_path = w.text(option_id::matrix);
  options.sparse_matrix = w.has(option_id::sparse);
  options.target_first = w.has(option_id::target_first);
  const auto& given = w.given;
  for (const char* path : given[static_cast<std::size_t>(option_id::annotations)])
    options.annotation_paths.emplace_back(path);
  for (const char* path : given[static_cast<std::size_t>(option_id::annotations_source)])
    options.source_annotation_paths.emplace_back(path);
  for (const char* path : given[static_cast<std::size_t>(option_id::annotations_target)])
    options.target_annotation_paths.emplace_back(path);
  if (w.has(option_id::aspect)) {
    const std::string_view aspect = w.text(option_id::aspect);
    if (aspect != "P" && aspect != "F" && aspect != "C") reject("--aspect must be P, F or C.\n");
    options.aspect = aspect[0];
  }
  options.network = network_options_of(w);
  network_options_check(options.network, options.source_path, options.target_path);
  if (options.aspect != 0 && options.annotation_paths.empty() &&
      options.source_annotation_paths.empty() && options.target_annotation_paths.empty())
    reject("Option --aspect needs --annotations: it chooses the rows of the annotation files.\n");
  if (evaluate) {
    evaluate_run(options);
  } else {
    consensus_run(options);
  }
  leave(0);
}

// The measure, the weight and the counts of the genetic search, checked in their fixed order.
void search_options_of(const option_words& w, run_options& options) {
  if (!w.has(option_id::source)) reject("Network 1 undefined.\n");
  if (!w.has(option_id::target)) reject("Network 2 undefined.\n");
  if (!w.has(option_id::prefix)) reject("Output file name undefined.\n");
  if (!w.has(option_id::measure)) reject("Optimizing measure undefined.\n");
  const std::string_view measure = w.text(option_id::measure);
  if (measure == "EC") {
    options.measure = measure_kind::ec;
  } else if (measure == "ICS") {
    options.measure = measure_kind::ics;
  } else if (measure == "S3") {
    options.measure = measure_kind::s3;
  } else {
    reject_word("Unknown measure: %s (the measures are EC, ICS and S3)\n", std::string(measure));
  }
  const float alpha = to_single(*number_of(w, option_id::alpha));
  if (!within(option_id::alpha, alpha))
    reject("edge-node weight value, alpha, needs to be between 0 and 1\n");
  if (w.has(option_id::alpha) && !w.has(option_id::matrix))
    reject("Node comparison data file needs to be specified using the -d option\n");
  refuse_sparse_without_matrix(w);
  const double population_size = number_of(w, option_id::population).value_or(0);
  check_range(w, option_id::population, population_size,
              "Population size must be specified as a positive integer.\n");
  // A time budget may stand in for the number of generations.
  const bool generation_cap = w.has(option_id::generations) || !w.has(option_id::budget);
  const double generations = number_of(w, option_id::generations).value_or(-1);
  if (generation_cap) {
    check_range(w, option_id::generations, generations,
                "Number of generations must be specified a nonnegative integer.\n");
  }
  const float elite_fraction = to_single(*number_of(w, option_id::elite));
  if (!within(option_id::elite, elite_fraction))
    reject("The ratio of elite members must be a real number between 0 and 1.\n");

  const double frequency = *number_of(w, option_id::frequency);
  if (frequency < 0 || (generation_cap && frequency > generations))
    reject(
        "Frequency of output must be a non-negative integer no more than the number of "
        "generations.\n");
  check_range(w, option_id::frequency, frequency, "");
  if (generation_cap && frequency != 0 && std::fmod(generations, frequency) != 0)
    std::puts("You probably want the frequency of output to divide the number of generations.");
  const double threads = *number_of(w, option_id::threads);
  check_range(w, option_id::threads, threads, "Number of threads must be a positive integer.\n");

  options.alpha = alpha;
  // Every count has passed a range check that keeps it well inside 32 bits.
  options.search.genetic.population_size = static_cast<int32_t>(population_size);
  options.search.genetic.elite =
      elite_count(elite_fraction, static_cast<int32_t>(population_size));
  if (generation_cap) options.search.genetic.generations = static_cast<int32_t>(generations);
  options.search.genetic.frequency = static_cast<int32_t>(frequency);
  options.search.threads = static_cast<int32_t>(threads);
}

// The seed, the local search and the budget, after the counts; options that would change
// nothing are refused, so that a run never looks as if it had them.
void local_search_options_of(const option_words& w, run_options& options) {
  if (w.has(option_id::seed)) {
    options.seed = kv_parse_seed(w.text(option_id::seed));
    if (!options.seed) reject("Random seed must be a non-negative integer.\n");
  }
  const double moves = *number_of(w, option_id::moves);
  check_range(w, option_id::moves, moves,
              "Number of local-search moves must be a non-negative integer.\n");
  if (const std::optional<double> budget = number_of(w, option_id::budget)) {
    // The budget's least, 0, is not a budget.
    if (!(*budget > 0.0 && std::isfinite(*budget)))
      reject("Time budget must be a positive number of seconds.\n");
    check_range(w, option_id::budget, *budget, "");
    options.search.time_budget = budget;
  }
  const double rounds = number_of(w, option_id::rounds).value_or(0);  // 0: chosen by the run
  if (w.has(option_id::rounds)) {
    check_range(w, option_id::rounds, rounds,
                "Number of search rounds must be a positive integer.\n");
  }
  const bool random_start = w.has(option_id::random_start);
  if (w.has(option_id::rounds) && moves == 0)
    reject("Option -r needs local search (-l with a positive number of moves): without it a run "
           "has one round.\n");
  if (random_start && moves == 0)
    reject("Option --random-start needs local search (-l with a positive number of moves): the "
           "plain genetic search always starts at random.\n");
  if (random_start && w.has(option_id::list))
    reject("Option --random-start has no effect with -i: the population list is the start.\n");
  if (w.has(option_id::target_first) && !w.has(option_id::list))
    reject("Option --target-first needs -i: a run reads no other alignment file.\n");
  options.search.local_moves = static_cast<int32_t>(moves);
  options.search.rounds.search_rounds = static_cast<int32_t>(rounds);
  options.search.start.random_start = random_start;
}

// The command line's work from its words to its exit status.
int command(int argc, char** argv) {
  if (argc < 2) {
    show_help();
    leave(1);
  }
  // Recognised only in the first place, so that every other command line parses as it always has.
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("kovra %s\n", kv_version());
    leave(0);
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    show_help();
    leave(0);
  }
  if (std::strcmp(argv[1], "--evaluate") == 0 || std::strcmp(argv[1], "--consensus") == 0)
    alignment_files_mode(argc, argv);

  const option_words w = parse_options(argc, argv, 1, mode_run);
  run_options options;
  search_options_of(w, options);
  local_search_options_of(w, options);
  options.network = network_options_of(w);
  options.source_path = w.text(option_id::source);
  options.target_path = w.text(option_id::target);
  network_options_check(options.network, options.source_path, options.target_path);

  if (w.has(option_id::list)) options.list_path = w.text(option_id::list);
  options.prefix = w.text(option_id::prefix);
  if (w.has(option_id::matrix)) options.matrix_path = w.text(option_id::matrix);
  options.sparse_matrix = w.has(option_id::sparse);
  options.target_first = w.has(option_id::target_first);
  options.command_line = kv_command_line(argc, argv);
  output_relay_stdout();  // printing never holds up the run, whoever reads it
  run_simulation(options);
  std::fflush(stdout);
  return 0;
}

}  // namespace

// The library's errors end here: the message on standard error, the exit status it carries.
int main(int argc, char** argv) {
  std::set_terminate(unhandled_exception);
  try {
    return command(argc, argv);
  } catch (const error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    leave(e.status);
  }
}
