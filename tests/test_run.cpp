// Whole runs of the kovra executable, each in a fresh temporary directory with both streams
// captured: which generations are reported, the population list file, the consistency of every
// output with the alignment written (re-read and re-scored in this process), threads, one member,
// reproducibility with a seed and the progress line on a terminal.
//
// run_source.el (a-b-c-d-a with the chord a-c) is aligned into run_target.el (the same five edges
// plus d-e, e-f, f-a and b-e); the identity mapping conserves all five edges (EC 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"
#include "cli/run.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "io/alignment_files.hpp"
#include "cli/modes.hpp"
#include "test_support.hpp"

using namespace kovra;

namespace {

namespace fs = std::filesystem;
using kvtest::args_t;
using kvtest::quote;
using kvtest::read_file;
using kvtest::run_in;
using kvtest::run_result;
using kvtest::shell_in;
using kvtest::temp_dir;
using kvtest::write_file;
using kvtest::write_gz;

const std::string data_dir = KOVRA_TEST_DATA;
const std::string small1 = data_dir + "/run_source.el";
const std::string small2 = data_dir + "/run_target.el";
const std::string lists = data_dir + "/run_lists";
const std::string yeast0 = std::string(KOVRA_EXAMPLES) + "/yeast0.gw";
const std::string yeast25 = std::string(KOVRA_EXAMPLES) + "/yeast25.gw";

// The options every run here shares, in the order -G -H -o -m -p -n -f.
args_t run_args(const std::string& g1, const std::string& g2, const std::string& measure, int p,
                int n, int f) {
  return {"-G", g1,
          "-H", g2,
          "-o", "out",
          "-m", measure,
          "-p", std::to_string(p),
          "-n", std::to_string(n),
          "-f", std::to_string(f)};
}

args_t small_args(int n, int f, int p = 6, const std::string& measure = "EC") {
  args_t a = run_args(small1, small2, measure, p, n, f);
  a.insert(a.end(), {"-s", "7"});
  return a;
}

args_t yeast_args(int p, int n, int f, int t, const std::string& measure, const char* seed) {
  args_t a = run_args(yeast0, yeast25, measure, p, n, f);
  a.insert(a.end(), {"-t", std::to_string(t)});
  if (seed != nullptr) a.insert(a.end(), {"-s", seed});
  return a;
}

// The statistics blocks of a text, each as its seven "name value" lines.
using block = std::map<std::string, std::string>;
std::vector<block> parse_blocks(const std::string& text) {
  std::vector<block> blocks;
  std::istringstream in(text);
  std::string line;
  block current;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || line.empty()) continue;
    const std::string name = line.substr(0, space);
    if (name == "generation") {
      if (!current.empty()) blocks.push_back(current);
      current.clear();
    }
    if (name == "generation" || !current.empty()) current[name] = line.substr(space + 1);
  }
  if (!current.empty()) blocks.push_back(current);
  return blocks;
}

std::vector<std::string> labels(const std::vector<block>& blocks) {
  std::vector<std::string> l;
  for (const block& b : blocks) l.push_back(b.at("generation"));
  return l;
}

// Names of the per-generation alignment files in dir ("out_<tag>_<p>_<n>_<g>.txt").
std::set<std::string> generation_files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("out_", 0) == 0 && name.find("final") == std::string::npos &&
        name != "out_stats.txt" && name != "out_stats.tsv" && name != "out_run.txt")
      names.insert(name);
  }
  return names;
}

std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// The networks of a run, read in this process to re-score what the binary wrote.
struct networks {
  std::unique_ptr<graph> g1, g2;
  std::unique_ptr<carrier> c;
  std::unique_ptr<compute_aux_space> space;
  networks(const std::string& p1, const std::string& p2, int32_t measure) {
    testing::internal::CaptureStdout();
    g1 = graph_read(p1, terminal_messages());
    g2 = graph_read(p2, terminal_messages());
    testing::internal::GetCapturedStdout();
    c = carrier_create(*g1, *g2, static_cast<measure_kind>(measure), 1.0f, nullptr, false,
                       terminal_messages());
    space = compute_aux_space_malloc(*g1, *g2);
  }
  std::unique_ptr<alignment> load(const fs::path& path) {
    auto a = alignment_calloc(*g1, *g2);
    testing::internal::CaptureStdout();
    kv_rng stream;  // a full alignment file draws nothing
    alignment_read(*a, path.string(), stream, {}, terminal_messages());
    testing::internal::GetCapturedStdout();
    alignment_compute(*a, *c, *space);
    return a;
  }
};

// A statistics block describes the alignment: score and the three ratios of its counts.
void expect_block_describes(const block& b, const alignment& a, const std::string& where) {
  EXPECT_EQ(b.at("score"), fixed(a.score)) << where;
  const double conserved = a.conserved_edges;
  EXPECT_EQ(b.at("EC_score"), fixed(conserved / a.domain->edge_count)) << where;
  EXPECT_EQ(b.at("ICS_score"), fixed(conserved / a.induced_edges)) << where;
  EXPECT_EQ(b.at("S3_score"), fixed(conserved / a.union_edges)) << where;
  EXPECT_EQ(b.at("node_correctness"), fixed(alignment_node_correctness(a))) << where;
}

// The conserved subgraph holds one line per source edge whose image is a target edge (neither
// example network lists a pair twice), larger target number first.
std::multiset<std::string> expected_sif(const alignment& a) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  std::set<std::pair<int32_t, int32_t>> target;
  for (const edge& e : g2.edges) target.insert({std::min(e.u, e.v), std::max(e.u, e.v)});
  std::vector<int32_t> source_of(g2.vertex_count, -1);
  for (int32_t i = 0; i < g1.vertex_count; ++i) source_of[a.perm.map[i]] = i;
  std::multiset<std::string> lines;
  for (const edge& e : g1.edges) {
    const int32_t x = std::min(a.perm.map[e.u], a.perm.map[e.v]);
    const int32_t h = std::max(a.perm.map[e.u], a.perm.map[e.v]);
    if (!target.count({x, h})) continue;
    lines.insert(g1.vertices_by_number[source_of[h]].name + "=" + g2.vertices_by_number[h].name +
                 " i " + g1.vertices_by_number[source_of[x]].name + "=" +
                 g2.vertices_by_number[x].name);
  }
  return lines;
}

std::multiset<std::string> lines_of(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.insert(line);
  return lines;
}

// ---- Which generations are reported ----

TEST(Run, ReportsAtGenerationZeroAndEveryInterval) {
  const struct {
    int n, f;
    std::vector<std::string> reported;
  } cases[] = {
      {3, 0, {}},
      {0, 0, {}},
      {3, 3, {"0", "1", "2", "3"}},
      {10, 3, {"0", "3", "6", "9"}},
      {10, 4, {"0", "2", "4", "6", "8", "10"}},
  };
  for (const auto& t : cases) {
    temp_dir dir;
    write_file(dir.path / "out_stats.txt", "old statistics\n");
    const run_result r = run_in(dir.path, small_args(t.n, t.f));
    const std::string where = "n " + std::to_string(t.n) + " f " + std::to_string(t.f);
    ASSERT_EQ(r.status, 0) << where << r.err;
    EXPECT_EQ(kvtest::without_summary(r.err), "") << where;

    std::set<std::string> expected_files;
    for (const std::string& g : t.reported)
      expected_files.insert("out_EC_6_" + std::to_string(t.n) + "_" + g + ".txt");
    EXPECT_EQ(generation_files(dir.path), expected_files) << where;

    std::vector<std::string> printed = t.reported;
    printed.push_back("final");
    EXPECT_EQ(labels(parse_blocks(r.out)), printed) << where;
    if (t.f == 0) {
      EXPECT_EQ(read_file(dir.path / "out_stats.txt"), "old statistics\n") << where;
    } else {
      EXPECT_EQ(labels(parse_blocks(read_file(dir.path / "out_stats.txt"))), t.reported) << where;
    }
    EXPECT_EQ(labels(parse_blocks(read_file(dir.path / "out_final_stats.txt"))),
              std::vector<std::string>{"final"});
    const std::string tail =
        "Final alignment statistics saved to out_final_stats.txt\n"
        "Final alignment saved to out_final_alignment.txt\n"
        "Common conserved subgraph saved to out_final_visualize.sif\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << where;
  }
}

// ---- Outputs agree with the alignments written ----

void expect_consistent_run(int threads, const std::string& measure, int measure_code,
                           const char* moves = nullptr) {
  temp_dir dir;
  const int p = 24, n = 20, f = 5;
  args_t args = yeast_args(p, n, f, threads, measure, "11");
  if (moves != nullptr) args.insert(args.end(), {"-l", moves});
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  networks net(yeast0, yeast25, measure_code);

  const std::vector<block> stats = parse_blocks(read_file(dir.path / "out_stats.txt"));
  ASSERT_EQ(labels(stats), (std::vector<std::string>{"0", "4", "8", "12", "16", "20"}));
  double previous = -1.0;
  for (const block& b : stats) {
    const std::string g = b.at("generation");
    auto a = net.load(dir.path / ("out_" + measure + "_24_20_" + g + ".txt"));
    expect_block_describes(b, *a, "generation " + g);
    EXPECT_GE(a->score, previous) << "generation " + g;  // the elite keeps the best
    previous = a->score;
  }
  // The final outputs describe the final alignment: generation 20's best, or with local search
  // the merge of the last round's best into the best of the earlier rounds.
  auto best = net.load(dir.path / "out_final_alignment.txt");
  const std::vector<block> final_block = parse_blocks(read_file(dir.path / "out_final_stats.txt"));
  ASSERT_EQ(final_block.size(), 1u);
  expect_block_describes(final_block[0], *best, "final");
  if (moves == nullptr) {
    EXPECT_EQ(read_file(dir.path / "out_final_alignment.txt"),
              read_file(dir.path / ("out_" + measure + "_24_20_20.txt")));
  } else {
    EXPECT_GE(best->score, previous);
  }
  const std::multiset<std::string> sif = lines_of(read_file(dir.path / "out_final_visualize.sif"));
  EXPECT_EQ(sif, expected_sif(*best));
  EXPECT_EQ(sif.size(), static_cast<size_t>(best->conserved_edges));
  EXPECT_GT(sif.size(), 0u);
}

TEST(Run, OutputsMatchTheAlignmentsOneThread) {
  expect_consistent_run(1, "EC", 0);
}
TEST(Run, OutputsMatchTheAlignmentsFourThreads) {
  expect_consistent_run(4, "S3", 2);
}
TEST(Run, OutputsMatchTheAlignmentsWithLocalSearch) {
  expect_consistent_run(3, "ICS", 1, "3000");
}

TEST(Run, ManyThreadsAndOneMember) {
  const struct {
    int p, t;
    std::string elite;
  } cases[] = {{1, 1, "0.5"}, {1, 3, "0"}, {3, 8, "0"}, {5, 2, "1"}};
  for (const auto& c : cases) {
    temp_dir dir;
    args_t args = small_args(4, 2, c.p);
    args.insert(args.end(), {"-t", std::to_string(c.t), "-e", c.elite});
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << c.p << " " << c.t << r.err;
    EXPECT_EQ(labels(parse_blocks(r.out)), (std::vector<std::string>{"0", "2", "4", "final"}));
    EXPECT_TRUE(fs::exists(dir.path / "out_final_visualize.sif"));
  }
}

// Every draw of a member or a child comes from a stream keyed by the seed and its slot, so a seed
// gives the same files whatever the thread count.
TEST(Run, SameSeedSameFilesForEveryThreadCount) {
  temp_dir reference, other;
  const run_result r = run_in(reference.path, yeast_args(16, 12, 4, 1, "S3", "123"));
  const run_result rc = run_in(other.path, yeast_args(16, 12, 4, 1, "S3", "124"));
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(rc.status, 0);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(reference.path))
    if (e.path().filename() != "out_run.txt") names.insert(e.path().filename());
  const std::set<std::string> expected = {"out_S3_16_12_0.txt",      "out_S3_16_12_3.txt",
                                          "out_S3_16_12_6.txt",      "out_S3_16_12_9.txt",
                                          "out_S3_16_12_12.txt",     "out_stats.txt",
                                          "out_final_stats.txt",     "out_final_alignment.txt",
                                          "out_final_visualize.sif", "out_stats.tsv"};
  EXPECT_EQ(names, expected);
  bool any_difference = false;
  for (const std::string& name : names)
    any_difference |= read_file(reference.path / name) != read_file(other.path / name);
  EXPECT_TRUE(any_difference) << "another seed gives the same run";
  for (int threads : {1, 3, 8}) {
    temp_dir dir;
    const run_result rt = run_in(dir.path, yeast_args(16, 12, 4, threads, "S3", "123"));
    ASSERT_EQ(rt.status, 0);
    EXPECT_EQ(rt.out, r.out) << threads << " threads";
    for (const std::string& name : names)
      EXPECT_EQ(kvtest::without_timing(name, read_file(dir.path / name)),
                kvtest::without_timing(name, read_file(reference.path / name)))
          << name << ", " << threads << " threads";
  }
}

// With local search too: the moves of a member or a child draw from its own stream.
TEST(Run, LocalSearchGivesTheSameFilesForEveryThreadCount) {
  std::map<std::string, std::string> reference;
  for (int threads : {1, 3, 8}) {
    temp_dir dir;
    args_t args = yeast_args(12, 6, 3, threads, "S3", "21");
    args.insert(args.end(), {"-l", "5000"});
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path))
      if (e.path().filename() != "out_run.txt")
        files[e.path().filename().string()] =
            kvtest::without_timing(e.path().filename().string(), read_file(e.path()));
    if (reference.empty()) {
      reference = files;
      // The moves are taken: far better than the random start's S3 of about 0.01.
      const block final_block = parse_blocks(files.at("out_final_stats.txt")).at(0);
      EXPECT_GT(std::stod(final_block.at("S3_score")), 0.1);
      continue;
    }
    EXPECT_EQ(files.size(), reference.size());
    for (const auto& [name, content] : reference)
      EXPECT_TRUE(files[name] == content) << name << " differs with " << threads << " threads";
  }
}

// A run with local search takes as many rounds as its generations give moves for (1 to 16),
// says so in its record, and -r sets them instead.
TEST(Run, RoundsFollowTheBudgetUnlessGiven) {
  // 4 x 6 vertices: a round takes 192 moves per line of descent, six generations here.
  const struct {
    std::vector<std::string> extra;
    const char* line;  // in the run record
  } cases[] = {{{"-l", "100"}, "search rounds: 3\n"},
               {{"-l", "100", "-r", "2"}, "search rounds: 2\n"},
               {{"-l", "100", "-T", "1000"}, "search rounds: 3\n"},
               {{"-l", "600"}, "search rounds: 16\n"},
               // Spent before the first generation: one round, not the sixteen of -n.
               {{"-l", "600", "-T", "0.000001"}, "search rounds: 1\n"},
               {{}, nullptr}};
  for (const auto& k : cases) {
    temp_dir dir;
    args_t args = small_args(6, 2);
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string record = read_file(dir.path / "out_run.txt");
    if (k.line == nullptr) {
      EXPECT_EQ(record.find("search rounds"), std::string::npos) << record;
    } else {
      EXPECT_NE(record.find(k.line), std::string::npos) << record;
    }
  }
  // On yeast0 -> yeast25 six generations of 5000 moves from random starts make one round; -r 16
  // restarts. (Its growths would start a mixed run, which takes two rounds at least.)
  std::map<std::string, std::string> finals;
  for (const std::string rounds : {"", "16", "1"}) {
    temp_dir dir;
    args_t args = yeast_args(12, 6, 3, 2, "S3", "21");
    args.insert(args.end(), {"-l", "5000", "--random-start"});
    if (!rounds.empty()) args.insert(args.end(), {"-r", rounds});
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    finals[rounds] = read_file(dir.path / "out_final_alignment.txt");
  }
  EXPECT_TRUE(finals[""] == finals["1"]) << "the default is not one round here";
  EXPECT_TRUE(finals[""] != finals["16"]) << "-r 16 changed nothing";
}

// The rounds and the cooling share the search: with a budget, the time left once the search
// begins (after the growth trials), so that the first round is not cut by the time they took.
TEST(Run, SearchShareCountsFromWhereTheSearchBegins) {
  const struct {
    std::optional<int32_t> generations;
    std::optional<double> budget;
    int32_t g;
    double elapsed, begun, share;
  } cases[] = {{10, std::nullopt, 6, 99.0, 50.0, 0.5},  {std::nullopt, 100.0, 1, 50.0, 0.0, 0.5},
               {std::nullopt, 100.0, 1, 70.0, 40.0, 0.5}, {std::nullopt, 100.0, 1, 40.0, 40.0, 0.0},
               {std::nullopt, 100.0, 9, 250.0, 40.0, 1.0}, {std::nullopt, 10.0, 1, 12.0, 12.0, 1.0},
               {10, 100.0, 9, 10.0, 0.0, 0.8},            {10, 100.0, 2, 55.0, 10.0, 0.5}};
  for (const auto& k : cases) {
    search_settings settings;
    settings.genetic.generations = k.generations;
    EXPECT_DOUBLE_EQ(search_share_done(settings, k.budget, k.g, k.elapsed, k.begun), k.share)
        << k.g << " " << k.elapsed << " " << k.begun;
  }
}

// ---- The statistics table, the pair agreement and the summary line ----

std::vector<std::vector<std::string>> table_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

const std::vector<std::string> table_header = {
    "row", "generation", "round", "elapsed_s",     "score",      "node_score",
    "EC",  "ICS",        "S3",    "LCCS_vertices", "LCCS_edges", "node_correctness"};

// Each row of the table says what the statistics block of the same report says.
void expect_row_is_block(const std::vector<std::string>& row, const block& b) {
  ASSERT_EQ(row.size(), table_header.size());
  const char* const keys[] = {"score",    "node_score",    "EC_score",   "ICS_score",
                              "S3_score", "LCCS_vertices", "LCCS_edges", "node_correctness"};
  for (std::size_t k = 0; k < std::size(keys); ++k) EXPECT_EQ(row[4 + k], b.at(keys[k])) << keys[k];
}

TEST(Run, StatsTableHasARowPerReportAndTheFinal) {
  temp_dir dir;
  const run_result r = run_in(dir.path, small_args(6, 3));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = table_rows(read_file(dir.path / "out_stats.tsv"));
  const std::vector<block> blocks = parse_blocks(read_file(dir.path / "out_stats.txt"));
  const block final_block = parse_blocks(read_file(dir.path / "out_final_stats.txt")).at(0);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], table_header);
  double previous = 0.0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    const bool last = k + 1 == rows.size();
    EXPECT_EQ(rows[k][0], last ? "final" : "report");
    EXPECT_EQ(rows[k][1], last ? "6" : blocks.at(k - 1).at("generation"));
    EXPECT_EQ(rows[k][2], "1");
    const double elapsed = std::stod(rows[k][3]);
    EXPECT_GE(elapsed, previous);
    previous = elapsed;
    expect_row_is_block(rows[k], last ? final_block : blocks.at(k - 1));
  }
  // The conserved component of the final block is the one the evaluation finds in the file.
  const run_result e =
      run_in(dir.path, {"--evaluate", "out_final_alignment.txt", "-G", small1, "-H", small2});
  ASSERT_EQ(e.status, 0) << e.err;
  const auto evaluated = table_rows(e.out);
  EXPECT_EQ(evaluated.at(1).at(6), final_block.at("LCCS_vertices"));
  EXPECT_EQ(evaluated.at(1).at(7), final_block.at("LCCS_edges"));
  EXPECT_EQ(final_block.at("LCCS_vertices"), "4");  // a 4-cycle with a chord, all conserved

  // Without reports the table holds the final row alone.
  temp_dir quiet;
  ASSERT_EQ(run_in(quiet.path, small_args(3, 0)).status, 0);
  const auto alone = table_rows(read_file(quiet.path / "out_stats.tsv"));
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[0], table_header);
  EXPECT_EQ(alone[1].at(0), "final");
  EXPECT_EQ(alone[1].at(1), "3");
}

// Under a budget without -n, -f 3 gives the report of generation 0 and one as each third of the
// budget passes, the last on the generation that ends the run.
TEST(Run, ReportsSpreadOverTheBudget) {
  temp_dir dir;
  args_t args = small_args(0, 0);
  args.erase(args.begin() + 10, args.begin() + 14);  // no -n, no -f
  // A mark a second: room for a loaded host to deschedule the run now and then.
  args.insert(args.end(), {"-T", "3", "-f", "3"});
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = table_rows(read_file(dir.path / "out_stats.tsv"));
  ASSERT_EQ(rows.size(), 6u) << read_file(dir.path / "out_stats.tsv");
  EXPECT_EQ(rows[1][1], "0");
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(rows[1 + k][0], "report");
    EXPECT_GE(std::stod(rows[1 + k][3]), 1.0 * k - 1e-9) << k;
    EXPECT_GT(std::stoi(rows[1 + k][1]), std::stoi(rows[k][1])) << k;
  }
  EXPECT_EQ(rows[5][0], "final");
  EXPECT_EQ(rows[5][1], rows[4][1]);
  EXPECT_EQ(labels(parse_blocks(read_file(dir.path / "out_stats.txt"))).size(), 4u);
}

TEST(Run, SummaryLineOnStandardError) {
  temp_dir dir;
  const run_result r = run_in(dir.path, small_args(4, 2));
  ASSERT_EQ(r.status, 0) << r.err;
  const block final_block = parse_blocks(read_file(dir.path / "out_final_stats.txt")).at(0);
  const std::string start = "Done: 4 generations in ";
  const std::string end = " s, final score " + final_block.at("score") +
                          "; wrote out_final_alignment.txt, out_final_stats.txt, "
                          "out_final_visualize.sif, out_stats.tsv, out_stats.txt and 3 report "
                          "alignments.\n";
  EXPECT_TRUE(r.err.starts_with(start) && r.err.ends_with(end)) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
}

// Standard output sent to a file shows the read lines and the reports while the run goes on (the
// report of generation 0 is awaited for up to 30 s of a 60-second run).
TEST(Run, OutputReachesAFileAsTheRunGoes) {
  temp_dir dir;
  args_t args = yeast_args(8, 0, 0, 2, "S3", "5");
  args.erase(args.begin() + 10, args.begin() + 14);
  args.insert(args.end(), {"-T", "60", "-f", "2"});
  const std::string command = "{ " + kvtest::command_line(args) +
                              " >log.txt & pid=$!; for i in $(seq 300); do grep -q LCCS_edges "
                              "log.txt && break; sleep 0.1; done; cp log.txt seen.txt;"
                              " kill -TERM $pid; wait $pid; }";
  const run_result r = shell_in(dir.path, command);
  EXPECT_EQ(r.status, 128 + 15);
  const std::string seen = read_file(dir.path / "seen.txt");
  EXPECT_NE(seen.find("Graph " + yeast25 + " read."), std::string::npos) << seen;
  EXPECT_NE(seen.find("generation 0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("LCCS_edges "), std::string::npos) << seen;  // the whole block
}

// The run record and the closing line give how alike the two best independent lines of search
// end, with one round too (against a short check line): 1 where every line finds the one
// best alignment (a spider, whose legs of lengths 1 to 5 leave it no symmetry, aligned to itself),
// low where lines end on different best ones (a ring of 16, aligned to itself in 32 ways).
TEST(Run, StabilitySaysWhetherIndependentLinesAgree) {
  std::string spider, ring;
  const auto add_edge = [](std::string& text, char kind, int32_t a, int32_t b) {
    char line[32];
    text.append(line, static_cast<std::size_t>(
                          std::snprintf(line, sizeof line, "%c%d %c%d\n", kind, a, kind, b)));
  };
  int32_t next = 1;
  for (int32_t leg = 1; leg <= 5; ++leg) {
    for (int32_t k = 0; k < leg; ++k, ++next) add_edge(spider, 'v', k == 0 ? 0 : next - 1, next);
  }
  for (int32_t k = 0; k < 16; ++k) add_edge(ring, 'r', k, (k + 1) % 16);
  const struct {
    const char* network;
    const char* rounds;
    bool alike;
  } cases[] = {
      {"spider", "1", true}, {"spider", "3", true}, {"ring", "1", false}, {"ring", "3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.network) + " with rounds " + c.rounds);
    temp_dir dir;
    write_file(dir.path / "net.el", c.network == std::string("spider") ? spider : ring);
    const run_result r =
        run_in(dir.path, {"-G", "net.el", "-H", "net.el", "-o", "out", "-m", "S3", "-p", "6", "-n",
                          "40", "-l", "300", "-r", c.rounds, "-s", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string record = read_file(dir.path / "out_run.txt");
    const std::size_t at = record.find("\nstability: ");
    ASSERT_NE(at, std::string::npos) << record;
    const double stability = std::stod(record.substr(at + 12));
    if (c.alike) {
      EXPECT_DOUBLE_EQ(stability, 1.0) << record;
    } else {
      EXPECT_LT(stability, 0.5) << record;
    }
    char figure[32];
    std::snprintf(figure, sizeof figure, ", stability %.3f; wrote", stability);
    EXPECT_NE(r.err.find(figure), std::string::npos) << r.err;
  }
}

// With local search every pair of the final alignment gets the share of the round bests and of
// the final members that agree with it.
TEST(Run, FinalPairsWithLocalSearch) {
  const struct {
    const char* rounds;
    int denominator;  // of the round shares
  } cases[] = {{"1", 1}, {"3", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rounds);
    temp_dir dir;
    args_t args = small_args(6, 0, 3);
    args.insert(args.end(), {"-l", "100", "-r", c.rounds});
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = table_rows(read_file(dir.path / "out_final_pairs.tsv"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"source", "target", "round_share", "population_share"}));
    const auto pairs = table_rows(read_file(dir.path / "out_final_alignment.txt"));
    for (std::size_t k = 1; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 4u);
      EXPECT_EQ(rows[k][0] + " " + rows[k][1], pairs.at(k - 1).at(0));
      const double round_share = std::stod(rows[k][2]) * c.denominator;
      EXPECT_NEAR(round_share, std::round(round_share), 1e-4) << rows[k][2];
      const double members = std::stod(rows[k][3]) * 3;
      EXPECT_NEAR(members, std::round(members), 1e-4) << rows[k][3];
      // One round: its best member is the final alignment (later rounds may end on a merge).
      if (c.denominator == 1) {
        EXPECT_EQ(rows[k][2], "1.000000");
        EXPECT_GE(members, 1.0 - 1e-4);
      }
    }
    EXPECT_NE(r.out.find("Pair agreement saved to out_final_pairs.tsv\n"), std::string::npos);
  }
  temp_dir plain;
  ASSERT_EQ(run_in(plain.path, small_args(2, 0)).status, 0);
  EXPECT_FALSE(fs::exists(plain.path / "out_final_pairs.tsv"));
}

TEST(Run, LongPrefixIsNeverCut) {
  temp_dir dir;
  const std::string part(200, 'p');
  fs::create_directories(dir.path / part / part);
  const std::string prefix = part + "/" + part + "/out%d";  // 400+ characters, a '%' kept as is
  args_t args = small_args(2, 1);
  args[5] = prefix;
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path folder = dir.path / part / part;
  for (const char* name :
       {"out%d_EC_6_2_0.txt", "out%d_EC_6_2_2.txt", "out%d_stats.txt", "out%d_final_stats.txt",
        "out%d_final_alignment.txt", "out%d_final_visualize.sif"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_NE(r.out.find("Final alignment saved to " + prefix + "_final_alignment.txt\n"),
            std::string::npos);
}

// ---- The population list file ----

TEST(Run, ListFileEntriesRelativeToItsFolder) {
  const struct {
    std::string list;
    int p;
    int read;  // alignment files read
  } cases[] = {{"run_fewer.txt", 4, 1}, {"run_more.txt", 2, 2}};
  for (const auto& t : cases) {
    temp_dir dir;
    args_t args = small_args(0, 0, t.p);
    args.insert(args.end(), {"-i", lists + "/" + t.list});
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << t.list << r.err;
    EXPECT_NE(r.out.find("Reading alignments from: " + lists + "/" + t.list + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Alignment " + lists + "/run_identity.txt read.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Alignment " + lists + "/run_swapped.txt read.\n") != std::string::npos,
              t.read == 2);
    // The identity conserves every edge, so it is the final best alignment.
    EXPECT_EQ(parse_blocks(read_file(dir.path / "out_final_stats.txt")).at(0).at("EC_score"),
              "1.000000");
  }
  // A bare list name is read from the current folder.
  temp_dir dir;
  fs::copy_file(lists + "/run_identity.txt", dir.path / "run_identity.txt");
  write_file(dir.path / "list.txt", "run_identity.txt\n");
  args_t args = small_args(0, 0, 1);
  args.insert(args.end(), {"-i", "list.txt"});
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Alignment ./run_identity.txt read.\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.path / "out_final_alignment.txt"), "a a\nb b\nc c\nd d\n");
  // An absolute entry names its file wherever the list is.
  temp_dir other;
  const std::string absolute = (dir.path / "run_identity.txt").string();
  write_file(other.path / "list.txt", absolute + "\n");
  const run_result a = run_in(other.path, args);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.out.find("Alignment " + absolute + " read.\n"), std::string::npos) << a.out;
  EXPECT_EQ(read_file(other.path / "out_final_alignment.txt"), "a a\nb b\nc c\nd d\n");
}

TEST(Run, ListFileFailures) {
  temp_dir dir;
  args_t blank = small_args(0, 0, 3);
  blank.insert(blank.end(), {"-i", lists + "/run_blank.txt"});
  const run_result r = run_in(dir.path, blank);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("alignment file: " + lists + "/\n"), std::string::npos) << r.err;

  args_t missing = small_args(0, 0, 3);
  missing.insert(missing.end(), {"-i", "absent.txt"});
  const run_result m = run_in(dir.path, missing);
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "Error reading population file: absent.txt\n");
}

// ---- Compressed inputs ----

// A list file and its alignment files, all gzip-compressed, make the same run as the plain ones.
TEST(Run, CompressedListAndAlignmentsReadLikePlainOnes) {
  temp_dir dir;
  const struct {
    const char* name;
    const char* text;
  } alignments[] = {{"one", "a b\nb a\nc c\nd d\n"}, {"two", "a e\nb f\nc a\nd b\n"}};
  for (const auto& a : alignments) {
    write_file(dir.path / (std::string(a.name) + ".txt"), a.text);
    write_gz(dir.path / (std::string(a.name) + ".txt.gz"), a.text);
  }
  write_file(dir.path / "list.txt", "one.txt\ntwo.txt\n");
  write_gz(dir.path / "list.txt.gz", "one.txt.gz\ntwo.txt.gz\n");

  std::map<std::string, std::string> finals, stats;  // by list name
  for (const char* list : {"list.txt", "list.txt.gz"}) {
    SCOPED_TRACE(list);
    const fs::path run_dir = dir.path / (std::string("run_") + list);
    fs::create_directory(run_dir);
    args_t args = small_args(6, 3, 4);
    args.insert(args.end(), {"-i", (dir.path / list).string()});
    const run_result r = run_in(run_dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string suffix = fs::path(list).extension() == ".gz" ? ".txt.gz" : ".txt";
    for (const auto& a : alignments) {
      const std::string read_message =
          "Alignment " + (dir.path / (a.name + suffix)).string() + " read.\n";
      EXPECT_NE(r.out.find(read_message), std::string::npos) << r.out;
    }
    finals[list] = read_file(run_dir / "out_final_alignment.txt");
    stats[list] = read_file(run_dir / "out_stats.txt");
  }
  EXPECT_FALSE(finals["list.txt"].empty());
  EXPECT_EQ(finals["list.txt.gz"], finals["list.txt"]);
  EXPECT_EQ(stats["list.txt.gz"], stats["list.txt"]);
}

// With local search the members take their first moves at the start temperature, which undoes
// structure; a read alignment better than anything the run finds is still what it ends with.
TEST(Run, ReadAlignmentSurvivesTheLocalSearch) {
  temp_dir dir;
  networks net(yeast0, yeast25, 2);
  std::string identity;
  for (int32_t v = 0; v < net.g1->vertex_count; ++v) {
    const std::string& name = graph_find_vertex_name(*net.g1, v);
    identity += name + " " + name + "\n";
  }
  write_file(dir.path / "true.txt", identity);
  write_file(dir.path / "list.txt", "true.txt\n");
  args_t args = yeast_args(4, 3, 0, 2, "S3", "3");
  args.insert(args.end(), {"-i", (dir.path / "list.txt").string(), "-l", "20000"});
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  auto read = net.load(dir.path / "true.txt");
  auto best = net.load(dir.path / "out_final_alignment.txt");
  EXPECT_GE(best->score, read->score);
  EXPECT_EQ(best->conserved_edges, net.g1->edge_count);
}

// A compressed alignment file cut short inside its data is a read error, not a shorter file.
TEST(Run, TruncatedCompressedAlignmentIsRefused) {
  temp_dir dir;
  const fs::path cut = dir.path / "cut.txt.gz";
  write_gz(cut, "a b\nb a\nc c\nd d\n");
  fs::resize_file(cut, fs::file_size(cut) / 2);
  write_file(dir.path / "list.txt", "cut.txt.gz\n");
  args_t args = small_args(2, 1, 2);
  args.insert(args.end(), {"-i", (dir.path / "list.txt").string()});
  const run_result r = run_in(dir.path, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Couldn't open alignment file: " + cut.string() + "\n");
  EXPECT_TRUE(generation_files(dir.path).empty());
}

TEST(Run, SourceLargerThanTargetIsRefused) {
  temp_dir dir;
  const run_result r =
      run_in(dir.path, {"-G", small2, "-H", small1, "-o", "out", "-m", "EC", "-p", "2", "-n", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The number of nodes in Network 1 need to be less or equal to to the nodes in "
            "Network 2\nNetwork 1 (" +
                small2 + ") has 6 vertices, Network 2 (" + small1 +
                ") 4: swap -G and -H (and the two name columns of a -d similarity file).\n");
  EXPECT_TRUE(generation_files(dir.path).empty());
}

// ---- Progress line ----

TEST(Run, ProgressLineOnlyOnATerminal) {
  if (!kvtest::have_command("script")) GTEST_SKIP() << "no script(1)";
  temp_dir dir;
  const args_t args = small_args(5, 0);
  const run_result on_terminal = kvtest::run_on_terminal(dir.path, args);
  ASSERT_EQ(on_terminal.status, 0) << on_terminal.err;
  const std::string& terminal = on_terminal.err;
  EXPECT_NE(terminal.find("\rgeneration 1 of 5  best score "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\033[K"), std::string::npos);
  EXPECT_NE(terminal.find("\r\033[K"), std::string::npos);  // cleared before the final lines
  EXPECT_EQ(on_terminal.out.find("generation 1"), std::string::npos);

  const run_result plain = run_in(dir.path, args);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(kvtest::without_summary(plain.err), "");
  EXPECT_EQ(plain.out.find('\r'), std::string::npos);
}

// ---- The plotting script ----

// Counts the occurrences of word in text.
size_t occurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// The chart of a run's statistics: one line per measure over the four reported generations, and
// a single dot per measure for the one block of the final statistics.
TEST(Run, PlotScriptDrawsEveryMeasure) {
  if (!kvtest::have_command("python3")) GTEST_SKIP() << "no python3";
  temp_dir dir;
  const run_result run = run_in(dir.path, small_args(6, 3));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string script = quote(std::string(KOVRA_SOURCE_DIR) + "/scripts/kovra_plot.py");
  const std::string parse_xml =
      "python3 -c " + quote("import xml.dom.minidom,sys; xml.dom.minidom.parse(sys.argv[1])");
  const struct {
    const char* stats;
    size_t polylines, circles;
  } cases[] = {{"out_stats.txt", 5, 0}, {"out_final_stats.txt", 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stats);
    const run_result plot = shell_in(dir.path, "python3 " + script + " " + c.stats + " out.svg");
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.out, "Chart saved to out.svg\n");
    EXPECT_EQ(plot.err, "");
    const run_result parsed = shell_in(dir.path, parse_xml + " out.svg");
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    const std::string svg = read_file(dir.path / "out.svg");
    EXPECT_EQ(occurrences(svg, "<polyline "), c.polylines) << svg;
    EXPECT_EQ(occurrences(svg, "<circle "), c.circles) << svg;
    // Every line joins the points of generations 0, 2, 4 and 6.
    for (size_t at = svg.find("points=\""); at != std::string::npos;
         at = svg.find("points=\"", at + 1)) {
      const std::string points = svg.substr(at + 8, svg.find('"', at + 8) - (at + 8));
      EXPECT_EQ(occurrences(points, ","), 4u) << points;
    }
    for (const char* label : {"score", "EC", "ICS", "S3", "node correctness"})
      EXPECT_EQ(occurrences(svg, std::string(">") + label + "</text>"), 1u) << label;
    // Without a similarity file every node score is 0, and the chart leaves it out.
    EXPECT_EQ(occurrences(svg, ">node score</text>"), 0u);
  }
}

// The table draws as the blocks do, with the final row as one ringed point per measure at the
// generation the run ended on; --help prints the usage.
TEST(Run, PlotScriptDrawsTheTableWithItsFinalPoint) {
  if (!kvtest::have_command("python3")) GTEST_SKIP() << "no python3";
  temp_dir dir;
  const run_result run = run_in(dir.path, small_args(6, 3));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string script = quote(std::string(KOVRA_SOURCE_DIR) + "/scripts/kovra_plot.py");
  const run_result plot = shell_in(dir.path, "python3 " + script + " out_stats.tsv");
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, "Chart saved to out_stats.svg\n");
  const std::string svg = read_file(dir.path / "out_stats.svg");
  EXPECT_EQ(occurrences(svg, "<polyline "), 5u) << svg;
  EXPECT_EQ(occurrences(svg, "<circle class=\"final\""), 5u) << svg;
  EXPECT_EQ(occurrences(svg, "<circle "), 5u) << svg;
  // Each line joins the four reports, the final points stand at the last of them (generation 6).
  for (size_t at = svg.find("points=\""); at != std::string::npos;
       at = svg.find("points=\"", at + 1)) {
    const std::string points = svg.substr(at + 8, svg.find('"', at + 8) - (at + 8));
    EXPECT_EQ(occurrences(points, ","), 4u) << points;
    const std::string last_x =
        points.substr(points.rfind(' ') + 1, points.rfind(',') - points.rfind(' ') - 1);
    EXPECT_NE(svg.find("<circle class=\"final\" cx=\"" + last_x + "\""), std::string::npos)
        << last_x;
  }
  const run_result help = shell_in(dir.path, "python3 " + script + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kovra_plot.py STATS_FILE [OUTPUT.svg]"), std::string::npos)
      << help.out;
  EXPECT_EQ(help.err, "");
}

// A file that is no statistics file (an alignment, a network, another table, nothing) is refused
// with a message and status 1, and no chart is written.
TEST(Run, PlotScriptRefusesFilesThatAreNoStatistics) {
  if (!kvtest::have_command("python3")) GTEST_SKIP() << "no python3";
  temp_dir dir;
  const std::string script = quote(std::string(KOVRA_SOURCE_DIR) + "/scripts/kovra_plot.py");
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"alignment.txt", "a x\nb y\nc z\n"},
      {"network.tsv", "source\ttarget\na\tb\n"},
      {"table.tsv", "row\tname\nreport\ta\n"},
      {"empty.txt", ""},
      {"partial_stats.txt", "generation 0\nscore 0.5\n\nsomething else\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path / c.name, c.text);
    const run_result plot = shell_in(dir.path, "python3 " + script + " " + c.name + " out.svg");
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.out, "");
    EXPECT_TRUE(plot.err.starts_with(std::string(c.name) + " is not a kovra statistics file"))
        << plot.err;
    EXPECT_FALSE(fs::exists(dir.path / "out.svg"));
  }
}

// With a similarity file the node score is not 0 and gets a line of its own.
TEST(Run, PlotScriptDrawsTheNodeScoreOfARunWithSimilarities) {
  if (!kvtest::have_command("python3")) GTEST_SKIP() << "no python3";
  temp_dir dir;
  write_file(dir.path / "similarity.mat",
             "4 6\n"
             "0.01 0.08 0.07 0.02 0.05 0.04\n"
             "0.06 0.07 0.01 0.00 0.08 0.04\n"
             "0.07 0.00 0.04 0.07 0.02 0.09\n"
             "0.09 0.00 0.00 0.05 0.09 0.03\n");
  args_t args = small_args(6, 3);
  args.insert(args.end(), {"-d", "similarity.mat", "-a", "0.5"});
  const run_result run = run_in(dir.path, args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string script = quote(std::string(KOVRA_SOURCE_DIR) + "/scripts/kovra_plot.py");
  const run_result plot = shell_in(dir.path, "python3 " + script + " out_stats.txt out.svg");
  ASSERT_EQ(plot.status, 0) << plot.err;
  const std::string svg = read_file(dir.path / "out.svg");
  EXPECT_EQ(occurrences(svg, "<polyline "), 6u) << svg;
  EXPECT_EQ(occurrences(svg, ">node score</text>"), 1u) << svg;
}

// The value axis, as (low, high, tick step), spans the values and reaches 0 or 1 only when a
// value comes within 0.1 of it.
TEST(Run, PlotScriptChoosesTheValueRangeFromTheValues) {
  if (!kvtest::have_command("python3")) GTEST_SKIP() << "no python3";
  temp_dir dir;
  const std::string y_range =
      "python3 -B -c " +
      quote(
          "import sys; sys.path.insert(0, sys.argv[1]); import kovra_plot; "
          "print(*('%g' % v for v in kovra_plot.y_range([float(a) for a in sys.argv[2:]])))") +
      " " + quote(std::string(KOVRA_SOURCE_DIR) + "/scripts");
  const struct {
    const char* values;
    const char* range;
  } cases[] = {
      {"0.02 0.05", "0 0.05 0.01"},  // low scores fill the chart
      {"0.015 0.8", "0 0.8 0.2"},
      {"0.12 0.14", "0.12 0.14 0.005"},  // not near 0
      {"0.45 0.8", "0.4 0.8 0.1"},
      {"0.3 0.5", "0.3 0.5 0.05"},
      {"0.95 0.99", "0.94 1 0.02"},
      {"0.5", "0.45 0.55 0.025"},
      {"", "0 1 0.2"},  // nothing to draw
  };
  for (const auto& c : cases) {
    const run_result r = shell_in(dir.path, y_range + " " + c.values);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.range) + "\n") << c.values;
  }

  // A chart of low scores: its ticks run from 0 to the highest value, not to 1.
  std::string stats;
  for (const char* gen : {"0", "5", "10"})
    stats += std::string("generation ") + gen +
             "\nscore 0.030000\nnode_score 0.000000\nEC_score 0.030000\nICS_score 0.050000\n"
             "S3_score 0.020000\nnode_correctness 0.010000\n\n";
  write_file(dir.path / "low_stats.txt", stats);
  const std::string script = quote(std::string(KOVRA_SOURCE_DIR) + "/scripts/kovra_plot.py");
  const run_result plot = shell_in(dir.path, "python3 " + script + " low_stats.txt");
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, "Chart saved to low_stats.svg\n");
  const std::string svg = read_file(dir.path / "low_stats.svg");
  // The labels of the value axis are the texts anchored at their end.
  const auto tick = [&svg](const char* label) {
    return occurrences(svg, std::string("text-anchor=\"end\">") + label + "</text>");
  };
  for (const char* label : {"0", "0.01", "0.05"}) EXPECT_EQ(tick(label), 1u) << label;
  EXPECT_EQ(tick("0.06"), 0u);
  EXPECT_EQ(tick("1"), 0u);
}

}  // namespace

namespace {

// The bundled yeast -> human similarity scores list only the pairs that have one: refused as a
// dense file, read with -z as a sparse one whose missing pairs are 0, and the blended score of
// the final alignment is what rescoring it with the same matrix gives.
TEST(Run, SparseSimilarityScoresOfYeastAndHuman) {
  const std::string yeast = std::string(KOVRA_EXAMPLES) + "/yeast.gw";
  const std::string human = std::string(KOVRA_EXAMPLES) + "/human.gw";
  const std::string scores = std::string(KOVRA_EXAMPLES) + "/yeast_human_similarity.csv";
  temp_dir dir;
  args_t a = run_args(yeast, human, "S3", 8, 3, 0);
  a.insert(a.end(), {"-d", scores, "-a", "0.5", "-s", "5", "-t", "2"});
  run_result r = run_in(dir.path, a);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Need 21846990 = 2390*9141 elements in matrix file: " + scores +
                       "\nIt gives 38264 of them; with -z, the pairs it does not list count 0.\n");

  a.push_back("-z");
  r = run_in(dir.path, a);
  ASSERT_EQ(r.status, 0) << r.err;
  testing::internal::CaptureStdout();
  auto g1 = graph_read(yeast, terminal_messages());
  auto g2 = graph_read(human, terminal_messages());
  auto best = alignment_calloc(*g1, *g2);
  kv_rng stream;
  alignment_read(*best, (dir.path / "out_final_alignment.txt").string(), stream, {},
                 terminal_messages());
  testing::internal::GetCapturedStdout();
  auto c =
      carrier_create(*g1, *g2, measure_kind::s3, 0.5f, scores.c_str(), true, terminal_messages());
  auto space = compute_aux_space_malloc(*g1, *g2);
  alignment_compute(*best, *c, *space);
  const std::vector<block> final_block = parse_blocks(read_file(dir.path / "out_final_stats.txt"));
  ASSERT_EQ(final_block.size(), 1u);
  expect_block_describes(final_block[0], *best, "final");
  EXPECT_EQ(final_block[0].at("node_score"), fixed(best->node_score));
  EXPECT_GT(best->node_score, 0.0f);
}

}  // namespace

// ---- How a run ends: generations, time budget, signal; the run record ----

namespace {

const std::string kFirstSignalMessage =
    "Stopping after the current step; the best alignment so far will be written (signal again to "
    "stop now)\n";

std::vector<std::string> record_lines(const fs::path& dir) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(dir / "out_run.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of the record's first line "name: value"; "(no line)" when there is none. Looked up
// by name, as a script would, so that a line added to the record moves no other.
std::string record_value(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
  }
  return "(no line)";
}

// The final files of a run in dir are all there and whole.
void expect_final_files(const fs::path& dir) {
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(
                           *std::make_unique<std::ifstream>(dir / "out_final_alignment.txt")),
                       std::istreambuf_iterator<char>(), '\n'),
            1004);
  EXPECT_EQ(labels(parse_blocks(read_file(dir / "out_final_stats.txt"))),
            std::vector<std::string>{"final"});
  EXPECT_TRUE(fs::exists(dir / "out_final_visualize.sif"));
}

}  // namespace

TEST(RunRecord, SaysHowTheRunWasMadeAndHowItEnded) {
  temp_dir dir;
  const args_t args = yeast_args(8, 3, 0, 2, "S3", "77");
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = record_lines(dir.path);
  EXPECT_EQ(lines.at(0), std::string("kovra ") + KOVRA_VERSION_TEXT);
  EXPECT_EQ(lines.at(1), "command: " + std::string(KOVRA_BINARY) + " -G " + yeast0 + " -H " +
                             yeast25 + " -o out -m S3 -p 8 -n 3 -f 0 -t 2 -s 77");
  // Every value the run used, defaults included, one per line.
  const std::pair<const char*, std::string> values[] = {
      {"seed", "77"},
      {"threads", "2"},
      {"measure", "S3"},
      {"alpha", "1"},
      {"population", "8"},
      {"elite", "4"},
      {"generations", "3"},
      {"time budget", "none"},
      {"reports", "0"},
      {"moves", "0"},
      {"population list", "none"},
      {"random start", "no"},
      {"min score", "none"},
      {"id column", "Official Symbol"},
      {"keep genetic", "no"},
      {"source network", yeast0 + " (1004 vertices, 8323 edges)"},
      {"target network", yeast25 + " (1004 vertices, 10404 edges)"},
      {"similarity", "none"},
      {"start", "random"},
      {"search rounds", "(no line)"},  // only with local search
      {"generations run", "3"},
      {"ended", "generations done"},
  };
  for (const auto& [name, value] : values) EXPECT_EQ(record_value(lines, name), value) << name;
  const std::string wall = record_value(lines, "wall time");
  EXPECT_TRUE(wall.ends_with(" s") && wall.size() > 2) << wall;
  const block final_block = parse_blocks(read_file(dir.path / "out_final_stats.txt")).at(0);
  EXPECT_EQ(record_value(lines, "best score"), final_block.at("score"));
  // The record ends with every file the run wrote, in the order written.
  std::vector<std::string> wrote;
  for (const std::string& line : lines) {
    if (line.starts_with("wrote: ")) wrote.push_back(line);
  }
  EXPECT_EQ(wrote, (std::vector<std::string>{
                       "wrote: out_final_stats.txt", "wrote: out_final_alignment.txt",
                       "wrote: out_final_visualize.sif", "wrote: out_stats.tsv"}));
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), wrote);
  // Standard output is as it was without the record.
  EXPECT_EQ(r.out.find("run.txt"), std::string::npos);

  // No generation at all, a seed from the clock, and a word that needs quoting.
  temp_dir other;
  args_t clock_args = run_args(yeast0, yeast25, "EC", 4, 0, 0);
  clock_args[5] = "o u't";
  ASSERT_EQ(run_in(other.path, clock_args).status, 0);
  const std::string record = read_file(other.path / "o u't_run.txt");
  EXPECT_NE(record.find(" -o 'o u'\\''t' "), std::string::npos) << record;
  EXPECT_NE(record.find(" (from the clock)\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\ngenerations run: 0\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\nended: generations done\n"), std::string::npos) << record;
}

TEST(RunRecord, FailedRunSaysSoAsFarAsItGot) {
  temp_dir dir;
  const run_result r = run_in(dir.path, run_args(yeast25, "missing.gw", "EC", 4, 2, 0));
  ASSERT_EQ(r.status, 1);
  const std::vector<std::string> lines = record_lines(dir.path);
  EXPECT_EQ(record_value(lines, "source network"), yeast25 + " (1004 vertices, 10404 edges)");
  EXPECT_EQ(record_value(lines, "target network"), "(no line)");
  EXPECT_EQ(record_value(lines, "generations run"), "0");
  EXPECT_EQ(lines.back(), "ended: error (exit status 1)");
}

TEST(RunEnd, TimeBudgetEndsTheRunWithEveryFinalFile) {
  temp_dir dir;
  args_t args = yeast_args(16, 0, 0, 2, "S3", "5");
  args.erase(args.begin() + 10, args.begin() + 14);  // no -n, no -f
  args.insert(args.end(), {"-T", "0.3"});
  const run_result r = run_in(dir.path, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::without_summary(r.err), "");
  expect_final_files(dir.path);
  const std::vector<std::string> lines = record_lines(dir.path);
  EXPECT_EQ(record_value(lines, "ended"), "time budget");
  EXPECT_NE(record_value(lines, "generations run"), "0");

  // -n stays a cap under a budget.
  temp_dir capped;
  args_t with_cap = yeast_args(16, 4, 0, 1, "S3", "5");
  with_cap.insert(with_cap.end(), {"-T", "1000"});
  ASSERT_EQ(run_in(capped.path, with_cap).status, 0);
  EXPECT_EQ(record_value(record_lines(capped.path), "ended"), "generations done");
}

TEST(RunEnd, SignalStopsAfterTheGenerationWithEveryFinalFile) {
  for (const char* signal : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    temp_dir dir;
    args_t args = yeast_args(40, 0, 0, 2, "S3", "5");
    args.erase(args.begin() + 10, args.begin() + 14);
    args.insert(args.end(), {"-T", "120"});
    // The signal comes once the run is past its start, while generations run.
    const std::string command = "{ " + kvtest::command_line(args) +
                                " & pid=$!; until grep -q 'target network' out_run.txt 2>/dev/null;"
                                " do sleep 0.05; done; sleep 0.3; kill -" +
                                signal + " $pid; wait $pid; }";
    const run_result r = shell_in(dir.path, command);
    const int number = std::string(signal) == "INT" ? 2 : std::string(signal) == "HUP" ? 1 : 15;
    EXPECT_EQ(r.status, 128 + number);
    const std::string prefix = "Stopped by signal " + std::to_string(number) + " after generation ";
    expect_final_files(dir.path);
    EXPECT_NE(r.out.find("Common conserved subgraph saved to out_final_visualize.sif"),
              std::string::npos);
    const std::vector<std::string> lines = record_lines(dir.path);
    EXPECT_EQ(record_value(lines, "ended"), "signal " + std::to_string(number));
    EXPECT_EQ(kFirstSignalMessage + prefix + record_value(lines, "generations run") + ".\n",
              kvtest::without_summary(r.err));
  }
}

// A second signal ends the run at once, by its own number, and leaves no temporary file behind:
// every output present is whole.
TEST(RunEnd, SecondSignalEndsTheRunAtOnce) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer holds a signal back until the receiving thread calls into the C library,
  // which a batch of moves never does: "at once" becomes "after the batch" there.
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  // Long batches of moves keep the initial members busy for many seconds; the two signals are
  // of two kinds, so that neither is merged into the other while pending.
  args_t args = yeast_args(2, 5, 0, 2, "S3", "5");
  args.insert(args.end(), {"-l", "200000000"});
  const std::string command = "{ " + kvtest::command_line(args) +
                              " & pid=$!; until grep -q 'target network' out_run.txt 2>/dev/null;"
                              " do sleep 0.05; done; sleep 0.2; kill -TERM $pid; kill -HUP $pid;"
                              " wait $pid; }";
  const run_result r = shell_in(dir.path, command);
  EXPECT_TRUE(r.status == 128 + 15 || r.status == 128 + 1) << r.status;
  EXPECT_TRUE(r.err.starts_with(kFirstSignalMessage)) << r.err;
  // The record ends with the signal that ended the run, "at once" when it was the second.
  const std::string ended = "\nended: signal " + std::to_string(r.status - 128);
  const std::string record = read_file(dir.path / "out_run.txt");
  EXPECT_TRUE(record.find(ended + " at once\n") != std::string::npos ||
              record.find(ended + "\n") != std::string::npos)
      << record;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".") || name.ends_with(".tmp") || name.ends_with(".lock"))
        << name;
  }
  if (fs::exists(dir.path / "out_final_visualize.sif")) expect_final_files(dir.path);
}
