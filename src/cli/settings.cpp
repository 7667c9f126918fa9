// The help text and the run record's lines of the settings, from the option table.
#include "cli/settings.hpp"

#include <cstdio>

namespace kovra {

namespace {

// One number as a printf format gives it.
template <typename T>
std::string printed(const char* format, T value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const char* yes_no(bool yes) {
  return yes ? "yes" : "no";
}

// The value of an option's line in the run record, as the run uses it; empty for the options
// whose lines the run writes itself.
std::string record_value(option_id id, const run_options& options) {
  switch (id) {
    case option_id::list:
      return options.list_path.value_or("none");
    case option_id::measure:
      return measure_name(options.measure);
    case option_id::alpha:
      return printed("%g", static_cast<double>(options.alpha));
    case option_id::population:
      return printed("%d", options.search.genetic.population_size);
    case option_id::elite:
      return printed("%d", options.search.genetic.elite);  // the count of members
    case option_id::generations:
      return options.search.genetic.generations
                 ? printed("%d", *options.search.genetic.generations)
                 : "none";
    case option_id::frequency:
      return printed("%d", options.search.genetic.frequency);
    case option_id::moves:
      return printed("%lld", static_cast<long long>(options.search.local_moves));
    case option_id::budget:
      return options.search.time_budget ? printed("%g s", *options.search.time_budget) : "none";
    case option_id::min_score:
      return options.network.min_score ? printed("%g", *options.network.min_score) : "none";
    case option_id::id_column:
      return options.network.id_column.empty() ? kDefaultIdColumn : options.network.id_column;
    case option_id::keep_genetic:
      return yes_no(options.network.keep_genetic);
    case option_id::random_start:
      return yes_no(options.search.start.random_start);
    case option_id::target_first:
      return yes_no(options.target_first);
    default:
      return "";
  }
}

}  // namespace

void show_help() {
  static const char* const lines[] = {
      "Usage: kovra [options]\n",
      "Recommended: local search with a time budget (here 60 seconds on 6 threads):",
      "  kovra -G source.el -H target.el -o out/run -m S3 -p 12 -l 200000 -T 60 -t 6\n",
      "Scoring given alignments, and the pairs that several agree on (no search):",
      ("  kovra --evaluate ALIGNMENT... -G source -H target [-d file [-z]] [--annotations GAF]"
       " [--aspect P|F|C]"),
      "\t[--annotations-source GAF] [--annotations-target GAF] [--target-first]",
      "  kovra --consensus ALIGNMENT... -G source -H target [--target-first]\n",
      "Where options are:",
  };
  for (const char* line : lines) std::puts(line);
  // Then every option a run takes, from the table, two lines each.
  for (const option_spec& o : kOptions) {
    if ((o.modes & mode_run) == 0) continue;
    if (o.letter != 0)
      std::printf("  -%c", o.letter);
    else
      std::printf("  --%s", o.name);
    if (o.value != nullptr) std::printf(" <%s>", o.value);
    std::printf("\n\t%s", o.help);
    if (o.help_default) std::printf(" (default: %s)", o.fallback);
    std::putchar('\n');
  }
}

std::string settings_record(const run_options& options) {
  std::string lines;
  for (const option_spec& o : kOptions) {
    if ((o.modes & mode_run) == 0 || o.record == nullptr) continue;
    const std::string value = record_value(o.id, options);
    if (!value.empty()) lines += std::string(o.record) + ": " + value + "\n";
  }
  return lines;
}

}  // namespace kovra
