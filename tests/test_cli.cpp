// Command-line behaviour of the kovra executable: the help text, option parsing, the checks in
// their order with their exact messages, the frequency warning and the exit statuses. Every case
// runs the built binary in a fresh temporary directory with both streams captured.
//
// A command line that passes every check is recognised by the start of the run: the fixtures
// cli_net3.el (a-b-c, 3 vertices) and cli_net2.el (x-y, 2 vertices) are read and the run ends at
// once because network 1 is larger than network 2; nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/kovra.hpp"
#include "cli/settings.hpp"
#include "test_support.hpp"

namespace {

using kvtest::args_t;
using kvtest::quote;
using kvtest::run_result;

const std::string net3 = std::string(KOVRA_TEST_DATA) + "/cli_net3.el";
const std::string net2 = std::string(KOVRA_TEST_DATA) + "/cli_net2.el";

const char* const help_text =
    "Usage: kovra [options]\n"
    "\n"
    "Recommended: local search with a time budget (here 60 seconds on 6 threads):\n"
    "  kovra -G source.el -H target.el -o out/run -m S3 -p 12 -l 200000 -T 60 -t 6\n"
    "\n"
    "Scoring given alignments, and the pairs that several agree on (no search):\n"
    "  kovra --evaluate ALIGNMENT... -G source -H target [-d file [-z]] [--annotations GAF] "
    "[--aspect P|F|C]\n"
    "\t[--annotations-source GAF] [--annotations-target GAF] [--target-first]\n"
    "  kovra --consensus ALIGNMENT... -G source -H target [--target-first]\n"
    "\n"
    "Where options are:\n"
    "  -G <value>\n"
    "\tsource network\n"
    "  -H <value>\n"
    "\ttarget network\n"
    "  -i <value>\n"
    "\tinitial population (default: random)\n"
    "  -o <value>\n"
    "\toutput file\n"
    "  -m <value>\n"
    "\toptimizing measure, edge\n"
    "  -d <file name>\n"
    "\tnode comparison data file\n"
    "  -a <value>\n"
    "\tedge to node score weight (default: 1.0)\n"
    "  -p <value>\n"
    "\tpopulation size\n"
    "  -e <value>\n"
    "\tpercentage elite members (default: 0.5)\n"
    "  -n <value>\n"
    "\tnumber of generations\n"
    "  -f <value>\n"
    "\tfrequency of output (default: 0)\n"
    "  -t <value>\n"
    "\tnumber of threads to use\n"
    "  -s <value>\n"
    "\trandom seed (default: from the clock)\n"
    "  -z\n"
    "\tpairs missing from the node comparison file count as 0\n"
    "  -l <value>\n"
    "\tlocal-search moves per child and initial member (default: 0)\n"
    "  -T <value>\n"
    "\ttime budget in seconds; a run it ends is not reproducible (default: none)\n"
    "  -r <value>\n"
    "\tsearch rounds with local search, each from a new population (default: 1 to 16, by the "
    "budget)\n"
    "  --min-score <value>\n"
    "\tkeep the interactions of a scored network file scored at least this (default: all)\n"
    "  --id-column <name>\n"
    "\tBioGRID identifier column by its header name (default: Official Symbol)\n"
    "  --keep-genetic\n"
    "\tkeep the genetic interactions of BioGRID and PSI-MITAB files too (default: physical only)\n"
    "  --random-start\n"
    "\twith -l, shuffled initial members (default: grown, mixed or random, by the growths)\n"
    "  --target-first\n"
    "\talignment files (-i, --evaluate, --consensus) name the target first where both orders fit "
    "(default: source first)\n"
    "  -h\n"
    "\tshow this help text\n";

const char* const warning =
    "You probably want the frequency of output to divide the number of generations.\n";
const std::string size_error =
    "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2\n"
    "Network 1 (" + net3 + ") has 3 vertices, Network 2 (" + net2 +
    ") 2: swap -G and -H (and the two name columns of a -d similarity file).\n";

std::string joined(const args_t& args) {
  std::string line = "kovra";
  for (const std::string& a : args) (line += ' ') += quote(a);
  return line;
}

// args, then extra.
args_t appended(args_t args, std::initializer_list<std::string> extra) {
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The options of a run that passes every check, then extra; an option of the run that extra
// gives too ("-p 0", or "-p0" attached) is left out, as an option may be given only once.
args_t valid(std::initializer_list<std::string> extra = {}) {
  const args_t base = {"-G", net3, "-H", net2, "-o", "out", "-m", "EC", "-p", "10", "-n", "5"};
  args_t args;
  for (std::size_t i = 0; i < base.size(); i += 2) {
    const bool given = std::any_of(extra.begin(), extra.end(), [&](const std::string& word) {
      return word.starts_with(base[i]);
    });
    if (!given) args.insert(args.end(), {base[i], base[i + 1]});
  }
  return appended(args, extra);
}

// valid() without the option letter (and its argument), then extra.
args_t valid_without(char letter, std::initializer_list<std::string> extra = {}) {
  args_t all = valid();
  args_t args;
  for (std::size_t i = 0; i < all.size(); i += 2) {
    if (all[i] != std::string("-") + letter) {
      args.push_back(all[i]);
      args.push_back(all[i + 1]);
    }
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

class CliTest : public ::testing::Test {
 protected:
  run_result run(const args_t& args) { return kvtest::run_in(dir_.path, args); }

  // Nothing was written (the capture files are gone once a run returns).
  bool directory_empty() const { return std::filesystem::is_empty(dir_.path); }
  // The folder holds the run record alone, and it tells how the run ended.
  void expect_only_the_run_record(const std::string& ending) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path))
      names.push_back(e.path().filename().string());
    ASSERT_EQ(names, std::vector<std::string>{"out_run.txt"});
    const std::string record = kvtest::read_file(dir_.path / "out_run.txt");
    EXPECT_TRUE(record.ends_with(ending)) << record;
  }

  kvtest::temp_dir dir_;
};

// stdout of a run that passed every check and stopped at the network size check.
std::string run_start_output(bool with_warning) {
  return std::string(with_warning ? warning : "") + "Graph " + net3 +
         " read. 3 vertices, 2 edges.\n" + "Graph " + net2 + " read. 2 vertices, 1 edges.\n";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(CliTest, NoArgumentsPrintsHelpAndFails) {
  run_result r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.out), lines_of(help_text));
  EXPECT_EQ(r.out, help_text);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, HelpOptionStopsAtOnceWhereverItIs) {
  const args_t cases[] = {
      {"-h"},
      valid({"-h"}),                            // after a complete command line
      valid({"-m", "bogus", "-t", "0", "-h"}),  // the checks never run
      {"-h", "-x", "-G"},                       // later words are never parsed
      {"-Gnet", "-h"},
      {"-zh", "-x"},  // grouped flags
      valid({"--help"}),
      {"--evaluate", "a.txt", "-G", "x", "-H", "y", "-zh"},
      {"--consensus", "a.txt", "-h", "-G"},
  };
  for (const args_t& args : cases) {
    SCOPED_TRACE(joined(args));
    run_result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, help_text);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(directory_empty());
  }
}

// --version and --help answer with exit status 0, but only in the first place; elsewhere --help
// is -h and --version an unknown option.
TEST_F(CliTest, VersionAndLongHelpOnlyFirst) {
  run_result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kovra ") + KOVRA_VERSION_TEXT + "\n");
  EXPECT_EQ(version.err, "");
  run_result help = run({"--help", "-G", "x"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, help_text);
  EXPECT_EQ(help.err, "");
  run_result later = run({"-G", net3, "--version"});
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(later.out, "");
  EXPECT_EQ(later.err, "Unknown option \"--version\" (kovra --help lists the options).\n");
  EXPECT_TRUE(directory_empty());
}

// A word the command line does not know stops everything before any work, naming the word: a
// mistyped option must never run an alignment with other settings than the ones meant.
TEST_F(CliTest, WordsThatAreNoOptionAreRefused) {
  struct word_case {
    args_t args;
    std::string err;
  };
  const std::string unknown_L = "Unknown option \"-L\" (kovra --help lists the options).\n";
  args_t word_first = valid();
  word_first.insert(word_first.begin(), "net.el");
  args_t after_dash = valid_without('H');
  after_dash.insert(after_dash.begin() + 2, {"-", "-H", net2});
  const word_case cases[] = {
      {valid({"-L", "200000"}), unknown_L},
      {{"-L", "200000"}, unknown_L},  // before the checks of the missing options
      {valid({"-zL"}), unknown_L},    // inside a group
      {valid({"-x", "-h"}), "Unknown option \"-x\" (kovra --help lists the options).\n"},
      {valid({"--moves", "5"}), "Unknown option \"--moves\" (kovra --help lists the options).\n"},
      {valid({"--help=1"}), "Option --help takes no value.\n"},
      {word_first,
       "Unexpected word \"net.el\" where an option should be (kovra --help lists them).\n"},
      {after_dash, "Unexpected word \"-\" where an option should be (kovra --help lists them).\n"},
      {valid({"extra", "-t", "0"}),
       "Unexpected word \"extra\" where an option should be (kovra --help lists them).\n"},
      {valid({"--", "-t", "0"}), "Unexpected word \"-t\" after \"--\".\n"},
      // -p takes "-n" as its argument, which leaves "5" without an option.
      {valid_without('p', {"-p", "-n", "5"}),
       "Unexpected word \"5\" where an option should be (kovra --help lists them).\n"},
      {valid_without('p', {"-p", "-n"}), "Option -p needs a whole number, not \"-n\".\n"},
      {valid({"-p"}), "Option -p needs a value.\n"},
      {{"-G"}, "Option -G needs a value.\n"},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_empty());
  }
  // "--" at the very end ends the options and nothing else.
  run_result r = run(valid({"--"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, run_start_output(false));
  EXPECT_EQ(r.err, size_error);
}

// Each check in turn is the first to fail: every row repairs the fault reported by the row before
// it (replacing the option's value, or adding the option) while all later faults are still present.
TEST_F(CliTest, ChecksRunInOrder) {
  const char* const messages[] = {
      "Network 1 undefined.\n",
      "Network 2 undefined.\n",
      "Output file name undefined.\n",
      "Optimizing measure undefined.\n",
      "Unknown measure: ec (the measures are EC, ICS and S3)\n",
      "edge-node weight value, alpha, needs to be between 0 and 1\n",
      "Node comparison data file needs to be specified using the -d option\n",
      "Population size must be specified as a positive integer.\n",
      "Number of generations must be specified a nonnegative integer.\n",
      "The ratio of elite members must be a real number between 0 and 1.\n",
      "Frequency of output must be a non-negative integer no more than the number of "
      "generations.\n",
      "Number of threads must be a positive integer.\n",
      "Random seed must be a non-negative integer.\n",
  };
  const args_t repairs[] = {
      {"-G", net3},  {"-H", net2}, {"-o", "out"}, {"-m", "ec"}, {"-m", "EC"},
      {"-a", "0.5"}, {"-d", "x"},  {"-p", "10"},  {"-n", "5"},  {"-e", "0.5"},
      {"-f", "5"},   {"-t", "2"},  {"-s", "7"},
  };
  args_t args = {"-a", "1.5", "-z", "-p", "0", "-n", "-1", "-e",
                 "2",  "-f",  "-1", "-t", "0", "-s", "x"};
  for (std::size_t i = 0; i < std::size(messages); ++i) {
    SCOPED_TRACE(joined(args));
    run_result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, messages[i]);
    const auto at = std::find(args.begin(), args.end(), repairs[i][0]);
    if (at == args.end())
      args.insert(args.end(), repairs[i].begin(), repairs[i].end());
    else
      *(at + 1) = repairs[i][1];
  }
  SCOPED_TRACE(joined(args));
  run_result r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, run_start_output(false));
  EXPECT_EQ(r.err, size_error);
}

TEST_F(CliTest, RejectedCommandLines) {
  struct reject_case {
    args_t args;
    const char* err;
    const char* out = "";
  };
  const char* const measure_msg = "Unknown measure: ec (the measures are EC, ICS and S3)\n";
  const char* const alpha_msg = "edge-node weight value, alpha, needs to be between 0 and 1\n";
  const char* const no_matrix =
      "Node comparison data file needs to be specified using the -d option\n";
  const char* const sparse_msg = "Option -z needs a node comparison data file given with -d\n";
  const char* const population_msg = "Population size must be specified as a positive integer.\n";
  const char* const generations_msg =
      "Number of generations must be specified a nonnegative integer.\n";
  const char* const elite_msg =
      "The ratio of elite members must be a real number between 0 and 1.\n";
  const char* const frequency_msg =
      "Frequency of output must be a non-negative integer no more than the number of "
      "generations.\n";
  const char* const threads_msg = "Number of threads must be a positive integer.\n";
  const char* const seed_msg = "Random seed must be a non-negative integer.\n";
  const char* const moves_msg = "Number of local-search moves must be a non-negative integer.\n";
  const char* const budget_msg = "Time budget must be a positive number of seconds.\n";
  const char* const rounds_msg = "Number of search rounds must be a positive integer.\n";
  const reject_case cases[] = {
      {valid_without('G'), "Network 1 undefined.\n"},
      {valid_without('H'), "Network 2 undefined.\n"},
      {valid_without('o'), "Output file name undefined.\n"},
      {valid_without('m'), "Optimizing measure undefined.\n"},
      {valid({"-m", "ec"}), measure_msg},
      {valid({"-m", "EC "}), "Unknown measure: EC  (the measures are EC, ICS and S3)\n"},
      {valid({"-m", ""}), "Unknown measure:  (the measures are EC, ICS and S3)\n"},
      {valid({"-m", "%s%n"}), "Unknown measure: %s%n (the measures are EC, ICS and S3)\n"},
      {valid({"-a", "1.5", "-d", "x"}), alpha_msg},  // before the -d check
      {valid({"-a", "1.5"}), alpha_msg},
      {valid({"-a", "-0.01", "-d", "x"}), alpha_msg},
      {valid({"-a", "nan", "-d", "x"}), "Option -a needs a number, not \"nan\".\n"},
      {valid({"-a", " 0.5xyz", "-d", "x"}), "Option -a needs a number, not \" 0.5xyz\".\n"},
      {valid({"-a", "0,5", "-d", "x"}), "Option -a needs a number, not \"0,5\".\n"},
      {valid({"-a", "1e39", "-d", "x"}), alpha_msg},    // beyond single precision
      {valid({"-a", "-1e400", "-d", "x"}), alpha_msg},  // beyond double precision
      {valid({"-a", "0.5"}), no_matrix},
      {valid({"-a", "1"}), no_matrix},  // any -a counts
      {valid({"-a", "0.5", "-z"}), no_matrix},
      {valid({"-z"}), sparse_msg},
      {valid({"-z", "-p", "0"}), sparse_msg},
      {valid_without('p'), population_msg},
      {valid({"-p", "0"}), population_msg},
      {valid({"-p", "-3"}), population_msg},
      {valid({"-p", "abc"}), "Option -p needs a whole number, not \"abc\".\n"},
      {valid({"-p", "10abc"}), "Option -p needs a whole number, not \"10abc\".\n"},
      {valid({"-p", "10-1"}), "Option -p needs a whole number, not \"10-1\".\n"},
      {valid({"-a", "0.5.1", "-d", "x"}), "Option -a needs a number, not \"0.5.1\".\n"},
      {valid({"-p", "1.5e0"}), "Option -p needs a whole number, not \"1.5e0\".\n"},
      {valid({"-p", "0x10"}), "Option -p needs a whole number, not \"0x10\".\n"},
      {valid({"-p", "99999999999"}), "Option -p takes at most 100000000, not \"99999999999\".\n"},
      {valid({"-p", "1e400"}), "Option -p takes at most 100000000, not \"1e400\".\n"},
      {valid({"-n", " 5"}), "Option -n needs a whole number, not \" 5\".\n"},
      {valid({"-n", "5 "}), "Option -n needs a whole number, not \"5 \".\n"},
      {valid({"-n", "99999999999", "-f", "7"}),
       "Option -n takes at most 1000000000, not \"99999999999\".\n"},
      {valid({"-l", "200,000"}), "Option -l needs a whole number, not \"200,000\".\n"},
      {valid({"-l", "2e5x"}), "Option -l needs a whole number, not \"2e5x\".\n"},
      {valid({"-l", "1e10"}), "Option -l takes at most 1000000000, not \"1e10\".\n"},
      {valid({"-f", "1x"}), "Option -f needs a whole number, not \"1x\".\n"},
      {valid({"-t", "99999999999"}), "Option -t takes at most 1024, not \"99999999999\".\n"},
      {valid({"-t", "1025"}), "Option -t takes at most 1024, not \"1025\".\n"},
      {valid({"-r", "2147483647"}), "Option -r takes at most 1024, not \"2147483647\".\n"},
      {valid({"-T", "1e10"}), "Option -T takes at most 1000000000, not \"1e10\".\n"},
      {valid_without('n', {"-T", "5", "-f", "2e9"}),
       "Option -f takes at most 1000000000, not \"2e9\".\n"},
      {valid({"-p", "-99999999999"}), population_msg},
      {valid_without('n'), generations_msg},
      {valid({"-n", "-1"}), generations_msg},
      {valid({"-n", "-99999999999999999999999"}), generations_msg},
      {valid({"-e", "1.01"}), elite_msg},
      {valid({"-e", "-0.5"}), elite_msg},
      {valid({"-e", "nan"}), "Option -e needs a number, not \"nan\".\n"},
      {valid({"-e", "1e39"}), elite_msg},
      {valid({"-n", "0", "-f", "1"}), frequency_msg},
      {valid({"-f", "6"}), frequency_msg},
      {valid({"-f", "-1"}), frequency_msg},
      {valid({"-t", "0"}), threads_msg},
      {valid({"-t", "-1"}), threads_msg},
      {valid({"-t", "abc"}), "Option -t needs a whole number, not \"abc\".\n"},
      {valid({"-n", "10", "-f", "3", "-t", "0"}), threads_msg, warning},  // warning comes first
      {valid({"-s", "4294967296"}), seed_msg},
      {valid({"-s", "-1"}), seed_msg},
      {valid({"-s", "12abc"}), seed_msg},
      {valid({"-s", ""}), seed_msg},
      {valid({"-s", " 7"}), seed_msg},
      {valid({"-s", "+7"}), seed_msg},
      {valid({"-s", "99999999999999999999"}), seed_msg},
      // A time budget stands in for -n, and reports are then spread over the budget.
      {valid_without('n', {"-T", "0", "-f", "2", "-l", "-1"}), moves_msg},  // in the help's order
      {valid_without('n', {"-T", "x", "-f", "-1"}), frequency_msg},
      {valid_without('n', {"-T", "5", "-s", "x", "-f", "2"}), seed_msg},  // after the old checks
      {valid({"-T", "5", "-n", "-2"}), generations_msg},
      {valid({"-l", "-1"}), moves_msg},
      {valid({"-l", "-1", "-T", "0"}), moves_msg},
      {valid({"-T", "0"}), budget_msg},
      {valid({"-T", "-3"}), budget_msg},
      {valid({"-T", "abc"}), "Option -T needs a number, not \"abc\".\n"},
      {valid({"-T", "inf"}), "Option -T needs a number, not \"inf\".\n"},
      {valid({"-T", "1e400"}), budget_msg},
      {valid_without('n', {"-T", ""}), "Option -T needs a number, not \"\".\n"},
      {valid({"-r", "0"}), rounds_msg},
      {valid({"-r", "-2"}), rounds_msg},
      {valid({"-r", "x"}), "Option -r needs a whole number, not \"x\".\n"},
      {valid({"-r", "0", "-T", "0"}), budget_msg},  // in the help's order
  };
  for (const reject_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_empty());
  }
}

TEST_F(CliTest, AcceptedCommandLinesStartTheRun) {
  struct accept_case {
    args_t args;
    bool warning = false;
  };
  const accept_case cases[] = {
      {valid()},
      {valid({"-m", "ICS"})},
      {valid({"-m", "S3"})},
      {valid({"-d", "x"})},  // alpha stays 1.0 and counts as not given
      {valid({"-a", "0", "-d", "x"})},
      {valid({"-a", "1", "-d", "x"})},
      {valid({"-a", "5e-1", "-d", "x"})},
      {valid({"-z", "-d", "x"})},
      {valid({"-i", "missing_list.txt"})},  // read only after the networks
      {valid({"-e", "0"})},
      {valid({"-e", "1"})},
      {valid({"-e", "0.7"})},
      {valid({"-n", "0"})},
      {valid({"-n", "0", "-f", "0"})},
      {valid({"-f", "5"})},
      {valid({"-n", "10", "-f", "5"})},
      {valid({"-n", "10", "-f", "3"}), true},
      {valid({"-n", "10", "-f", "4"}), true},  // remainders other than 1 warn as well
      {valid({"-n", "11", "-f", "4"}), true},
      {valid({"-n", "12", "-f", "4"})},
      {valid({"-n", "7", "-f", "2", "-t", "4"}), true},
      {valid({"-p", "1e1", "-n", "+5"})},
      {valid({"-p", "100000000", "-e", "1"})},  // the largest population
      {valid({"-p", "16777217", "-e", "1"})},
      {valid({"-n", "1000000000", "-f", "1000000000"})},
      {valid({"-n", "1e9", "-f", "7"}), true},  // 1000000000 = 7 * 142857142 + 6
      {valid({"-t", "1024"})},
      {valid({"-r", "1024", "-l", "5"})},
      {valid({"-l", "2e5"})},
      {valid({"-l", "1e9"})},
      {valid({"-p10", "-zd", "x"})},  // an argument attached, flags grouped
      {valid({"-d", "x", "-a", "1.0"})},
      {valid({"-s", "0"})},
      {valid({"-s", "4294967295"})},
      {valid({"-s", "0012"})},
      {valid({"-s", "000000000004294967295"})},
      {valid({"-l", "0"})},
      {valid({"-l", "1000"})},
      {valid({"-T", "0.5"})},
      {valid_without('n', {"-T", "2.5"})},
      {valid_without('n', {"-T", "2", "-f", "0"})},
      {valid_without('n', {"-T", "5", "-f", "2"})},
      {valid({"-T", "1e9", "-n", "7", "-f", "7"})},
  };
  for (const accept_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, run_start_output(c.warning));
    EXPECT_EQ(r.err, size_error);
    expect_only_the_run_record("ended: error (exit status 1)\n");
    std::filesystem::remove(dir_.path / "out_run.txt");
  }
}

// An option given twice is refused, naming the first one repeated, once every word is read: an
// unknown word is still refused at once and -h still wins. A value that only overwrote another
// would leave one of the two the user wrote unused.
TEST_F(CliTest, RepeatedOptionsAreRefused) {
  struct repeat_case {
    args_t args;
    std::string err;
  };
  const std::string unknown_x = "Unknown option \"-x\" (kovra --help lists the options).\n";
  const repeat_case cases[] = {
      {appended(valid(), {"-p", "20"}), "Option -p is given more than once.\n"},
      {appended(valid(), {"-p20"}), "Option -p is given more than once.\n"},
      {appended(valid(), {"-m", "ec"}),
       "Option -m is given more than once.\n"},  // before the measure check
      {valid({"-s", "7", "-s", "x"}), "Option -s is given more than once.\n"},
      {appended(valid(), {"-n", "3", "-p", "20"}),
       "Option -n is given more than once.\n"},  // the first
      {valid({"-z", "-d", "x", "-z"}), "Option -z is given more than once.\n"},
      {valid({"-zz", "-d", "x"}), "Option -z is given more than once.\n"},
      {valid({"--min-score", "1", "--min-score=2"}),
       "Option --min-score is given more than once.\n"},
      {valid({"-l", "5", "--random-start", "--random-start"}),
       "Option --random-start is given more than once.\n"},
      {appended(valid(), {"-p", "20", "-x"}), unknown_x},
      {{"--evaluate", "a.txt", "-G", "x", "-G", "y", "-H", "z"},
       "Option -G is given more than once.\n"},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "-H", "z"},
       "Option -H is given more than once.\n"},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "-d", "s", "-z", "-z"},
       "Option -z is given more than once.\n"},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "--aspect", "P", "--aspect=F"},
       "Option --aspect is given more than once.\n"},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "--id-column", "A", "--id-column", "B"},
       "Option --id-column is given more than once.\n"},
  };
  for (const repeat_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_empty());
  }
  run_result help = run(appended(valid(), {"-p", "20", "-h"}));
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out, help_text);
  // Annotation files may be one per species: the run reads on, up to the missing network.
  run_result two = run({"--evaluate", "a.txt", "-G", "x", "-H", "y", "--annotations", "g1",
                        "--annotations", "g2", "--aspect", "P"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Couldn't open network file: x\n");
}

// An option that would change nothing with the others given is refused with the reason, after
// the checks of the values; so are the options of a search given to --evaluate or --consensus.
TEST_F(CliTest, OptionsWithoutEffectAreRefused) {
  struct effect_case {
    args_t args;
    std::string err;
  };
  const std::string rounds_msg =
      "Option -r needs local search (-l with a positive number of moves): without it a run has "
      "one round.\n";
  const std::string random_msg =
      "Option --random-start needs local search (-l with a positive number of moves): the plain "
      "genetic search always starts at random.\n";
  const std::string list_msg =
      "Option --random-start has no effect with -i: the population list is the start.\n";
  const std::string aspect_msg =
      "Option --aspect needs --annotations: it chooses the rows of the annotation files.\n";
  const effect_case cases[] = {
      {valid({"-r", "3"}), rounds_msg},
      {valid({"-r", "3", "-l", "0"}), rounds_msg},
      {valid({"-r", "3", "-t", "0"}), "Number of threads must be a positive integer.\n"},
      {valid({"--random-start"}), random_msg},
      {valid({"--random-start", "-l", "0"}), random_msg},
      {valid({"--random-start", "-l", "5", "-i", "list.txt"}), list_msg},
      {valid({"--target-first"}), "Option --target-first needs -i: a run reads no other alignment "
                                  "file.\n"},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "--aspect", "P"}, aspect_msg},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "-p", "12"},
       "Unknown option for --evaluate: -p\n"},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "-l", "200000"},
       "Unknown option for --evaluate: -l\n"},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "--annotations", "go.gaf"},
       "Unknown option for --consensus: --annotations\n"},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "-z"},
       "Unknown option for --consensus: -z\n"},
      {valid({"--annotations", "go.gaf"}),
       "Unknown option \"--annotations\" (kovra --help lists the options).\n"},
      {valid({"--aspect", "P"}), "Unknown option \"--aspect\" (kovra --help lists the options).\n"},
  };
  for (const effect_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_empty());
  }
  // With local search each has its effect.
  for (const args_t& args : {valid({"-r", "3", "-l", "5"}), valid({"--random-start", "-l", "5"}),
                             valid({"-i", "list.txt", "-l", "5"})}) {
    SCOPED_TRACE(joined(args));
    run_result r = run(args);
    EXPECT_EQ(r.out, run_start_output(false));
    EXPECT_EQ(r.err, size_error);
    std::filesystem::remove(dir_.path / "out_run.txt");
  }
}

// The defaults of the option table that are numbers lie in their options' ranges and are the
// defaults of the run's settings record, which callers other than the command line start from.
TEST(OptionTable, NumberDefaultsAreInRangeAndTheRecordsOwn) {
  const kovra::run_options defaults;
  auto fallback = [](kovra::option_id id) {
    return std::stod(kovra::option_of(id).fallback);
  };
  EXPECT_EQ(defaults.alpha, static_cast<float>(fallback(kovra::option_id::alpha)));
  EXPECT_EQ(defaults.search.genetic.frequency, fallback(kovra::option_id::frequency));
  EXPECT_EQ(defaults.search.threads, fallback(kovra::option_id::threads));
  EXPECT_EQ(defaults.search.local_moves, fallback(kovra::option_id::moves));
  EXPECT_EQ(defaults.network.id_column, "");  // kDefaultIdColumn, the table's default
  for (const kovra::option_spec& o : kovra::kOptions) {
    if (o.fallback == nullptr || !kovra::kv_parse_number(o.fallback)) continue;
    SCOPED_TRACE(o.help);
    EXPECT_TRUE(o.kind == kovra::option_kind::integer || o.kind == kovra::option_kind::number);
    EXPECT_GE(*kovra::kv_parse_number(o.fallback), o.least);
    EXPECT_LE(*kovra::kv_parse_number(o.fallback), o.most);
  }
}

// --evaluate and --consensus read their options as a run does, by the same rules and ranges;
// only their words that are no option are alignment files.
TEST_F(CliTest, AlignmentFileModesReadOptionsAsARunDoes) {
  struct mode_case {
    args_t args;
    std::string err;
  };
  const std::string finite =
      "Option --min-score needs a finite number, such as 700 for STRING's high confidence.\n";
  const mode_case cases[] = {
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "--min-score", "1e999"}, finite},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "--min-score=-1e999"}, finite},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "--min-score", "7x"},
       "Option --min-score needs a number, not \"7x\".\n"},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "--keep-genetic=yes"},
       "Option --keep-genetic takes no value.\n"},
      {{"--evaluate", "a.txt", "-Gx", "-Hy", "-Gz"}, "Option -G is given more than once.\n"},
      {{"--evaluate", "a.txt", "-G", "x", "-H", "y", "-zq"}, "Unknown option for --evaluate: -q\n"},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "--bogus=1"},
       "Unknown option for --consensus: --bogus=1\n"},
      {{"--consensus", "a.txt", "-G", "x", "-H", "y", "-d"},
       "Unknown option for --consensus: -d\n"},
      {{"--evaluate", "-G", "x", "-H", "y", "--"},
       "--evaluate needs at least one alignment file.\n"},
      {{"--evaluate", "-G", "x", "-H", "y", "--", "-a.txt"}, "Couldn't open network file: x\n"},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(directory_empty());
  }
}

// Messages built with a count name one thing in the singular and more in the plural.
TEST_F(CliTest, MessagesCountInTheSingularAndThePlural) {
  struct count_case {
    std::vector<std::pair<std::string, std::string>> files;
    args_t args;
    std::vector<std::string> said;  // lines of standard error
  };
  const std::string gw_head = "LEDA.GRAPH\nstring\nshort\n-2\n";
  auto run_of = [](const std::string& g1, const std::string& g2, args_t extra) {
    args_t args = {"-G", g1, "-H", g2, "-o", "out", "-m", "EC", "-p", "2", "-s", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const count_case cases[] = {
      {{{"rep.el", "a b\nb a\nb c\n"}},
       run_of("rep.el", "rep.el", {"-n", "1"}),
       {"Network file rep.el lists 1 edge more than once; each is counted once."}},
      {{{"rep.el", "a b\nb a\nb c\nc b\n"}},
       run_of("rep.el", "rep.el", {"-n", "2"}),
       {"Network file rep.el lists 2 edges more than once; each is counted once."}},
      {{{"net.el", "a b\nb c\n"}, {"sim.tsv", "a\ta\t0.5\na\ta\t0.6\nzz\ta\t1\n"}},
       run_of("net.el", "net.el", {"-n", "0", "-d", "sim.tsv", "-z"}),
       {"Skipped 1 line of sim.tsv that names no vertex of the networks.",
        "sim.tsv: 1 line repeats a pair given before; each pair keeps its last value.",
        "1 pair covers 1 of 3 source proteins"}},
      {{{"net.el", "a b\nb c\n"},
        {"sim.tsv", "a\ta\t0.5\na\ta\t0.6\nb\ta\t1\nb\ta\t1\nzz\ta\t1\nzz\tb\t1\n"}},
       run_of("net.el", "net.el", {"-n", "0", "-d", "sim.tsv", "-z"}),
       {"Skipped 2 lines of sim.tsv that name no vertex of the networks.",
        "sim.tsv: 2 lines repeat a pair given before; each pair keeps its last value.",
        "2 pairs cover 2 of 3 source proteins"}},
      {{{"q.el", "q1 q2\n"},
        {"s.el", "s1 s2\n"},
        {"hits.m8", "q1\ts1\t90\t100\t5\t0\t1\t100\t1\t100\t1e-30\t200\n"}},
       run_of("q.el", "s.el", {"-n", "0", "-d", "hits.m8"}),
       {"hits.m8: BLAST tabular, 1 hit, 1 pair; similarity = best bit score / 200.0"}},
      {{{"one.gw", gw_head + "2\n|{A}|\n|{B}|\n1\n"}, {"net.el", "a b\n"}},
       run_of("one.gw", "net.el", {"-n", "0"}),
       {"File format error in network file: one.gw:9: expected 1 edge line, found the end of "
        "the file"}},
      {{{"two.gw", gw_head + "2\n|{A}|\n|{B}|\n2\n1 2 0 |{}|\n"}, {"net.el", "a b\n"}},
       run_of("two.gw", "net.el", {"-n", "0"}),
       {"File format error in network file: two.gw:10: expected 2 edge lines, found the end of "
        "the file"}},
      {{{"v.gw", gw_head + "1\n"}, {"net.el", "a b\n"}},
       run_of("v.gw", "net.el", {"-n", "0"}),
       {"File format error in network file: v.gw:6: expected 1 vertex line, one |{name}|, found "
        "the end of the file"}},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    kvtest::temp_dir dir;
    for (const auto& [name, text] : c.files) kvtest::write_file(dir.path / name, text);
    const run_result r = kvtest::run_in(dir.path, c.args);
    const std::vector<std::string> lines = lines_of(r.err);
    for (const std::string& line : c.said)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.err;
  }
  // The line that ends a run counts its generations.
  for (const char* generations : {"1", "2"}) {
    const run_result r = run(
        {"-G", net3, "-H", net3, "-o", "out", "-m", "EC", "-p", "2", "-n", generations, "-s", "1"});
    const std::string done =
        std::string("Done: ") + generations +
        (generations == std::string("1") ? " generation in " : " generations in ");
    EXPECT_TRUE(r.err.starts_with(done)) << r.err;
  }
}

TEST_F(CliTest, CompletedRunExitsWithZero) {
  run_result r =
      run({"-G", net3, "-H", net3, "-o", "out", "-m", "S3", "-p", "4", "-n", "2", "-s", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kvtest::without_summary(r.err), "");
  EXPECT_TRUE(std::filesystem::exists(dir_.path / "out_final_alignment.txt"));
}

// The run record holds the values as the run used them: numbers as parsed, defaults filled in,
// the similarity file with its kind and coverage.
TEST_F(CliTest, RunRecordHoldsTheValuesUsed) {
  kvtest::write_file(dir_.path / "sim.tsv", "a\ta\t0.5\nb\tc\t1\nzz\ta\t1\n");
  run_result r = run({"-G", net3, "-H", net3, "-o", "out", "-m", "ICS", "-p", "1e1", "-n", "2",
                      "-l", "2e5", "-T", "3e1", "-e", "0.25", "-d", "sim.tsv", "-z", "-a", "5e-1",
                      "-s", "9", "-r", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::without_summary(r.err),
            "Skipped 1 line of sim.tsv that names no vertex of the networks.\n"
            "2 pairs cover 2 of 3 source proteins\n");
  const std::vector<std::string> lines = lines_of(kvtest::read_file(dir_.path / "out_run.txt"));
  auto value = [&lines](const std::string& name) {
    for (const std::string& line : lines) {
      if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    }
    return std::string("(missing)");
  };
  EXPECT_EQ(value("seed"), "9");
  EXPECT_EQ(value("threads"), "1");
  EXPECT_EQ(value("measure"), "ICS");
  EXPECT_EQ(value("alpha"), "0.5");
  EXPECT_EQ(value("population"), "10");
  EXPECT_EQ(value("elite"), "2");
  EXPECT_EQ(value("generations"), "2");
  EXPECT_EQ(value("time budget"), "30 s");
  EXPECT_EQ(value("reports"), "0");
  EXPECT_EQ(value("moves"), "200000");
  EXPECT_EQ(value("population list"), "none");
  EXPECT_EQ(value("similarity"),
            "sim.tsv (pair list, 2 pairs cover 2 of 3 source proteins, pairs not listed count 0)");
  EXPECT_EQ(value("search rounds"), "1");
  EXPECT_TRUE(value("temperatures").find(" to ") != std::string::npos) << value("temperatures");
  // Every option of a run has its line, but the prefix (in the command and every file name), -z
  // (in the similarity line) and -h.
  for (const kovra::option_spec& o : kovra::kOptions) {
    if ((o.modes & kovra::mode_run) == 0) continue;
    if (o.record != nullptr) {
      EXPECT_NE(value(o.record), "(missing)") << o.record;
    } else {
      EXPECT_TRUE(o.id == kovra::option_id::prefix || o.id == kovra::option_id::sparse ||
                  o.id == kovra::option_id::help)
          << o.help;
    }
  }
}

// --keep-genetic and --min-score are refused when neither network file is of a kind they act on;
// with one such file they act on it, and a file without scores says it kept everything.
TEST_F(CliTest, ReaderOptionsNeedAFileTheyActOn) {
  kvtest::write_file(dir_.path / "a.el", "a b\nb c\n");
  kvtest::write_file(dir_.path / "b.gw",
                     "LEDA.GRAPH\nstring\nshort\n-2\n4\n|{w}|\n|{x}|\n|{y}|\n|{z}|\n3\n1 2 0 |{}|\n"
                     "2 3 0 |{}|\n3 4 0 |{}|\n");
  kvtest::write_file(dir_.path / "links.txt",
                     "protein1 protein2 combined_score\nP1 P2 900\nP2 P1 900\nP2 P3 750\n"
                     "P3 P2 750\nP3 P1 200\nP1 P3 200\n");
  // PSI-MITAB 2.5 without a header line: one physical, one genetic interaction.
  std::string mitab;
  for (const char* type : {"psi-mi:\"MI:0915\"(physical association)",
                           "psi-mi:\"MI:0794\"(synthetic genetic interaction defined by "
                           "inequality)"}) {
    mitab += std::string("uniprotkb:Q1\tuniprotkb:") + (mitab.empty() ? "Q2" : "Q3") +
             "\t-\t-\t-\t-\tpsi-mi:\"MI:0018\"(two hybrid)\t-\tpubmed:1\ttaxid:559292\t"
             "taxid:559292\t" +
             type + "\t-\t-\t-\n";
  }
  kvtest::write_file(dir_.path / "m.txt", mitab);
  const std::string genetic =
      "Option --keep-genetic keeps the genetic interactions of BioGRID and PSI-MITAB files, and "
      "neither network file is one (";
  const std::string scores =
      "Option --min-score filters files with scores (STRING links, BioGRID TAB3, a table with a "
      "combined_score, score or weight column), and neither network file has any (";
  struct option_case {
    args_t args;
    int status;
    std::string err;  // all of standard error when refused, a line of it when run
  };
  const option_case cases[] = {
      {{"-G", "a.el", "-H", "b.gw", "--keep-genetic"},
       1,
       genetic + "a.el is an edge list, b.gw is a GW file).\n"},
      {{"-G", "links.txt", "-H", "b.gw", "--keep-genetic"},
       1,
       genetic + "links.txt is STRING links, b.gw is a GW file).\n"},
      {{"-G", "a.el", "-H", "b.gw", "--min-score", "700"},
       1,
       scores + "a.el is an edge list, b.gw is a GW file).\n"},
      {{"-G", "m.txt", "-H", "b.gw", "--min-score", "700"},
       1,
       scores + "m.txt is PSI-MITAB 2.5, b.gw is a GW file).\n"},
      {{"--evaluate", "none.txt", "-G", "a.el", "-H", "b.gw", "--keep-genetic"},
       1,
       genetic + "a.el is an edge list, b.gw is a GW file).\n"},
      {{"-G", "links.txt", "-H", "b.gw", "--min-score", "700"},
       0,
       "b.gw: no scores: all interactions kept.\n"},
      {{"-G", "links.txt", "-H", "b.gw", "--min-score", "700"},
       0,
       "links.txt: STRING links, 4 links between 3 proteins (2 edges, 2 repeats merged); left out "
       "2 scored below 700.\n"},
      {{"-G", "m.txt", "-H", "b.gw", "--keep-genetic"},
       0,
       "m.txt: PSI-MITAB 2.5, 2 physical and genetic interactions between 3 proteins; nothing "
       "left out.\n"},
  };
  for (const option_case& c : cases) {
    args_t args = c.args;
    if (args[0] != "--evaluate")
      args.insert(args.end(), {"-m", "S3", "-p", "4", "-n", "1", "-o", "out"});
    const run_result r = run(args);
    SCOPED_TRACE(kvtest::command_line(args));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

}  // namespace

namespace {

// What a -d file of BLAST hits or database ids puts in the run record, and the files the run
// refuses before any search: E-values where similarities belong, names the other way round.
TEST_F(CliTest, SimilarityFilesAreTakenAsTheyWereMeant) {
  // source a-b-c, target x-y-z-w: no name in both
  kvtest::write_file(dir_.path / "source.el", "a b\nb c\n");
  kvtest::write_file(dir_.path / "target.el", "x y\ny z\nz w\n");
  const std::string tail = "\t50.0\t100\t50\t0\t1\t100\t1\t100\t";
  struct Case {
    const char* name;
    std::string content;
    int status;
    std::string err;                   // a line standard error has
    std::vector<std::string> records;  // lines the run record has
  } cases[] = {
      // A self-hit of a protein in neither network holds the file's largest bit score.
      {"hits.m8",
       "a\tx" + tail + "1e-50\t200\n" + "b\tz" + tail + "2e-20\t100\n" + "q\tq" + tail +
           "0.0\t812.5\n",
       0, "hits.m8: BLAST tabular, 3 hits, 2 pairs; similarity = best bit score / 200.0",
       {"similarity scale: bit scores divided by 200.0 (the largest among pairs of the two "
        "networks)"}},
      {"uniprot.m8",
       "sp|P1|a\tsp|Q1|x" + tail + "1e-50\t200\n" + "sp|P2|b\tz" + tail + "1e-9\t50\n", 0,
       "uniprot.m8: matched the source column by field 3 of its ids (\"a\" of \"sp|P1|a\"); the "
       "target column by field 3 of its ids (\"x\" of \"sp|Q1|x\")",
       {"similarity ids: the source column by field 3 of its ids (\"a\" of \"sp|P1|a\"); the "
        "target column by field 3 of its ids (\"x\" of \"sp|Q1|x\")"}},
      {"evalues.tsv", "a\tx\t1e-50\t200\nb\tz\t2e-20\t100\n", 1,
       "evalues.tsv: column 3 looks like E-values (\"1e-50\" on line 1) and column 4 like bit "
       "scores; a list of pairs takes its similarities from column 3: give bit scores, or use "
       "-outfmt 6 with the default columns.",
       {}},
      {"swapped.m8",
       "x\ta" + tail + "1e-50\t200\n" + "y\tb" + tail + "1e-40\t150\n" + "z\tc" + tail +
           "1e-30\t120\n" + "w\ta" + tail + "1e-20\t90\n" + "x\tb" + tail + "1e-10\t60\n" +
           "a\tx" + tail + "1e-50\t200\n",
       1,
       "Its first column names target proteins and its second source proteins: swap them, or "
       "run BLAST with the source proteins as the query.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::write_file(dir_.path / c.name, c.content);
    const run_result r = run({"-G", "source.el", "-H", "target.el", "-o", "out", "-m", "EC", "-p",
                              "2", "-n", "1", "-s", "1", "-d", c.name, "-a", "0.5"});
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> err = lines_of(r.err);
    EXPECT_NE(std::find(err.begin(), err.end(), c.err), err.end()) << r.err;
    const std::vector<std::string> record = lines_of(kvtest::read_file(dir_.path / "out_run.txt"));
    for (const std::string& line : c.records)
      EXPECT_NE(std::find(record.begin(), record.end(), line), record.end()) << line;
  }
}

}  // namespace
