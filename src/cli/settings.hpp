// The command line's options: one row per option with its names, its value, the modes that take
// it, its range and its default. The parser of every mode, the help text, the run record and the
// tests of the man page and the README read this table, so an option is added or changed here
// once. The rows are in the help's order and each row's id is its place (checked below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "model/carrier.hpp"
#include "io/formats.hpp"
#include "search/search_settings.hpp"

namespace kovra {

// The options, in the order of the table.
enum class option_id : uint8_t {
  source,              // -G
  target,              // -H
  list,                // -i
  prefix,              // -o
  measure,             // -m
  matrix,              // -d
  alpha,               // -a
  population,          // -p
  elite,               // -e
  generations,         // -n
  frequency,           // -f
  threads,             // -t
  seed,                // -s
  sparse,              // -z
  moves,               // -l
  budget,              // -T
  rounds,              // -r
  min_score,           // --min-score
  id_column,           // --id-column
  keep_genetic,        // --keep-genetic
  random_start,        // --random-start
  target_first,        // --target-first
  help,                // -h, --help
  annotations,         // --annotations
  annotations_source,  // --annotations-source
  annotations_target,  // --annotations-target
  aspect,              // --aspect
  version,             // --version
  evaluate,            // --evaluate
  consensus,           // --consensus
};

// What an option's value is: none (a flag), a text (a file name, a word), a whole number, any
// number. A first-word command (--version, --evaluate, --consensus) is a flag no mode takes later.
enum class option_kind : uint8_t { flag, text, integer, number };

// The modes of the command line: a run (a search), and those named by the first word.
enum option_mode : uint8_t {
  mode_none = 0,  // only as the first word of the command line
  mode_run = 1,
  mode_evaluate = 2,
  mode_consensus = 4,
  mode_files = mode_evaluate | mode_consensus,  // the modes that score given alignment files
  mode_all = mode_run | mode_files,
};

struct option_spec {
  option_id id;
  char letter = 0;             // 0 when the option has a long name only
  const char* name = nullptr;  // the long name without "--", or nullptr
  option_kind kind = option_kind::flag;
  const char* value = nullptr;     // the help's name of the value; nullptr for a flag
  uint8_t modes = mode_run;        // option_mode bits: the modes that accept the option
  bool repeatable = false;         // may be given more than once, every value kept
  bool required = false;           // the mode cannot go on without it (-n: unless -T is)
  double least = 0, most = 0;      // the range of a number, both included
  const char* fallback = nullptr;  // the default as the help, the man page and the README
                                   // show it; a number here is the value taken when the
                                   // option is absent
  bool help_default = false;       // the help shows "(default: fallback)"
  const char* help = "";           // the help's line
  const char* record = nullptr;    // the name of its line in the run record
};

inline constexpr double kNoLimit = std::numeric_limits<double>::max();

// Every option, in the help's order. The largest values of the counts and the budget are far
// beyond any useful run, and small enough that no count, and no product the run forms from
// them, overflows.
// clang-format off
inline constexpr option_spec kOptions[] = {
    {.id = option_id::source, .letter = 'G', .kind = option_kind::text, .value = "value",
     .modes = mode_all, .required = true, .help = "source network", .record = "source network"},
    {.id = option_id::target, .letter = 'H', .kind = option_kind::text, .value = "value",
     .modes = mode_all, .required = true, .help = "target network", .record = "target network"},
    {.id = option_id::list, .letter = 'i', .kind = option_kind::text, .value = "value",
     .fallback = "random", .help_default = true, .help = "initial population",
     .record = "population list"},
    {.id = option_id::prefix, .letter = 'o', .kind = option_kind::text, .value = "value",
     .required = true, .help = "output file"},
    {.id = option_id::measure, .letter = 'm', .kind = option_kind::text, .value = "value",
     .required = true, .help = "optimizing measure, edge", .record = "measure"},
    {.id = option_id::matrix, .letter = 'd', .kind = option_kind::text, .value = "file name",
     .modes = mode_run | mode_evaluate, .help = "node comparison data file",
     .record = "similarity"},
    {.id = option_id::alpha, .letter = 'a', .kind = option_kind::number, .value = "value",
     .least = 0, .most = 1, .fallback = "1.0", .help_default = true,
     .help = "edge to node score weight", .record = "alpha"},
    {.id = option_id::population, .letter = 'p', .kind = option_kind::integer, .value = "value",
     .required = true, .least = 1, .most = 1e8, .help = "population size",
     .record = "population"},
    {.id = option_id::elite, .letter = 'e', .kind = option_kind::number, .value = "value",
     .least = 0, .most = 1, .fallback = "0.5", .help_default = true,
     .help = "percentage elite members", .record = "elite"},
    {.id = option_id::generations, .letter = 'n', .kind = option_kind::integer, .value = "value",
     .required = true, .least = 0, .most = 1e9, .help = "number of generations",
     .record = "generations"},
    {.id = option_id::frequency, .letter = 'f', .kind = option_kind::integer, .value = "value",
     .least = 0, .most = 1e9, .fallback = "0", .help_default = true,
     .help = "frequency of output", .record = "reports"},
    {.id = option_id::threads, .letter = 't', .kind = option_kind::integer, .value = "value",
     .least = 1, .most = 1024, .fallback = "1", .help = "number of threads to use",
     .record = "threads"},
    {.id = option_id::seed, .letter = 's', .kind = option_kind::integer, .value = "value",
     .least = 0, .most = 4294967295.0, .fallback = "from the clock", .help_default = true,
     .help = "random seed", .record = "seed"},
    {.id = option_id::sparse, .letter = 'z', .modes = mode_run | mode_evaluate,
     .help = "pairs missing from the node comparison file count as 0"},
    {.id = option_id::moves, .letter = 'l', .kind = option_kind::integer, .value = "value",
     .least = 0, .most = 1e9, .fallback = "0", .help_default = true,
     .help = "local-search moves per child and initial member", .record = "moves"},
    {.id = option_id::budget, .letter = 'T', .kind = option_kind::number, .value = "value",
     .least = 0, .most = 1e9, .fallback = "none", .help_default = true,
     .help = "time budget in seconds; a run it ends is not reproducible",
     .record = "time budget"},
    {.id = option_id::rounds, .letter = 'r', .kind = option_kind::integer, .value = "value",
     .least = 1, .most = 1024, .fallback = "1 to 16, by the budget", .help_default = true,
     .help = "search rounds with local search, each from a new population",
     .record = "search rounds"},
    {.id = option_id::min_score, .name = "min-score", .kind = option_kind::number,
     .value = "value", .modes = mode_all, .least = -kNoLimit, .most = kNoLimit,
     .fallback = "all", .help_default = true,
     .help = "keep the interactions of a scored network file scored at least this",
     .record = "min score"},
    {.id = option_id::id_column, .name = "id-column", .kind = option_kind::text, .value = "name",
     .modes = mode_all, .fallback = kDefaultIdColumn, .help_default = true,
     .help = "BioGRID identifier column by its header name", .record = "id column"},
    {.id = option_id::keep_genetic, .name = "keep-genetic", .modes = mode_all,
     .fallback = "physical only", .help_default = true,
     .help = "keep the genetic interactions of BioGRID and PSI-MITAB files too",
     .record = "keep genetic"},
    {.id = option_id::random_start, .name = "random-start",
     .fallback = "grown, mixed or random, by the growths", .help_default = true,
     .help = "with -l, shuffled initial members", .record = "random start"},
    {.id = option_id::target_first, .name = "target-first", .modes = mode_all,
     .fallback = "source first", .help_default = true,
     .help = "alignment files (-i, --evaluate, --consensus) name the target first where both "
             "orders fit",
     .record = "target first"},
    {.id = option_id::help, .letter = 'h', .name = "help", .modes = mode_all,
     .help = "show this help text"},
    {.id = option_id::annotations, .name = "annotations", .kind = option_kind::text,
     .value = "file", .modes = mode_evaluate, .repeatable = true,
     .help = "GO annotation file, for the network it names more proteins of"},
    {.id = option_id::annotations_source, .name = "annotations-source",
     .kind = option_kind::text, .value = "file", .modes = mode_evaluate, .repeatable = true,
     .help = "GO annotation file of the source network"},
    {.id = option_id::annotations_target, .name = "annotations-target",
     .kind = option_kind::text, .value = "file", .modes = mode_evaluate, .repeatable = true,
     .help = "GO annotation file of the target network"},
    {.id = option_id::aspect, .name = "aspect", .kind = option_kind::text, .value = "P|F|C",
     .modes = mode_evaluate, .fallback = "all", .help = "the GO aspect kept: P, F or C"},
    {.id = option_id::version, .name = "version", .modes = mode_none,
     .help = "as the first word: print the version"},
    {.id = option_id::evaluate, .name = "evaluate", .modes = mode_none,
     .help = "as the first word: score the alignment files given"},
    {.id = option_id::consensus, .name = "consensus", .modes = mode_none,
     .help = "as the first word: the pairs that the alignment files map, and how many map each"},
};
// clang-format on

inline constexpr std::size_t kOptionCount = std::size(kOptions);

constexpr bool options_in_id_order() {
  for (std::size_t k = 0; k < kOptionCount; ++k)
    if (static_cast<std::size_t>(kOptions[k].id) != k) return false;
  return true;
}
static_assert(options_in_id_order(), "kOptions holds one row per option_id, in its order");

constexpr const option_spec& option_of(option_id id) {
  return kOptions[static_cast<std::size_t>(id)];
}

// The row of a letter or a long name, or nullptr.
constexpr const option_spec* option_by_letter(char letter) {
  for (const option_spec& o : kOptions)
    if (o.letter != 0 && o.letter == letter) return &o;
  return nullptr;
}
constexpr const option_spec* option_by_name(std::string_view name) {
  for (const option_spec& o : kOptions)
    if (o.name != nullptr && name == o.name) return &o;
  return nullptr;
}

// The settings of one run, as the command line gives them once checked.
struct run_options {
  std::string source_path;                  // -G
  std::string target_path;                  // -H
  std::optional<std::string> list_path;     // -i: initial population list (default: random)
  std::string prefix;                       // -o: prefix of every output file
  measure_kind measure = measure_kind::ec;  // -m
  std::optional<std::string> matrix_path;   // -d: node-similarity file
  bool sparse_matrix = false;               // -z: pairs missing from a CSV file count as 0
  float alpha = 1.0f;                       // -a: weight of the edge measure
  // -p, -e, -n, -f, -t, -l, -T, -r, --random-start, with their defaults; its seed is set from
  // seed below when the run starts.
  search_settings search;
  std::optional<uint32_t> seed;             // -s; the clock when not given
  bool target_first = false;                // --target-first: -i's files name the target first
  network_options network;                  // --min-score, --id-column, --keep-genetic
  std::string command_line;                 // as given, for the run record
};

// Writes the help text to standard output: the usage, then two lines for every option of a run.
void show_help();

// The run record's lines of the run's settings, "name: value" each, defaults filled in, in the
// table's order; the run writes the networks, the similarity file, the seed, the threads and
// the rounds itself, where it learns what they are.
std::string settings_record(const run_options& options);

}  // namespace kovra
