// Tests of alignments: the record, reading and writing alignment files, node correctness, scoring
// (the composite graph, the pair counts and the incremental child scoring, which must agree on
// every alignment) and the conserved-subgraph file. Networks are built by hand and drawn in
// comments; the randomised tests compare against simple reference counters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "counting_allocator.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "io/alignment_files.hpp"
#include "cli/modes.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using namespace kovra;
using kvtest::kv_rand_draws;

namespace {

using kvtest::is_permutation_of_n;
using kvtest::read_file;
using kvtest::temp_dir;
using kvtest::write_file;
using edge_list = std::vector<std::pair<int32_t, int32_t>>;

std::string data(const std::string& name) {
  return std::string(KOVRA_TEST_DATA) + "/" + name;
}

// Vertices named prefix0, prefix1, ... (or the given names) numbered in that order. raw edges
// go into the edge list as they are (self-loops and any orientation, as a GW file keeps them);
// otherwise through graph_add_edge.
std::unique_ptr<graph> make_graph(const std::vector<std::string>& names, const edge_list& edges,
                                  bool raw = false) {
  auto g = std::make_unique<graph>(graph_malloc());
  for (const std::string& name : names) graph_add_vertex(*g, name);
  for (auto [u, v] : edges) {
    if (raw) {
      g->edges.push_back(edge{u, v});
    } else {
      graph_add_edge(*g, u, v);
    }
  }
  graph_finish(*g);
  return g;
}

std::vector<std::string> numbered(const std::string& prefix, int32_t n) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < n; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

std::unique_ptr<graph> make_graph(const std::string& prefix, int32_t n, const edge_list& edges,
                                  bool raw = false) {
  return make_graph(numbered(prefix, n), edges, raw);
}

// Sets the images of the source vertices; the tail gets the other targets in increasing order.
void set_images(alignment& a, const std::vector<int32_t>& images) {
  const int32_t n2 = a.range->vertex_count;
  std::vector<bool> used(n2, false);
  for (size_t i = 0; i < images.size(); ++i) {
    a.perm.map[i] = images[i];
    used[images[i]] = true;
  }
  size_t at = images.size();
  for (int32_t t = 0; t < n2; ++t) {
    if (!used[t]) a.perm.map[at++] = t;
  }
  a.computed = 0;
}

carrier measure_carrier(int32_t measure) {
  carrier c;
  c.measure = static_cast<measure_kind>(measure);
  return c;
}

uint32_t bits_of(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Every field that scoring sets, compared bit for bit.
void expect_same_scores(const alignment& got, const alignment& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.conserved_edges, want.conserved_edges);
  EXPECT_EQ(got.induced_edges, want.induced_edges);
  EXPECT_EQ(got.union_edges, want.union_edges);
  EXPECT_EQ(bits_of(got.score), bits_of(want.score));
  EXPECT_EQ(bits_of(got.edge_score), bits_of(want.edge_score));
  EXPECT_EQ(bits_of(got.node_score), bits_of(want.node_score));
  EXPECT_EQ(got.computed, 1);
  EXPECT_EQ(got.images, want.images);
  EXPECT_EQ(got.counts.target_induced, want.counts.target_induced);
  EXPECT_EQ(got.counts.source_hits, want.counts.source_hits);
}

// ---- The record ----

TEST(AlignmentRecord, CallocGivesIdentityAndRefusesLargerSource) {
  auto g1 = make_graph("s", 2, {{0, 1}});
  auto g2 = make_graph("t", 3, {});
  auto a = alignment_calloc(*g1, *g2);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->perm.size, 3);
  EXPECT_EQ(a->perm.map, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(a->conserved_edges, -1);
  EXPECT_EQ(a->induced_edges, -1);
  EXPECT_EQ(a->score, -1.0f);
  EXPECT_EQ(a->computed, 0);
  EXPECT_EQ(a->images.size(), 1u);

  EXPECT_KV_ERROR(alignment_calloc(*g2, *g1),
                  ::testing::Eq("alignment_malloc: Size of domain is larger than size of range\n"));
}

TEST(AlignmentRecord, RandomizeShufflesAllPositions) {
  auto g1 = make_graph("s", 3, {});
  auto g2 = make_graph("t", 50, {});
  auto a = alignment_calloc(*g1, *g2);
  kv_rng stream = kv_rng_seeded(7);
  alignment_randomize(*a, stream);
  EXPECT_TRUE(is_permutation_of_n(a->perm.map));
  EXPECT_NE(a->perm.map, permutation_calloc(50).map);
  EXPECT_EQ(a->computed, 0);
}

TEST(AlignmentRecord, NodeCorrectnessComparesWholeNamesCaseSensitively) {
  auto g1 = make_graph(std::vector<std::string>{"A", "b", "c"}, {});
  auto g2 = make_graph(std::vector<std::string>{"a", "b", "c", "cc"}, {});
  auto a = alignment_calloc(*g1, *g2);
  EXPECT_DOUBLE_EQ(alignment_node_correctness(*a), 2.0 / 3.0);  // "A" is not "a"
  set_images(*a, {0, 1, 3});                                    // "c" is not "cc"
  EXPECT_DOUBLE_EQ(alignment_node_correctness(*a), 1.0 / 3.0);

  auto copy = make_graph(std::vector<std::string>{"A", "b", "c"}, {});
  auto self = alignment_calloc(*g1, *copy);
  EXPECT_EQ(alignment_node_correctness(*self), 1.0);

  auto empty = make_graph("e", 0, {});
  auto none = alignment_calloc(*empty, *g2);
  EXPECT_TRUE(std::isnan(alignment_node_correctness(*none)));  // the plain quotient 0 / 0
}

// ---- Alignment files ----

// Source a b c onto target x y z w v (numbers in that order).
class AlignmentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g1 = make_graph(std::vector<std::string>{"a", "b", "c"}, {{0, 1}});
    g2 = make_graph(std::vector<std::string>{"x", "y", "z", "w", "v"}, {});
  }
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    write_file(path, content);
    return path;
  }
  std::unique_ptr<graph> g1, g2;
  temp_dir folder;
  const std::string dir = folder;
};

// A pattern that matches text exactly (for the death tests' POSIX regular expressions).
std::string literally(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Every layout of a -> x, b -> y, c -> z reads the same: one pair a line, split at tabs, blanks
// or commas, with blank and comment lines, a header, further columns, pandas' index column,
// quotes, and the target first.
TEST_F(AlignmentFile, ReadsEveryLayoutOfOnePairALine) {
  kv_rng stream;
  struct layout {
    std::string path;
    std::string note;  // the start of what standard error says, "" for nothing
  };
  const std::vector<layout> layouts = {
      {data("alignment_layout.txt"), ""},  // tabs, blanks, blank lines, a comment, a CR
      {data("alignment_extra.txt"),        // a header and a score column
       "alignment file " + data("alignment_extra.txt") +
           ":2: the alignment file has a third column (\"0.9\"); only the source and target "
           "columns are read\n"},
      {file("commas.txt", "a,x\nb,y\nc,z\n"), ""},
      {file("header.txt", "source,target\na,x\nb,y\nc,z\n"), ""},
      {file("index.txt", ",source,target\n0,a,x\n1,b,y\n2,c,z\n"), ""},  // pandas' to_csv
      {file("index_only.txt", "0,a,x\n1,b,y\n2,c,z\n"), ""},
      {file("index_tabs.tsv", "\tsource\ttarget\n0\ta\tx\n1\tb\ty\n2\tc\tz\n"), ""},
      {file("quoted.txt", "\"a\",\"x\"\n\"b\",y\nc,z\n"), ""},
      {file("pairs.csv", "a, x\nb , y\nc,z\n"), ""},  // comma-separated by its name
      {file("target_first.txt", "x a\ny b\nz c\n"),
       "alignment file " + dir +
           "/target_first.txt: only the target-first column order fits the networks; read as "
           "target-first\n"},
  };
  for (const layout& l : layouts) {
    SCOPED_TRACE(l.path);
    auto a = alignment_calloc(*g1, *g2);
    a->computed = 1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    alignment_read(*a, l.path, stream, {}, terminal_messages());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Alignment " + l.path + " read.\n");
    EXPECT_EQ(err, l.note);
    EXPECT_EQ(std::vector<int32_t>(a->perm.map.begin(), a->perm.map.begin() + 3),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(is_permutation_of_n(a->perm.map));
    EXPECT_EQ(a->computed, 0);
  }
}

// Networks of the same names fit both column orders: the file is read source-first, saying so,
// and --target-first reads it the other way. A file pairing every name with itself reads the
// same either way and says nothing.
TEST_F(AlignmentFile, BothColumnOrdersFitReadsSourceFirstAndSaysSo) {
  kv_rng stream;
  auto h = make_graph(std::vector<std::string>{"a", "b", "c"}, {});
  const std::string path = file("same.txt", "a b\nb c\nc a\n");
  const struct {
    bool target_first;
    std::vector<int32_t> images;
    std::string err;
  } cases[] = {
      {false, {1, 2, 0},
       "alignment file " + path +
           ": both column orders fit the networks; read as source-first (use --target-first to "
           "read it the other way)\n"},
      {true, {2, 0, 1}, ""},
  };
  for (const auto& c : cases) {
    auto a = alignment_calloc(*h, *h);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    alignment_read(*a, path, stream, {c.target_first}, terminal_messages());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(a->perm.map, c.images);
  }
  auto a = alignment_calloc(*h, *h);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  alignment_read(*a, file("identity.txt", "a a\nb b\nc c\n"), stream, {}, terminal_messages());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::GetCapturedStdout();
}

// A file that maps some source vertices starts a run: the others take unused targets at random.
TEST_F(AlignmentFile, PartialFilesAreCompletedAtRandom) {
  const std::string path = file("partial.txt", "b v\n");
  std::set<std::pair<int32_t, int32_t>> images;  // of a and c
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    kv_rng stream = kv_rng_seeded(seed);
    auto a = alignment_calloc(*g1, *g2);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    alignment_read(*a, path, stream, {}, terminal_messages());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "alignment file " + path +
                  " maps 1 of the 3 source proteins; the other 2 are mapped at random\n");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(a->perm.map[1], 4);
    EXPECT_TRUE(is_permutation_of_n(a->perm.map));
    images.insert({a->perm.map[0], a->perm.map[2]});
  }
  EXPECT_GT(images.size(), 4u);  // the unmapped vertices are drawn anew
}

TEST_F(AlignmentFile, TailHoldsTheUnusedTargetsInRandomOrder) {
  const std::string path = file("tail.txt", "a v\nb y\nc x\n");
  std::set<std::vector<int32_t>> tails;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    kv_rng stream = kv_rng_seeded(seed);
    auto a = alignment_calloc(*g1, *g2);
    ::testing::internal::CaptureStdout();
    alignment_read(*a, path, stream, {}, terminal_messages());
    ::testing::internal::GetCapturedStdout();
    std::vector<int32_t> tail(a->perm.map.begin() + 3, a->perm.map.end());
    std::vector<int32_t> sorted(tail);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{2, 3}));
    tails.insert(tail);
  }
  EXPECT_EQ(tails.size(), 2u);  // both orders occur
}

TEST_F(AlignmentFile, EqualSizesDrawNothing) {
  auto h = make_graph(std::vector<std::string>{"x", "y", "z"}, {});
  auto a = alignment_calloc(*g1, *h);
  kv_rng stream = kv_rng_seeded(3);
  ::testing::internal::CaptureStdout();
  alignment_read(*a, file("full.txt", "c x\na z\nb y\n"), stream, {}, terminal_messages());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(kv_rand_draws(stream), 0u);
  EXPECT_EQ(a->perm.map, (std::vector<int32_t>{2, 1, 0}));
}

// Every refusal names the file and line, shows the line (cut to 80 bytes) and says what was
// expected; names in the message are cut as well.
TEST_F(AlignmentFile, RefusesInvalidFilesNamingTheLine) {
  kv_rng stream;
  const std::string long_name(10'000'000, 'n');
  const std::string shown_name = std::string(80, 'n') + "...";
  const std::string names = "expected a source protein name then a target protein name";
  const std::string once = "expected each source and each target protein on one line only";
  struct bad_case {
    std::string content;
    std::string message;  // with PATH for the file's path
  };
  const std::vector<bad_case> cases = {
      {"", "File format error in alignment file: PATH:1: expected pairs of names (source and "
           "target), one pair a line, found the end of the file"},
      {"# nothing\nsource target\n",
       "File format error in alignment file: PATH:3: expected pairs of names (source and "
       "target), one pair a line, after the header line 2, found the end of the file"},
      {"a x\nb\n", "File format error in alignment file: PATH:2: expected two names (source and "
                   "target), found \"b\""},
      {"a,x\nb,\n", "File format error in alignment file: PATH:2: expected two names (source "
                    "and target) separated by commas, found \"b,\""},
      {"a x\nq y\n", "Name q is in neither network: PATH:2: " + names + ", found \"q y\""},
      {"a x\nb a\n", "Name a is not in the target network: PATH:2: " + names + ", found \"b a\""},
      {"a x\nb y\na z\n",
       "Source protein a is mapped on line 1 already: PATH:3: " + once + ", found \"a z\""},
      {"a x\nb x\n", "Target protein x is used on line 1 already: PATH:2: " + once +
                         ", found \"b x\""},
      {"a x\n\na x\n", "Pair a x is repeated from line 1: PATH:3: " + once + ", found \"a x\""},
      {"a x\nb " + long_name + "\n",
       "Name " + shown_name + " is in neither network: PATH:2: " + names + ", found \"b " +
           std::string(78, 'n') + "...\""},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].content.substr(0, 40));
    const std::string path = file("bad" + std::to_string(k) + ".txt", cases[k].content);
    std::string message = cases[k].message;
    const size_t at = message.find("PATH");
    ASSERT_NE(at, std::string::npos);
    message.replace(at, 4, path);
    auto a = alignment_calloc(*g1, *g2);
    // Built by appending: g++ 12 warns (falsely) on "^" + std::string&& here.
    std::string pattern = "^";
    pattern += literally(message);
    pattern += "\n$";
    EXPECT_KV_ERROR(alignment_read(*a, path, stream, {}, terminal_messages()), pattern);
  }
  auto a = alignment_calloc(*g1, *g2);
  EXPECT_KV_ERROR(alignment_read(*a, dir + "/missing.txt", stream, {}, terminal_messages()),
                  "Couldn't open alignment file: " + dir + "/missing.txt");
  EXPECT_KV_ERROR(alignment_read(*a, dir, stream, {}, terminal_messages()),
                  "Couldn't open alignment file: " + dir + "\n");
}

TEST_F(AlignmentFile, WriteThenReadGivesTheSameImages) {
  // Names beyond any fixed buffer, and names with bytes other than letters.
  const std::string long_name(5000, 'n');
  auto h1 = make_graph(std::vector<std::string>{long_name, "b-1", "c"}, {});
  auto h2 = make_graph(std::vector<std::string>{"x", long_name + "x", "z|", "w", "v"}, {});
  auto a = alignment_calloc(*h1, *h2);
  kv_rng stream = kv_rng_seeded(11);
  alignment_randomize(*a, stream);
  const std::string path = dir + "/written.txt";
  kvtest::alignment_write(*a, path);
  std::string expected;
  for (int32_t i = 0; i < 3; ++i) {
    expected +=
        h1->vertices_by_number[i].name + " " + h2->vertices_by_number[a->perm.map[i]].name + "\n";
  }
  EXPECT_EQ(read_file(path), expected);

  auto b = alignment_calloc(*h1, *h2);
  ::testing::internal::CaptureStdout();
  alignment_read(*b, path, stream, {}, terminal_messages());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::vector<int32_t>(b->perm.map.begin(), b->perm.map.begin() + 3),
            std::vector<int32_t>(a->perm.map.begin(), a->perm.map.begin() + 3));
  EXPECT_TRUE(is_permutation_of_n(b->perm.map));
}

TEST_F(AlignmentFile, WriteFailuresEndTheRun) {
  auto a = alignment_calloc(*g1, *g2);
  const std::string path = dir + "/no/such/folder.txt";
  EXPECT_EXIT(kvtest::alignment_write(*a, path), ::testing::ExitedWithCode(1),
              "^Couldn't open file: " + path + " \\(No such file or directory\\)\n$");
  EXPECT_EXIT(kvtest::alignment_write(*a, "/dev/full"), ::testing::ExitedWithCode(1),
              "^Error writing file: /dev/full \\(No space left on device\\)\n$");
}

// ---- Scoring: hand-checked cases ----

struct hand_case {
  const char* name;
  std::unique_ptr<graph> source, target;
  std::vector<int32_t> images;
  int32_t conserved, union_, induced;
  float ec, ics, s3;
};

std::vector<hand_case> hand_cases() {
  std::vector<hand_case> cases;
  // Identity onto a copy:  0-1-2-0 triangle with a pendant 2-3.
  //   conserved = union = induced = E1 = 4.
  {
    edge_list e = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};
    cases.push_back({"identity onto a copy",
                     make_graph("s", 4, e),
                     make_graph("s", 4, e),
                     {0, 1, 2, 3},
                     4,
                     4,
                     4,
                     1.0f,
                     1.0f,
                     1.0f});
  }
  // Source 0-1-2, target 0-1 2-3 (3 is no image):  {1,2} is an image but no target edge,
  // {2,3} counts nowhere.  C = 1, U = 2, induced = 1.
  cases.push_back({"image that is no target edge",
                   make_graph("s", 3, {{0, 1}, {1, 2}}),
                   make_graph("t", 4, {{0, 1}, {2, 3}}),
                   {0, 1, 2},
                   1,
                   2,
                   1,
                   0.5f,
                   1.0f,
                   0.5f});
  // Source 1-2; target 0-1 listed twice (once each way) and 1-2: the repeat is one edge, so
  // only {1,2} is conserved, by the source edge; {0,1} has no source edge mapped onto it.
  //   C = 1, U = 2, induced = 2 target edges.
  cases.push_back({"target pair listed twice",
                   make_graph("s", 3, {{1, 2}}),
                   make_graph("t", 3, {{0, 1}, {1, 0}, {1, 2}}),
                   {0, 1, 2},
                   1,
                   2,
                   2,
                   1.0f,
                   0.5f,
                   0.5f});
  // Source 0-1 listed twice onto target 0 1 [2], target edge 1-2 leaves the images: one source
  // edge whose image is no target edge.  C = 0, E1 = U = 1, induced = 0 (ICS scores 0).
  cases.push_back({"source pair listed twice",
                   make_graph("s", 2, {{0, 1}, {0, 1}}),
                   make_graph("t", 3, {{1, 2}}),
                   {0, 1},
                   0,
                   1,
                   0,
                   0.0f,
                   0.0f,
                   0.0f});
  // GW-style edges: source loops s0-s0, s1-s1 and s1-s0; target t1-t1, t0-t1, t2-t0.
  // s0 -> t1, s1 -> t0: images {1,1} {0,1} {0,0}; {1,1} and {0,1} conserved, {0,0} not,
  // {0,2} leaves the images.  C = 2, U = 3, induced = 2.
  cases.push_back({"self-loops",
                   make_graph("s", 2, {{0, 0}, {1, 0}, {1, 1}}, true),
                   make_graph("t", 3, {{1, 1}, {0, 1}, {2, 0}}, true),
                   {1, 0},
                   2,
                   3,
                   2,
                   2.0f / 3.0f,
                   1.0f,
                   2.0f / 3.0f});
  // N1 = N2: every target edge is between images.  Source 0-1, target 1-2 0-2:
  //   C = 0, U = 3, induced = 2.
  cases.push_back({"equal sizes",
                   make_graph("s", 3, {{0, 1}}),
                   make_graph("t", 3, {{1, 2}, {0, 2}}),
                   {0, 1, 2},
                   0,
                   3,
                   2,
                   0.0f,
                   0.0f,
                   0.0f});
  // No source edge, no target edge between images: every denominator is 0.
  cases.push_back({"nothing to count",
                   make_graph("s", 2, {}),
                   make_graph("t", 3, {{0, 2}}),
                   {0, 1},
                   0,
                   0,
                   0,
                   0.0f,
                   0.0f,
                   0.0f});
  return cases;
}

TEST(Scoring, HandCheckedCasesOnEveryPath) {
  for (const hand_case& hc : hand_cases()) {
    SCOPED_TRACE(hc.name);
    auto a = alignment_calloc(*hc.source, *hc.target);
    set_images(*a, hc.images);
    auto space = compute_aux_space_malloc(*hc.source, *hc.target);
    composite_counts ref = alignment_composite_counts(*a, *space);
    EXPECT_EQ(ref.conserved, hc.conserved);
    EXPECT_EQ(ref.union_, hc.union_);
    EXPECT_EQ(ref.induced, hc.induced);
    const float expected[3] = {hc.ec, hc.ics, hc.s3};
    for (scoring_path path : {scoring_path::composite, scoring_path::pairs}) {
      for (int32_t measure = 0; measure < 3; ++measure) {
        carrier c = measure_carrier(measure);
        c.path = path;
        a->computed = 0;
        alignment_compute(*a, c, *space);
        EXPECT_EQ(a->conserved_edges, hc.conserved);
        EXPECT_EQ(a->union_edges, hc.union_);
        EXPECT_EQ(a->induced_edges, hc.induced);
        EXPECT_EQ(a->edge_score, expected[measure]) << "measure " << measure;
        EXPECT_EQ(bits_of(a->score), bits_of(a->edge_score));
        EXPECT_EQ(a->node_score, 0.0f);
        EXPECT_EQ(a->computed, 1);
      }
    }
  }
}

TEST(Scoring, GwSelfLoopsReadFromFiles) {
  // The "self-loops" hand case as GW files (the reader keeps loops and orientation).
  ::testing::internal::CaptureStdout();
  auto g1 = graph_read(data("alignment_loops1.gw"), terminal_messages());
  auto g2 = graph_read(data("alignment_loops2.gw"), terminal_messages());
  ::testing::internal::GetCapturedStdout();
  auto a = alignment_calloc(*g1, *g2);
  std::vector<int32_t> images(2);
  images[graph_find_vertex_number(*g1, "s0")] = graph_find_vertex_number(*g2, "t1");
  images[graph_find_vertex_number(*g1, "s1")] = graph_find_vertex_number(*g2, "t0");
  set_images(*a, images);
  auto space = compute_aux_space_malloc(*g1, *g2);
  alignment_compute(*a, measure_carrier(2), *space);
  EXPECT_EQ(a->conserved_edges, 2);
  EXPECT_EQ(a->union_edges, 3);
  EXPECT_EQ(a->induced_edges, 2);
  EXPECT_EQ(a->edge_score, 2.0f / 3.0f);
}

// Source 0-1-2 onto target 0-1 2-3 with images 0 1 2 (EC 0.5); similarities
// row 0: .5 at t0, row 1: .25 at t1, row 2: 1 at t2; node mean = 1.75 / 3.
TEST(Scoring, NodeSimilarityBlendsWithAlpha) {
  auto g1 = make_graph("s", 3, {{0, 1}, {1, 2}});
  auto g2 = make_graph("t", 4, {{0, 1}, {2, 3}});
  auto a = alignment_calloc(*g1, *g2);
  auto space = compute_aux_space_malloc(*g1, *g2);
  carrier c;
  c.measure = measure_kind::ec;
  c.use_node_score = 1;
  c.node_matrix.assign(12, 0.9f);  // entries off the mapping must not count
  c.columns = 4;
  c.node_matrix[0 * 4 + 0] = 0.5f;
  c.node_matrix[1 * 4 + 1] = 0.25f;
  c.node_matrix[2 * 4 + 2] = 1.0f;
  const double mean = 1.75 / 3.0;
  struct {
    float alpha;
    float score;
  } cases[] = {{1.0f, 0.5f},
               {0.0f, static_cast<float>(mean)},
               {0.25f, static_cast<float>(0.5 * 0.25 + mean * 0.75)}};
  for (auto [alpha, score] : cases) {
    SCOPED_TRACE(alpha);
    c.alpha = alpha;
    alignment_compute(*a, c, *space);
    EXPECT_EQ(a->edge_score, 0.5f);
    EXPECT_EQ(a->node_score, static_cast<float>(mean));
    EXPECT_EQ(bits_of(a->score), bits_of(score));
  }
  // Each source vertex's entry is the one of its image: s0 -> t3, s1 -> t0, s2 -> t1.
  set_images(*a, {3, 0, 1});
  c.node_matrix[0 * 4 + 3] = 0.125f;
  c.node_matrix[1 * 4 + 0] = 0.375f;
  c.node_matrix[2 * 4 + 1] = 0.75f;
  c.alpha = 0.0f;
  alignment_compute(*a, c, *space);
  EXPECT_EQ(a->node_score, static_cast<float>(1.25 / 3.0));
  EXPECT_EQ(a->score, static_cast<float>(1.25 / 3.0));
  // No source vertex: the node mean is 0, not NaN.
  auto empty = make_graph("e", 0, {});
  auto none = alignment_calloc(*empty, *g2);
  auto none_space = compute_aux_space_malloc(*empty, *g2);
  c.node_matrix.clear();
  c.alpha = 0.5f;
  for (int32_t measure = 0; measure < 3; ++measure) {
    c.measure = static_cast<measure_kind>(measure);
    alignment_compute(*none, c, *none_space);
    EXPECT_EQ(none->score, 0.0f);
    EXPECT_EQ(none->node_score, 0.0f);
    EXPECT_EQ(none->edge_score, 0.0f);
  }
}

// ---- Scoring: randomised comparisons ----

// A random network of n vertices and about m listed edges. simple: no repeated pair, no loop;
// otherwise loops and repeated pairs in any orientation, pushed as a GW file would list them.
std::unique_ptr<graph> random_graph(std::mt19937& rng, const std::string& prefix, int32_t n,
                                    int32_t m, bool simple) {
  edge_list edges;
  std::set<std::pair<int32_t, int32_t>> seen;
  if (n > 0) {
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    for (int32_t k = 0; k < m; ++k) {
      int32_t u = pick(rng), v = pick(rng);
      if (simple) {
        if (u == v || !seen.insert({std::min(u, v), std::max(u, v)}).second) continue;
      } else if (!edges.empty() && rng() % 4 == 0) {
        std::tie(u, v) = edges[rng() % edges.size()];  // repeat a listed pair
        if (rng() % 2) std::swap(u, v);
      }
      edges.push_back({u, v});
    }
  }
  return make_graph(prefix, n, edges, !simple);
}

std::vector<float> random_matrix(std::mt19937& rng, int32_t n1, int32_t n2) {
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> m(static_cast<size_t>(n1) * n2);
  for (float& x : m) x = value(rng);
  return m;
}

TEST(Scoring, MatchesASetOfPairsCounterOnSimpleNetworks) {
  std::mt19937 rng(2024);
  kv_rng stream = kv_rng_seeded(5);
  for (int round = 0; round < 200; ++round) {
    const int32_t n1 = static_cast<int32_t>(rng() % 30);
    const int32_t n2 = n1 + static_cast<int32_t>(rng() % 20);
    auto g1 = random_graph(rng, "s", n1, static_cast<int32_t>(rng() % 80), true);
    auto g2 = random_graph(rng, "t", n2, static_cast<int32_t>(rng() % 120), true);
    auto a = alignment_calloc(*g1, *g2);
    auto space = compute_aux_space_malloc(*g1, *g2);
    alignment_randomize(*a, stream);
    const std::vector<int32_t>& f = a->perm.map;

    std::set<std::pair<int32_t, int32_t>> target;
    for (const edge& e : g2->edges) target.insert({std::min(e.u, e.v), std::max(e.u, e.v)});
    std::set<int32_t> images(f.begin(), f.begin() + n1);
    int32_t conserved = 0, induced = 0;
    for (const edge& e : g1->edges) {
      const int32_t x = f[e.u], y = f[e.v];
      conserved += target.count({std::min(x, y), std::max(x, y)}) != 0;
    }
    for (auto [x, y] : target) induced += images.count(x) && images.count(y);

    alignment_compute(*a, measure_carrier(round % 3), *space);
    ASSERT_EQ(a->conserved_edges, conserved) << "round " << round;
    ASSERT_EQ(a->induced_edges, induced) << "round " << round;
    ASSERT_EQ(a->union_edges, g1->edge_count + induced - conserved) << "round " << round;
  }
}

TEST(Scoring, PairCountsEqualTheCompositeGraphWithRepeatsAndLoops) {
  std::mt19937 rng(77);
  kv_rng stream = kv_rng_seeded(9);
  for (int round = 0; round < 600; ++round) {
    const int32_t n1 = static_cast<int32_t>(rng() % 12);
    const int32_t n2 = n1 + static_cast<int32_t>(rng() % 8);
    auto g1 = random_graph(rng, "s", n1, static_cast<int32_t>(rng() % 40), false);
    auto g2 = random_graph(rng, "t", n2, static_cast<int32_t>(rng() % 50), false);
    auto space = compute_aux_space_malloc(*g1, *g2);
    auto other_space = compute_aux_space_malloc(*g1, *g2);
    carrier c = measure_carrier(round % 3);
    c.use_node_score = round % 2;
    c.alpha = 0.5f;
    if (c.use_node_score) c.node_matrix = random_matrix(rng, n1, n2);
    c.columns = n2;
    for (int k = 0; k < 5; ++k) {
      auto a = alignment_calloc(*g1, *g2);
      alignment_randomize(*a, stream);
      composite_counts ref = alignment_composite_counts(*a, *space);
      alignment composite_scored = *a;
      {
        carrier composite = c;
        composite.path = scoring_path::composite;
        alignment_compute(composite_scored, composite, *space);
      }
      alignment_compute(*a, c, *space);
      ASSERT_EQ(a->conserved_edges, ref.conserved) << "round " << round;
      ASSERT_EQ(a->union_edges, ref.union_) << "round " << round;
      ASSERT_EQ(a->induced_edges, ref.induced) << "round " << round;
      EXPECT_EQ(bits_of(a->score), bits_of(composite_scored.score));
      EXPECT_TRUE(std::isfinite(a->score));
      // Rescoring, with the same or another space, gives the same bits.
      alignment again = *a;
      alignment_compute(again, c, *other_space);
      expect_same_scores(again, *a, "rescored");
    }
  }
}

// A network file's text with every edge listed again the other way round, and every seventh
// one a third time, as database exports list interactions: the same simple network.
std::string listed_both_ways(const std::string& text, const std::string& format) {
  std::istringstream in(text);
  std::string out, line;
  int32_t k = 0;
  if (format == "gw") {
    std::vector<std::string> edges;
    for (int i = 0; i < 5 && std::getline(in, line); ++i) out += line + "\n";
    const int n = std::stoi(line);
    for (int i = 0; i < n && std::getline(in, line); ++i) out += line + "\n";
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string u, v;
      words >> u >> v;
      edges.push_back(line);
      edges.push_back(v + " " + u + " 0 |{}|");
      if (k++ % 7 == 0) edges.push_back(line);
    }
    out += std::to_string(edges.size()) + "\n";
    for (const std::string& e : edges) out += e + "\n";
    return out;
  }
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string a, b, type;
    out += line + "\n";
    if (format == "sif") {
      words >> a >> type;
      while (words >> b) out += b + " " + type + " " + a + "\n";
    } else {
      words >> a >> b;
      out += b + " " + a + "\n";
    }
    if (k++ % 7 == 0) out += line + "\n";
  }
  return out;
}

std::unique_ptr<graph> read_quietly(const std::string& path) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto g = graph_read(path, terminal_messages());
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  return g;
}

// yeast0 in each format, listed both ways and with repeats, scores exactly as the file listing
// each edge once, as source and as target, for every measure on every scoring path (children
// from their parents too), with the same conserved-subgraph file; no edge measure exceeds 1.
TEST(Scoring, NetworksListedBothWaysScoreAsTheirSimpleVersions) {
  kv_rng stream;
  temp_dir dir;
  std::mt19937 rng(12);
  for (const std::string format : {"gw", "sif", "el"}) {
    SCOPED_TRACE(format);
    const std::string simple_path = std::string(KOVRA_EXAMPLES) + "/yeast0." + format;
    const std::string doubled_path = dir.path.string() + "/both." + format;
    write_file(doubled_path, listed_both_ways(read_file(simple_path), format));
    auto simple = read_quietly(simple_path);
    auto doubled = read_quietly(doubled_path);
    ASSERT_EQ(doubled->vertex_count, simple->vertex_count);
    ASSERT_EQ(doubled->edge_count, simple->edge_count);
    EXPECT_EQ(doubled->repeated_edges, simple->edge_count);
    EXPECT_EQ(simple->repeated_edges, 0);
    auto other = read_quietly(std::string(KOVRA_EXAMPLES) + "/yeast25.gw");
    auto small_source = random_graph(rng, "s", 700, 2500, true);
    struct role {
      const char* name;
      const graph *source_simple, *source_doubled, *target_simple, *target_doubled;
    };
    const role roles[] = {
        {"as source", simple.get(), doubled.get(), other.get(), other.get()},
        {"as target", small_source.get(), small_source.get(), simple.get(), doubled.get()}};
    for (const role& r : roles) {
      SCOPED_TRACE(r.name);
      auto space_simple = compute_aux_space_malloc(*r.source_simple, *r.target_simple);
      auto space_doubled = compute_aux_space_malloc(*r.source_doubled, *r.target_doubled);
      auto a_simple = alignment_calloc(*r.source_simple, *r.target_simple);
      auto a_doubled = alignment_calloc(*r.source_doubled, *r.target_doubled);
      for (int round = 0; round < 3; ++round) {
        alignment_randomize(*a_simple, stream);
        a_doubled->perm = a_simple->perm;
        for (scoring_path path : {scoring_path::composite, scoring_path::pairs}) {
          for (int32_t measure = 0; measure < 3; ++measure) {
            carrier c = measure_carrier(measure);
            c.path = path;
            a_simple->computed = a_doubled->computed = 0;
            alignment_compute(*a_simple, c, *space_simple);
            alignment_compute(*a_doubled, c, *space_doubled);
            expect_same_scores(*a_doubled, *a_simple, "full");
            EXPECT_LE(a_doubled->edge_score, 1.0f);
            // A child two swaps away, scored from its parent.
            alignment child_simple = *a_simple, child_doubled = *a_doubled;
            const int32_t n2 = r.target_simple->vertex_count;
            std::vector<int32_t> changed = {static_cast<int32_t>(rng() % n2),
                                            static_cast<int32_t>(rng() % n2)};
            std::swap(child_simple.perm.map[changed[0]], child_simple.perm.map[changed[1]]);
            std::sort(changed.begin(), changed.end());
            changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
            child_doubled.perm = child_simple.perm;
            child_simple.computed = child_doubled.computed = 0;
            alignment_compute_from_parent(child_simple, *a_simple, changed, c, *space_simple);
            alignment_compute_from_parent(child_doubled, *a_doubled, changed, c, *space_doubled);
            expect_same_scores(child_doubled, child_simple, "child");
          }
        }
        const std::string sif_simple = dir.path.string() + "/simple.sif";
        const std::string sif_doubled = dir.path.string() + "/doubled.sif";
        kvtest::alignment_common_subgraph_write(*a_simple, sif_simple, *space_simple);
        kvtest::alignment_common_subgraph_write(*a_doubled, sif_doubled, *space_doubled);
        EXPECT_EQ(read_file(sif_doubled), read_file(sif_simple));
        EXPECT_GT(a_simple->conserved_edges, 0);  // the files hold lines
      }
    }
  }
}

// The bundled yeast -> human scores read with -z (only the listed pairs stored) score every
// alignment, in full and from a parent, bit for bit as the equivalent dense matrix.
TEST(Scoring, SparseScoresEqualTheEquivalentDenseMatrix) {
  kv_rng stream;
  auto g1 = read_quietly(std::string(KOVRA_EXAMPLES) + "/yeast.gw");
  auto g2 = read_quietly(std::string(KOVRA_EXAMPLES) + "/human.gw");
  const std::string path = std::string(KOVRA_EXAMPLES) + "/yeast_human_similarity.csv";
  auto sparse =
      carrier_create(*g1, *g2, measure_kind::s3, 0.25f, path.c_str(), true, terminal_messages());
  carrier dense = *sparse;
  dense.sparse = false;
  dense.scores = {};
  dense.node_matrix = matrix_read_csv(path, *g1, *g2, true, nullptr, terminal_messages());
  ASSERT_TRUE(sparse->sparse);
  auto space = compute_aux_space_malloc(*g1, *g2);
  auto a = alignment_calloc(*g1, *g2);
  std::mt19937 rng(4);
  for (int round = 0; round < 10; ++round) {
    alignment_randomize(*a, stream);
    // Some sources onto a target they are listed with, so that node scores are not all 0.
    for (int32_t i = 0; i < g1->vertex_count; i += 3) {
      const float* row = dense.node_matrix.data() + static_cast<std::size_t>(i) * g2->vertex_count;
      const int32_t t = static_cast<int32_t>(std::max_element(row, row + g2->vertex_count) - row);
      std::swap(a->perm.map[i], *std::find(a->perm.map.begin(), a->perm.map.end(), t));
    }
    alignment with_dense = *a;
    alignment_compute(*a, *sparse, *space);
    alignment_compute(with_dense, dense, *space);
    expect_same_scores(*a, with_dense, "full");
    EXPECT_GT(a->node_score, 0.0f);
    alignment child = *a;
    std::vector<int32_t> changed = {static_cast<int32_t>(rng() % 2390),
                                    static_cast<int32_t>(2390 + rng() % 6751)};
    std::swap(child.perm.map[changed[0]], child.perm.map[changed[1]]);
    alignment child_dense = child;
    alignment_compute_from_parent(child, *a, changed, *sparse, *space);
    alignment_compute_from_parent(child_dense, with_dense, changed, dense, *space);
    expect_same_scores(child, child_dense, "child");
  }
}

TEST(Scoring, ChildScoredFromItsParentEqualsFullScoring) {
  std::mt19937 rng(31);
  kv_rng stream = kv_rng_seeded(13);
  int incremental = 0, fallback = 0;
  for (int round = 0; round < 150; ++round) {
    const int32_t n1 = 1 + static_cast<int32_t>(rng() % 40);
    const int32_t n2 = n1 + static_cast<int32_t>(rng() % 30);
    auto g1 = random_graph(rng, "s", n1, static_cast<int32_t>(rng() % 120), false);
    auto g2 = random_graph(rng, "t", n2, static_cast<int32_t>(rng() % 150), false);
    auto space = compute_aux_space_malloc(*g1, *g2);
    auto crossover = tensor_aux_space_malloc(n2);
    carrier c = measure_carrier(round % 3);
    c.use_node_score = (round / 3) % 2;
    c.alpha = 0.75f;
    if (c.use_node_score) c.node_matrix = random_matrix(rng, n1, n2);
    c.columns = n2;

    auto parent1 = alignment_calloc(*g1, *g2);
    auto parent2 = alignment_calloc(*g1, *g2);
    auto child = alignment_calloc(*g1, *g2);
    alignment_randomize(*parent1, stream);
    alignment_compute(*parent1, c, *space);
    for (int generation = 0; generation < 8; ++generation) {
      // Far parents (a fresh shuffle) or close ones (a few exchanges away).
      *parent2 = *parent1;
      if (generation % 2 == 0) {
        alignment_randomize(*parent2, stream);
      } else {
        for (int s = 0; s < 1 + generation / 2; ++s) {
          std::swap(parent2->perm.map[rng() % n2], parent2->perm.map[rng() % n2]);
        }
      }
      alignment_tensor(*child, *parent1, *parent2, *crossover, stream);
      child->computed = 0;
      const std::vector<int32_t>& changed = crossover->changed;
      (alignment_incremental_pays(*child, *parent1, changed) ? incremental : fallback)++;
      alignment_compute_from_parent(*child, *parent1, changed, c, *space);
      alignment full = *child;
      alignment_compute(full, c, *space);
      expect_same_scores(*child, full, "child");
      ASSERT_TRUE(
          std::all_of(space->mark.begin(), space->mark.end(), [](uint8_t m) { return m == 0; }));
      if (::testing::Test::HasFailure()) return;
      std::swap(parent1, child);  // breed on from the incrementally scored child
    }
  }
  EXPECT_GT(incremental, 100);
  EXPECT_GT(fallback, 100);
}

TEST(Scoring, ScoringAllocatesNothing) {
#ifndef KOVRA_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted in this build";
#endif
  std::mt19937 rng(3);
  auto g1 = random_graph(rng, "s", 40, 120, false);
  auto g2 = random_graph(rng, "t", 60, 200, false);
  auto space = compute_aux_space_malloc(*g1, *g2);
  auto crossover = tensor_aux_space_malloc(60);
  carrier c = measure_carrier(1);
  c.use_node_score = 1;
  c.alpha = 0.5f;
  c.node_matrix = random_matrix(rng, 40, 60);
  c.columns = 60;
  auto parent1 = alignment_calloc(*g1, *g2);
  auto parent2 = alignment_calloc(*g1, *g2);
  auto child = alignment_calloc(*g1, *g2);
  kv_rng stream = kv_rng_seeded(4);
  alignment_randomize(*parent1, stream);
  *parent2 = *parent1;
  std::swap(parent2->perm.map[0], parent2->perm.map[50]);
  alignment_tensor(*child, *parent1, *parent2, *crossover, stream);
  alignment_compute(*parent1, c, *space);
  ASSERT_TRUE(alignment_incremental_pays(*child, *parent1, crossover->changed));
#ifdef KOVRA_COUNT_ALLOCATIONS
  g_allocations = 0;
  g_counting = true;
  alignment_compute(*parent1, c, *space);
  alignment_compute_from_parent(*child, *parent1, crossover->changed, c, *space);
  alignment_compute(*parent2, c, *space);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
#endif
}

TEST(Scoring, ChildOfAnUnscoredOrCompositeScoredParentIsScoredInFull) {
  auto g1 = make_graph("s", 3, {{0, 1}, {1, 2}});
  auto g2 = make_graph("t", 12, {{0, 1}, {2, 3}, {1, 2}});
  auto space = compute_aux_space_malloc(*g1, *g2);
  carrier c = measure_carrier(2);
  auto parent = alignment_calloc(*g1, *g2);
  auto child = alignment_calloc(*g1, *g2);
  {
    carrier composite = c;
    composite.path = scoring_path::composite;
    alignment_compute(*parent, composite, *space);
  }
  set_images(*child, {0, 2, 1});
  const std::vector<int32_t> changed = {1, 2};
  alignment_compute_from_parent(*child, *parent, changed, c, *space);
  alignment full = *child;
  alignment_compute(full, c, *space);
  expect_same_scores(*child, full, "composite-scored parent");
  EXPECT_EQ(child->conserved_edges, 1);  // {0,2} -> no, {2,1} -> yes
  parent->computed = 0;
  set_images(*child, {1, 0, 2});
  alignment_compute_from_parent(*child, *parent, std::vector<int32_t>{0, 1}, c, *space);
  full = *child;
  alignment_compute(full, c, *space);
  expect_same_scores(*child, full, "unscored parent");
}

// ---- Conserved subgraph ----

// Target t0..t4 with edges t2-t3, t1-t3 (also as t3-t1), t1-t2, t0-t3 (twice).
// Source a b c d e with a->t1 b->t0 c->t3 d->t2 e->t4 and edges c-d (also as d-c), b-c, a-c,
// a-d, a-b, b-e twice: images t2-t3, t0-t3, t1-t3, t1-t2 (all conserved), t0-t1 and t0-t4
// (no target edge, listed twice or not).
// Composite rows by larger endpoint, each in the order of first listing (target edges first,
// greatest first):  2: {t1}   3: {t2, t1, t0}.
TEST(ConservedSubgraph, LinesByRowThenFirstListingEachPairOnce) {
  const edge_list target = {{0, 3}, {2, 3}, {1, 3}, {3, 1}, {1, 2}, {0, 3}};
  const edge_list source = {{2, 3}, {3, 2}, {1, 2}, {0, 2}, {0, 3}, {0, 1}, {1, 4}, {1, 4}};
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "orientation kept" : "(smaller, larger)");
    auto g2 = make_graph("t", 5, target, raw);
    auto g1 = make_graph(names, source, raw);
    auto a = alignment_calloc(*g1, *g2);
    set_images(*a, {1, 0, 3, 2, 4});
    auto space = compute_aux_space_malloc(*g1, *g2);
    temp_dir dir;
    const std::string path = dir.path.string() + "/conserved.sif";
    kvtest::alignment_common_subgraph_write(*a, path, *space);
    EXPECT_EQ(read_file(path),
              "d=t2 i a=t1\n"
              "c=t3 i d=t2\n"
              "c=t3 i a=t1\n"
              "c=t3 i b=t0\n");
    alignment_compute(*a, measure_carrier(0), *space);
    EXPECT_EQ(a->conserved_edges, 4);
    EXPECT_EQ(a->edge_score, 4.0f / 6.0f);
  }
}

TEST(ConservedSubgraph, NoConservedEdgeGivesAnEmptyFile) {
  // Source s0-s1 onto t0 t2; the target edge t0-t1 leaves the images.
  auto g1 = make_graph("s", 2, {{0, 1}});
  auto g2 = make_graph("t", 3, {{0, 1}});
  auto a = alignment_calloc(*g1, *g2);
  set_images(*a, {0, 2});
  auto space = compute_aux_space_malloc(*g1, *g2);
  temp_dir dir;
  const std::string path = dir.path.string() + "/empty.sif";
  write_file(path, "old content\n");
  kvtest::alignment_common_subgraph_write(*a, path, *space);
  EXPECT_EQ(read_file(path), "");
}

TEST(ConservedSubgraph, UnwritablePathEndsTheRun) {
  auto g1 = make_graph("s", 2, {{0, 1}});
  auto g2 = make_graph("t", 2, {{0, 1}});
  auto a = alignment_calloc(*g1, *g2);
  auto space = compute_aux_space_malloc(*g1, *g2);
  temp_dir dir;
  const std::string path = dir.path.string() + "/missing/out.sif";
  EXPECT_EXIT(kvtest::alignment_common_subgraph_write(*a, path, *space),
              ::testing::ExitedWithCode(1),
              "^Couldn't open file: " + path + " \\(No such file or directory\\)\n$");
  EXPECT_EXIT(kvtest::alignment_common_subgraph_write(*a, "/dev/full", *space),
              ::testing::ExitedWithCode(1),
              "^Error writing file: /dev/full \\(No space left on device\\)\n$");
}

}  // namespace
