// Entry point: reads the options of one alignment run, checks them in a fixed order (the first
// failing check prints its message on standard error and exits with status 1), turns the elite
// fraction into an elite count and hands the run's settings to run_simulation.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>

#include "kovra.hpp"
#include "run.hpp"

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
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(unhandled_exception);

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

  const char* g1_path = nullptr;
  const char* g2_path = nullptr;
  const char* list_path = nullptr;
  const char* prefix = nullptr;
  const char* measure_text = nullptr;
  const char* matrix_path = nullptr;
  const char* seed_text = nullptr;
  float alpha = 1.0f;
  bool alpha_given = false;
  int32_t population_size = -1;
  float elite_fraction = 0.5f;
  int32_t generations = -1;
  bool generations_given = false;
  int32_t frequency = 0;
  int32_t threads = 1;
  bool sparse_matrix = false;
  const char* moves_text = nullptr;
  const char* budget_text = nullptr;
  const char* rounds_text = nullptr;

  // The leading '+' keeps glibc from reordering: parsing stops at the first word that is not an
  // option. Unknown letters and missing arguments are reported by getopt itself and skipped.
  int option;
  while ((option = getopt(argc, argv, "+G:H:i:o:m:d:a:p:e:n:f:t:s:zl:T:r:h")) != -1) {
    switch (option) {
      case 'G':
        g1_path = optarg;
        break;
      case 'H':
        g2_path = optarg;
        break;
      case 'i':
        list_path = optarg;
        break;
      case 'o':
        prefix = optarg;
        break;
      case 'm':
        measure_text = optarg;
        break;
      case 'd':
        matrix_path = optarg;
        break;
      case 'a':
        alpha = to_single(kv_atof(optarg));
        alpha_given = true;
        break;
      case 'p':
        population_size = kv_atoi(optarg);
        break;
      case 'e':
        elite_fraction = to_single(kv_atof(optarg));
        break;
      case 'n':
        generations = kv_atoi(optarg);
        generations_given = true;
        break;
      case 'f':
        frequency = kv_atoi(optarg);
        break;
      case 't':
        threads = kv_atoi(optarg);
        break;
      case 's':
        seed_text = optarg;
        break;
      case 'z':
        sparse_matrix = true;
        break;
      case 'l':
        moves_text = optarg;
        break;
      case 'T':
        budget_text = optarg;
        break;
      case 'r':
        rounds_text = optarg;
        break;
      case 'h':
        show_help();
        leave(1);
      default:
        break;  // getopt has already complained
    }
  }

  if (g1_path == nullptr) reject("Network 1 undefined.\n");
  if (g2_path == nullptr) reject("Network 2 undefined.\n");
  if (prefix == nullptr) reject("Output file name undefined.\n");
  if (measure_text == nullptr) reject("Optimizing measure undefined.\n");
  run_options options;
  if (std::strcmp(measure_text, "EC") == 0) {
    options.measure = measure_kind::ec;
  } else if (std::strcmp(measure_text, "ICS") == 0) {
    options.measure = measure_kind::ics;
  } else if (std::strcmp(measure_text, "S3") == 0) {
    options.measure = measure_kind::s3;
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "Unknown measure: %s\n", measure_text);
    kv_quit(1);
  }
  if (!(alpha >= 0.0f && alpha <= 1.0f))
    reject("edge-node weight value, alpha, needs to be between 0 and 1\n");
  if (alpha_given && matrix_path == nullptr)
    reject("Node comparison data file needs to be specified using the -d option\n");
  if (sparse_matrix && matrix_path == nullptr)
    reject("Option -z needs a node comparison data file given with -d\n");
  if (population_size <= 0) reject("Population size must be specified as a positive integer.\n");
  // A time budget may stand in for the number of generations.
  const bool generation_cap = generations_given || budget_text == nullptr;
  if (generation_cap && generations < 0)
    reject("Number of generations must be specified a nonnegative integer.\n");
  if (!(elite_fraction >= 0.0f && elite_fraction <= 1.0f))
    reject("The ratio of elite members must be a real number between 0 and 1.\n");

  // The product is formed in double and rounded to single precision before truncation, so that
  // e.g. 0.7f * 10 (just below 7 in double) gives 7. Above 2^24 that rounding can go past the
  // population (and past the int32 range near 2^31); the count never exceeds the population.
  const float elite_product =
      static_cast<float>(static_cast<double>(elite_fraction) * population_size);
  const int32_t elite = static_cast<double>(elite_product) >= population_size
                            ? population_size
                            : static_cast<int32_t>(elite_product);

  if (frequency < 0 || (generation_cap && frequency > generations))
    reject(
        "Frequency of output must be a non-negative integer no more than the number of "
        "generations.\n");
  if (generation_cap && frequency != 0 && generations % frequency != 0)
    std::puts("You probably want the frequency of output to divide the number of generations.");
  if (threads <= 0) reject("Number of threads must be a positive integer.\n");

  std::optional<uint32_t> seed;
  if (seed_text != nullptr) {
    seed = kv_parse_seed(seed_text);
    if (!seed) reject("Random seed must be a non-negative integer.\n");
  }
  if (!generation_cap && frequency > 0)
    reject("Frequency of output needs the number of generations (-n).\n");
  int32_t moves = 0;
  if (moves_text != nullptr) {
    moves = kv_atoi(moves_text);
    if (moves < 0) reject("Number of local-search moves must be a non-negative integer.\n");
  }
  std::optional<double> time_budget;
  if (budget_text != nullptr) {
    const double budget = kv_atof(budget_text);
    if (!(budget > 0.0 && std::isfinite(budget)))
      reject("Time budget must be a positive number of seconds.\n");
    time_budget = budget;
  }
  int32_t rounds = 0;  // chosen by the run
  if (rounds_text != nullptr) {
    rounds = kv_atoi(rounds_text);
    if (rounds <= 0) reject("Number of search rounds must be a positive integer.\n");
  }

  options.source_path = g1_path;
  options.target_path = g2_path;
  if (list_path != nullptr) options.list_path = list_path;
  options.prefix = prefix;
  if (matrix_path != nullptr) options.matrix_path = matrix_path;
  options.sparse_matrix = sparse_matrix;
  options.alpha = alpha;
  options.population_size = population_size;
  options.elite = elite;
  if (generation_cap) options.generations = generations;
  options.time_budget = time_budget;
  options.local_moves = moves;
  options.search_rounds = rounds;
  options.frequency = frequency;
  options.threads = threads;
  options.seed = seed;
  options.command_line = kv_command_line(argc, argv);
  run_simulation(options);
  std::fflush(stdout);
  return 0;
}
