// Command-line behaviour of the kovra executable: the help text, option parsing, the checks in
// their order with their exact messages, the frequency warning and the exit statuses. Every case
// runs the built binary in a fresh temporary directory with both streams captured.
//
// A command line that passes every check is recognised by the start of the run: the fixtures
// cli_net3.el (a-b-c, 3 vertices) and cli_net2.el (x-y, 2 vertices) are read and the run ends at
// once because network 1 is larger than network 2; nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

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
    "\tfrequency of output (default: 1)\n"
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
    "  -h\n"
    "\tshow this help text\n";

const char* const warning =
    "You probably want the frequency of output to divide the number of generations.\n";
const char* const size_error =
    "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2\n";

std::string joined(const args_t& args) {
  std::string line = "kovra";
  for (const std::string& a : args) (line += ' ') += quote(a);
  return line;
}

// The options of a run that passes every check.
args_t valid(std::initializer_list<std::string> extra = {}) {
  args_t args = {"-G", net3, "-H", net2, "-o", "out", "-m", "EC", "-p", "10", "-n", "5"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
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

// --version and --help answer with exit status 0, but only in the first place; anywhere else the
// option parser sees them as it always has.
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
  EXPECT_TRUE(later.err.ends_with("Network 2 undefined.\n")) << later.err;
  EXPECT_TRUE(directory_empty());
}

// An unknown letter or a missing argument: the option parser's one-line complaint, then parsing
// goes on as if the word were not there.
TEST_F(CliTest, GetoptComplaintsAreOtherwiseIgnored) {
  struct complaint_case {
    args_t args;
    char letter;      // named in the complaint
    std::string out;  // standard output
    std::string err;  // what follows the complaint on standard error
  };
  const complaint_case cases[] = {
      {{"-x"}, 'x', "", "Network 1 undefined.\n"},
      {{"-G"}, 'G', "", "Network 1 undefined.\n"},
      {{"-q", "-H", net2}, 'q', "", "Network 1 undefined.\n"},
      {valid_without('p', {"-p"}), 'p', "",
       "Population size must be specified as a positive integer.\n"},
      // The population keeps its earlier value 10, so the run starts.
      {valid({"-p"}), 'p', run_start_output(false), size_error},
      {valid({"-y", "-t", "0"}), 'y', "", "Number of threads must be a positive integer.\n"},
  };
  for (const complaint_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    std::size_t first_end = r.err.find('\n');
    ASSERT_NE(first_end, std::string::npos) << r.err;
    // The complaint starts with the program's path, which may hold any letter.
    std::string complaint = r.err.substr(0, first_end);
    complaint = complaint.substr(complaint.find(": ") + 1);
    EXPECT_NE(complaint.find(c.letter), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(first_end + 1), c.err);
  }
}

TEST_F(CliTest, ParsingStopsAtFirstNonOption) {
  struct stop_case {
    args_t args;
    const char* err;
  };
  args_t after_word = valid();
  after_word.insert(after_word.begin(), "net.el");
  args_t after_dash = valid_without('H');
  after_dash.insert(after_dash.begin() + 2, {"-", "-H", net2});
  args_t after_double_dash = valid_without('H');
  after_double_dash.insert(after_double_dash.begin() + 2, {"--", "-H", net2});
  const stop_case cases[] = {
      {after_word, "Network 1 undefined.\n"},
      {after_dash, "Network 2 undefined.\n"},
      {after_double_dash, "Network 2 undefined.\n"},
      {{"word", "-h"}, "Network 1 undefined.\n"},
      // -p takes "-n" as its argument (0), and parsing stops at "5".
      {valid_without('p', {"-p", "-n", "5"}),
       "Population size must be specified as a positive integer.\n"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // Options after the first non-option word are ignored, even invalid ones.
  run_result r = run(valid({"extra", "-t", "0", "-m", "bogus"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, run_start_output(false));
  EXPECT_EQ(r.err, size_error);
}

// Each check in turn is the first to fail: every row repairs the fault reported by the row before
// it (a repeated option overwrites the earlier value) while all later faults are still present.
TEST_F(CliTest, ChecksRunInOrder) {
  const char* const messages[] = {
      "Network 1 undefined.\n",
      "Network 2 undefined.\n",
      "Output file name undefined.\n",
      "Optimizing measure undefined.\n",
      "Unknown measure: ec\n",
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
    args.insert(args.end(), repairs[i].begin(), repairs[i].end());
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
  const char* const measure_msg = "Unknown measure: ec\n";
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
  const char* const needs_n_msg = "Frequency of output needs the number of generations (-n).\n";
  const char* const moves_msg = "Number of local-search moves must be a non-negative integer.\n";
  const char* const budget_msg = "Time budget must be a positive number of seconds.\n";
  const char* const rounds_msg = "Number of search rounds must be a positive integer.\n";
  const reject_case cases[] = {
      {valid_without('G'), "Network 1 undefined.\n"},
      {valid_without('H'), "Network 2 undefined.\n"},
      {valid_without('o'), "Output file name undefined.\n"},
      {valid_without('m'), "Optimizing measure undefined.\n"},
      {valid({"-m", "ec"}), measure_msg},
      {valid({"-m", "EC "}), "Unknown measure: EC \n"},
      {valid({"-m", ""}), "Unknown measure: \n"},
      {valid({"-m", "%s%n"}), "Unknown measure: %s%n\n"},
      {valid({"-a", "1.5", "-d", "x"}), alpha_msg},  // before the -d check
      {valid({"-a", "1.5"}), alpha_msg},
      {valid({"-a", "-0.01", "-d", "x"}), alpha_msg},
      {valid({"-a", "nan", "-d", "x"}), alpha_msg},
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
      {valid({"-p", "abc"}), population_msg},
      {valid({"-p", "-99999999999"}), population_msg},
      {valid_without('n'), generations_msg},
      {valid({"-n", "-1"}), generations_msg},
      {valid({"-n", "-99999999999999999999999"}), generations_msg},
      {valid({"-e", "1.01"}), elite_msg},
      {valid({"-e", "-0.5"}), elite_msg},
      {valid({"-e", "nan"}), elite_msg},
      {valid({"-e", "1e39"}), elite_msg},
      {valid({"-n", "0", "-f", "1"}), frequency_msg},
      {valid({"-f", "6"}), frequency_msg},
      {valid({"-f", "-1"}), frequency_msg},
      {valid({"-t", "0"}), threads_msg},
      {valid({"-t", "-1"}), threads_msg},
      {valid({"-t", "abc"}), threads_msg},
      {valid({"-n", "10", "-f", "3", "-t", "0"}), threads_msg, warning},  // warning comes first
      {valid({"-s", "4294967296"}), seed_msg},
      {valid({"-s", "-1"}), seed_msg},
      {valid({"-s", "12abc"}), seed_msg},
      {valid({"-s", ""}), seed_msg},
      {valid({"-s", " 7"}), seed_msg},
      {valid({"-s", "+7"}), seed_msg},
      {valid({"-s", "99999999999999999999"}), seed_msg},
      {valid({"-s", "7", "-s", "x"}), seed_msg},
      // A time budget stands in for -n, but reports at intervals still need -n.
      {valid_without('n', {"-T", "5", "-f", "2"}), needs_n_msg},
      {valid_without('n', {"-T", "0", "-f", "2", "-l", "-1"}), needs_n_msg},  // in the help's order
      {valid_without('n', {"-T", "x", "-f", "-1"}), frequency_msg},
      {valid_without('n', {"-T", "5", "-s", "x", "-f", "2"}), seed_msg},  // after the old checks
      {valid({"-T", "5", "-n", "-2"}), generations_msg},
      {valid({"-l", "-1"}), moves_msg},
      {valid({"-l", "-1", "-T", "0"}), moves_msg},
      {valid({"-T", "0"}), budget_msg},
      {valid({"-T", "-3"}), budget_msg},
      {valid({"-T", "abc"}), budget_msg},
      {valid({"-T", "nan"}), budget_msg},
      {valid({"-T", "inf"}), budget_msg},
      {valid_without('n', {"-T", ""}), budget_msg},
      {valid({"-r", "0"}), rounds_msg},
      {valid({"-r", "-2"}), rounds_msg},
      {valid({"-r", "x"}), rounds_msg},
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
      {valid({"-m", "ec", "-m", "EC"})},
      {valid({"-d", "x"})},  // alpha stays 1.0 and counts as not given
      {valid({"-a", "0", "-d", "x"})},
      {valid({"-a", "1", "-d", "x"})},
      {valid({"-a", " 0.5xyz", "-d", "x"})},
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
      {valid({"-p", "10abc", "-n", " 5"})},
      {valid({"-p", "99999999999"})},  // clamps to the largest int32
      {valid({"-p", "99999999999", "-e", "1"})},
      {valid({"-p", "16777217", "-e", "1"})},
      {valid({"-n", "99999999999", "-f", "99999999999"})},
      {valid({"-n", "99999999999", "-f", "7"}), true},  // 2147483647 = 7 * 306783378 + 1
      {valid({"-t", "99999999999"})},
      {valid({"-s", "0"})},
      {valid({"-s", "4294967295"})},
      {valid({"-s", "x", "-s", "0012"})},
      {valid({"-s", "000000000004294967295"})},
      {valid({"-l", "0"})},
      {valid({"-l", "1000"})},
      {valid({"-T", "0.5"})},
      {valid_without('n', {"-T", "2.5"})},
      {valid_without('n', {"-T", "2", "-f", "0"})},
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

TEST_F(CliTest, CompletedRunExitsWithZero) {
  run_result r =
      run({"-G", net3, "-H", net3, "-o", "out", "-m", "S3", "-p", "4", "-n", "2", "-s", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(dir_.path / "out_final_alignment.txt"));
}

}  // namespace
