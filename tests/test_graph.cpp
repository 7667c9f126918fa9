// Tests of the network model (orders, lookups, incremental building, the pair index) and of the
// GW, SIF and edge-list readers over the small graph_* fixtures in tests/data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/graph.hpp"
#include "cli/modes.hpp"
#include "io/network_files.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using namespace kovra;

namespace {

using edge_list = std::vector<std::pair<int32_t, int32_t>>;

std::string data(const std::string& name) {
  return std::string(KOVRA_TEST_DATA) + "/" + name;
}

using kvtest::read_file;
using kvtest::write_file;
using kvtest::write_gz;
using temp_folder = kvtest::temp_dir;

std::vector<std::string> names_by_number(const graph& g) {
  std::vector<std::string> names;
  for (const vertex& x : g.vertices_by_number) names.push_back(x.name);
  return names;
}

edge_list edges_of(const graph& g) {
  edge_list out;
  for (const edge& e : g.edges) out.emplace_back(e.u, e.v);
  return out;
}

// Checks every invariant a finished graph promises, against plain reference computations.
void expect_finished(const graph& g) {
  ASSERT_EQ(g.vertex_count, static_cast<int32_t>(g.vertices_by_number.size()));
  ASSERT_EQ(g.vertex_count, static_cast<int32_t>(g.vertices_by_name.size()));
  ASSERT_EQ(g.edge_count, static_cast<int32_t>(g.edges.size()));
  for (int32_t i = 0; i < g.vertex_count; ++i) EXPECT_EQ(g.vertices_by_number[i].number, i);
  std::vector<int32_t> seen(g.vertices_by_name);
  std::sort(seen.begin(), seen.end());
  for (int32_t i = 0; i < g.vertex_count; ++i) ASSERT_EQ(seen[i], i);
  for (std::size_t i = 1; i < g.vertices_by_name.size(); ++i) {
    const vertex& a = g.vertices_by_number[g.vertices_by_name[i - 1]];
    const vertex& b = g.vertices_by_number[g.vertices_by_name[i]];
    EXPECT_GE(kvtest::vertex_cmp(a, b), 0);
    if (a.name == b.name) {
      EXPECT_LT(a.number, b.number);  // stable
    }
  }
  for (std::size_t i = 1; i < g.edges.size(); ++i)
    EXPECT_GE(edge_cmp(g.edges[i - 1], g.edges[i]), 0);

  std::map<std::pair<int32_t, int32_t>, int32_t> by_hi_lo;  // (hi, lo) -> times listed
  for (const edge& e : g.edges) ++by_hi_lo[{std::max(e.u, e.v), std::min(e.u, e.v)}];
  const pair_index& p = g.pairs;
  ASSERT_EQ(p.distinct, static_cast<int32_t>(by_hi_lo.size()));
  ASSERT_EQ(p.pair_lo.size(), by_hi_lo.size());
  ASSERT_EQ(p.pair_hi.size(), by_hi_lo.size());
  std::vector<std::vector<int32_t>> rows(g.vertex_count);
  int32_t k = 0;
  for (const auto& [key, mult] : by_hi_lo) {
    EXPECT_EQ(p.pair_hi[k], key.first);
    EXPECT_EQ(p.pair_lo[k], key.second);
    EXPECT_EQ(mult, 1) << "pair " << key.second << " " << key.first << " kept twice";
    ++k;
    rows[key.first].push_back(key.second);
    if (key.first != key.second) rows[key.second].push_back(key.first);
  }
  ASSERT_EQ(p.start.size(), static_cast<std::size_t>(g.vertex_count) + 1);
  EXPECT_EQ(p.start[0], 0);
  for (int32_t t = 0; t < g.vertex_count; ++t) {
    std::sort(rows[t].begin(), rows[t].end());
    const std::vector<int32_t> row(p.other.begin() + p.start[t], p.other.begin() + p.start[t + 1]);
    EXPECT_EQ(row, rows[t]) << "row " << t;
  }
  EXPECT_EQ(p.other.size(), static_cast<std::size_t>(p.start[g.vertex_count]));
}

// Reads path and returns the graph with what graph_read printed.
std::unique_ptr<graph> read_quietly(const std::string& path, std::string* printed = nullptr) {
  ::testing::internal::CaptureStdout();
  std::unique_ptr<graph> g = graph_read(path, terminal_messages());
  std::string out = ::testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = out;
  return g;
}

// ---------------------------------------------------------------------------------------------
// Model

TEST(GraphModel, Comparisons) {
  auto v = [](const char* name) { return vertex{name, 0}; };
  EXPECT_LT(kvtest::vertex_cmp(v("ab"), v("abc")), 0);  // a prefix is the smaller
  EXPECT_GT(kvtest::vertex_cmp(v("b"), v("abc")), 0);
  EXPECT_EQ(kvtest::vertex_cmp(v("x y"), v("x y")), 0);
  EXPECT_GT(kvtest::vertex_cmp(v("a"), v("Z")), 0);
  EXPECT_GT(kvtest::vertex_cmp(v("\xc3\xa9"), v("z")), 0);  // bytes compare as unsigned values
  EXPECT_EQ(edge_cmp({3, 5}, {3, 2}), 1);
  EXPECT_EQ(edge_cmp({3, 2}, {3, 5}), -1);
  EXPECT_EQ(edge_cmp({0, 7}, {3, 2}), -1);
  EXPECT_EQ(edge_cmp({4, 0}, {3, 9}), 1);
  EXPECT_EQ(edge_cmp({3, 5}, {3, 5}), 0);
}

TEST(GraphModel, NameOrderAndLookups) {
  graph g = graph_malloc();
  EXPECT_EQ(graph_find_vertex_number(g, "x"), -1);  // empty graph
  EXPECT_EQ(graph_add_vertex(g, "Z"), 0);
  EXPECT_EQ(graph_add_vertex(g, "x"), 1);
  EXPECT_EQ(graph_add_vertex(g, "xy"), 2);
  graph_finish(g);
  expect_finished(g);
  EXPECT_EQ(g.vertices_by_name, (std::vector<int32_t>{2, 1, 0}));  // xy, x, Z
  EXPECT_EQ(graph_find_vertex_number(g, "Z"), 0);
  EXPECT_EQ(graph_find_vertex_number(g, "x"), 1);
  EXPECT_EQ(graph_find_vertex_number(g, "xy"), 2);
  for (const char* missing : {"z", "X", "x ", " x", "", "y", "xyz"}) {
    EXPECT_EQ(graph_find_vertex_number(g, missing), -1) << missing;
  }
  EXPECT_EQ(graph_find_vertex_name(g, 2), "xy");
}

TEST(GraphModel, LookupFindsEveryNameOfALargeGraph) {
  graph g = graph_malloc();
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "p";
    name += std::to_string(rng() % 100000);
    name += '_';
    name += std::to_string(i);
    names.push_back(name);
    graph_add_vertex(g, name);
  }
  graph_finish(g);
  expect_finished(g);
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(graph_find_vertex_number(g, names[i]), i);
  EXPECT_EQ(graph_find_vertex_number(g, "p"), -1);
  EXPECT_EQ(graph_find_vertex_number(g, "q"), -1);
}

TEST(GraphModel, EdgeOrder) {
  graph g = graph_malloc();
  for (int i = 0; i < 8; ++i) graph_add_vertex(g, std::string(1, static_cast<char>('a' + i)));
  g.edges = {{3, 5}, {0, 7}, {3, 2}};
  graph_finish(g);
  EXPECT_EQ(edges_of(g), (edge_list{{3, 5}, {3, 2}, {0, 7}}));
  expect_finished(g);
}

// The fast sort on dense numbers (few vertices for the edges) and the general one on sparse
// numbers (many vertices, few edges) must both agree with a plain sort by edge_cmp, repeats merged.
TEST(GraphModel, EdgeSortMatchesReference) {
  std::mt19937 rng(11);
  for (int32_t n : {5, 1000, 1 << 17}) {
    graph g = graph_malloc();
    for (int32_t i = 0; i < n; ++i) graph_add_vertex(g, std::to_string(i));
    for (int i = 0; i < 5000; ++i) {
      int32_t u = static_cast<int32_t>(rng() % n), v = static_cast<int32_t>(rng() % n);
      g.edges.push_back({std::min(u, v), std::max(u, v)});
    }
    std::vector<edge> expected = g.edges;
    std::sort(expected.begin(), expected.end(),
              [](const edge& a, const edge& b) { return edge_cmp(a, b) > 0; });
    expected.erase(std::unique(expected.begin(), expected.end(),
                               [](const edge& a, const edge& b) { return edge_cmp(a, b) == 0; }),
                   expected.end());
    graph_finish(g);
    ASSERT_EQ(g.edges.size(), expected.size()) << n << " vertices";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(edge_cmp(g.edges[i], expected[i]), 0) << n << " vertices, at " << i;
    }
  }
}

TEST(GraphModel, IncrementalBuilding) {
  graph g = graph_malloc();
  int32_t a = graph_add_vertex(g, "a"), b = graph_add_vertex(g, "b");
  graph_add_edge(g, a, a);  // a self-loop is dropped
  EXPECT_TRUE(g.edges.empty());
  EXPECT_EQ(g.edge_count, 0);
  graph_add_edge(g, b, a);
  graph_add_edge(g, a, b);  // the same pair again: merged when the graph is finished
  EXPECT_EQ(g.edge_count, 2);
  graph_finish(g);
  EXPECT_EQ(edges_of(g), (edge_list{{0, 1}}));
  EXPECT_EQ(g.edge_count, 1);
  EXPECT_EQ(g.repeated_edges, 1);
  EXPECT_EQ(g.vertex_count, 2);
  EXPECT_EQ(g.pairs.distinct, 1);
  expect_finished(g);
}

TEST(GraphModel, EmptyGraphFinishes) {
  graph g = graph_malloc();
  graph_finish(g);
  expect_finished(g);
  EXPECT_EQ(g.pairs.start, (std::vector<int32_t>{0}));
  EXPECT_EQ(g.pairs.distinct, 0);
}

// Vertices 0..4, listed as a GW file may list them:
//   0 -- 1 three times (once as 1 0)   2 -- 3   2 loops twice   0 -- 3 (as 3 0)   4 alone
// Each pair keeps its first listed edge, in its orientation.
TEST(GraphModel, RepeatedPairsMergeIntoTheFirstListed) {
  graph g = graph_malloc();
  for (const char* name : {"v0", "v1", "v2", "v3", "v4"}) graph_add_vertex(g, name);
  g.edges = {{1, 0}, {0, 1}, {2, 2}, {3, 0}, {0, 1}, {2, 3}, {2, 2}};
  graph_finish(g);
  EXPECT_EQ(edges_of(g), (edge_list{{3, 0}, {2, 3}, {2, 2}, {1, 0}}));
  EXPECT_EQ(g.edge_count, 4);
  EXPECT_EQ(g.repeated_edges, 2);
  const pair_index& p = g.pairs;
  EXPECT_EQ(p.distinct, 4);
  EXPECT_EQ(p.pair_lo, (std::vector<int32_t>{0, 2, 0, 2}));
  EXPECT_EQ(p.pair_hi, (std::vector<int32_t>{1, 2, 3, 3}));
  EXPECT_EQ(p.start, (std::vector<int32_t>{0, 2, 3, 5, 7, 7}));
  EXPECT_EQ(p.other, (std::vector<int32_t>{1, 3, 0, 2, 3, 0, 2}));
  expect_finished(g);
}

// Both orientations as GW files store them, and (smaller, larger) as the other readers do.
TEST(GraphModel, PairIndexOfARandomMultigraph) {
  for (bool ordered : {false, true}) {
    std::mt19937 rng(3);
    graph g = graph_malloc();
    for (int i = 0; i < 2000; ++i) graph_add_vertex(g, std::string("n").append(std::to_string(i)));
    for (int i = 0; i < 20000; ++i) {
      // Few vertices take most edges, so repeats and self-loops occur.
      int32_t u = static_cast<int32_t>(rng() % (i % 3 == 0 ? 40 : 2000));
      int32_t v = static_cast<int32_t>(rng() % (i % 5 == 0 ? 40 : 2000));
      g.edges.push_back(ordered ? edge{std::min(u, v), std::max(u, v)} : edge{u, v});
    }
    graph_finish(g);
    expect_finished(g);
  }
}

// ---------------------------------------------------------------------------------------------
// Readers

struct read_case {
  const char* file;
  std::vector<std::string> names;  // by number
  edge_list edges;                 // in the finished order
  int32_t repeated = 0;            // distinct pairs the file lists more than once
};

// Test names from the fixture file names ("graph_net.sif.gw" -> "graph_net_sif_gw").
template <class Case>
std::string fixture_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.file;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class GraphReadCase : public ::testing::TestWithParam<read_case> {};

TEST_P(GraphReadCase, ReadsNamesAndEdges) {
  const read_case& c = GetParam();
  std::string printed;
  std::unique_ptr<graph> g = read_quietly(data(c.file), &printed);
  EXPECT_EQ(names_by_number(*g), c.names);
  EXPECT_EQ(edges_of(*g), c.edges);
  EXPECT_EQ(g->repeated_edges, c.repeated);
  expect_finished(*g);
  char line[4096];
  std::snprintf(line, sizeof line, "Graph %s read. %d vertices, %d edges.\n", data(c.file).c_str(),
                static_cast<int>(c.names.size()), static_cast<int>(c.edges.size()));
  EXPECT_EQ(printed, line);
  for (const std::string& name : c.names) {
    if (std::count(c.names.begin(), c.names.end(), name) == 1) {
      EXPECT_EQ(graph_find_vertex_name(*g, graph_find_vertex_number(*g, name)), name);
    }
  }
}

const std::vector<std::string> kSifNames = {"A", "B", "C", "D\vE", "E"};
const edge_list kSifEdges = {{2, 3}, {0, 2}, {0, 1}};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GraphReadCase,
    ::testing::Values(
        // numbering by first occurrence; edges stored (smaller, larger), greatest first
        read_case{"graph_order.el", {"B", "A", "C"}, {{1, 2}, {0, 1}}},
        // comments, blank lines, extra words, self-loops, "#y" as a second word, tabs, CRLF,
        // a repeated pair in the other orientation, merged
        read_case{
            "graph_misc.el", {"A", "B", "x", "#y", "C", "D"}, {{2, 3}, {1, 4}, {0, 1}}, 1},
        read_case{"graph_selfloops.el", {"A", "B"}, {}}, read_case{"graph_comments.el", {}, {}},
        read_case{"graph_empty.el", {}, {}},
        read_case{"graph_net.GW", {"A", "B", "C"}, {{1, 2}, {0, 1}}},
        read_case{"graph_net.SIF", {"A", "pp"}, {{0, 1}}},
        read_case{"graph_net.sif.txt", {"A", "pp"}, {{0, 1}}},
        // several targets, a blank line, a comment, tab separators, vertical tab inside a
        // token, a source whose only target is itself
        read_case{"graph_basic.sif", kSifNames, kSifEdges, 1},
        read_case{"graph_crlf.sif", kSifNames, kSifEdges, 1}, read_case{"graph_empty.sif", {}, {}},
        // file order kept: (3, 0) and the self-loop stay; 1 2, 2 1 and 1 2 again are one edge
        read_case{"graph_basic.gw",
                  {"A", "B", "C", "hello world"},
                  {{3, 0}, {2, 3}, {2, 2}, {0, 1}},
                  1},
        read_case{"graph_crlf.gw", {"A", "B", "C"}, {{2, 1}, {0, 1}}},
        read_case{"graph_empty.gw", {}, {}}, read_case{"graph_net.sif.gw", {"A", "B"}, {{1, 0}}}),
    fixture_name<read_case>);

struct error_case {
  const char* file;
  const char* message;
  std::string where;  // after the path: ":line: expected ..., found ..."
};

class GraphReadError : public ::testing::TestWithParam<error_case> {};

TEST_P(GraphReadError, EndsTheRun) {
  const error_case& c = GetParam();
  std::string path = data(c.file);
  EXPECT_KV_ERROR(graph_read(path, terminal_messages()),
                  ::testing::Eq(std::string(c.message) + ": " + path + c.where + "\n"));
}

constexpr const char* kOpen = "Couldn't open network file";
constexpr const char* kRead = "Error reading network file";
constexpr const char* kFormat = "File format error in network file";
constexpr const char* kVertexCount =
    ": expected the vertex count, a whole number from 0 to 2147483647, found ";
constexpr const char* kEdgeCount =
    ": expected the edge count, a whole number from 0 to 2147483647, found ";
constexpr const char* kPositions = ": expected two vertex positions from 1 to 2, found ";
constexpr const char* kSif = ": expected a source, an interaction type and one or more targets";

// Every error names the line, what belongs there and what the line holds.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, GraphReadError,
    ::testing::Values(
        error_case{"graph_missing.el", kOpen, ""}, error_case{"graph_missing.gw", kOpen, ""},
        error_case{"graph_err_one_word.el", kRead,
                   ":2: expected two names separated by white space, found \"A\""},
        error_case{"graph_err_two_tokens.sif", kRead,
                   ":2" + std::string(kSif) + ", found \"A pp\""},
        error_case{"graph_err_one_token.sif", kRead, ":3" + std::string(kSif) + ", found \"A\""},
        error_case{"graph_err_header.gw", kFormat,
                   ":3: expected four header lines (LEDA.GRAPH, node type, edge type, direction), "
                   "found the end of the file"},
        error_case{"graph_err_no_vcount.gw", kFormat, ":5" + std::string(kVertexCount) + "\"x\""},
        error_case{"graph_err_neg_vcount.gw", kFormat, ":5" + std::string(kVertexCount) + "\"-1\""},
        error_case{"graph_err_big_vcount.gw", kFormat,
                   ":5" + std::string(kVertexCount) + "\"4294967297\""},
        error_case{"graph_err_few_vertices.gw", kFormat,
                   ":8: expected 2147483647 vertex lines, one |{name}| each, found the end of the "
                   "file"},
        error_case{"graph_err_no_ecount.gw", kFormat,
                   ":8" + std::string(kEdgeCount) + "the end of the file"},
        error_case{"graph_err_neg_ecount.gw", kFormat, ":8" + std::string(kEdgeCount) + "\"-3\""},
        error_case{"graph_err_few_edges.gw", kFormat,
                   ":10: expected 2147483647 edge lines, found the end of the file"},
        error_case{"graph_err_one_number.gw", kFormat, ":9" + std::string(kPositions) + "\"1\""},
        error_case{"graph_err_tab.gw", kFormat, ":9" + std::string(kPositions) + "\"1\\t2\""},
        error_case{"graph_err_zero.gw", kFormat,
                   ":10" + std::string(kPositions) + "\"1 0 0 |{}|\""},
        error_case{"graph_err_beyond.gw", kFormat,
                   ":9" + std::string(kPositions) + "\"1 3 0 |{}|\""},
        error_case{"graph_err_letters.gw", kFormat, ":9" + std::string(kPositions) + "\"a b\""},
        // two vertex lines give the empty name ("|{}|" on line 7, "{|}" on line 9)
        error_case{"graph_odd_names.gw", kFormat,
                   ":8: expected a vertex line |{name}| (a name between \"|{\" and \"}|\", "
                   "without a carriage return), found \"first|second\""}),
    fixture_name<error_case>);

TEST(GraphRead, DirectoryIsAReadError) {
  temp_folder tmp;
  const std::string& dir = tmp;
  std::string as_gw = dir + "/folder.gw", as_sif = dir + "/folder.sif";
  ASSERT_EQ(mkdir(as_gw.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(as_sif.c_str(), 0700), 0);
  EXPECT_KV_ERROR(graph_read(dir, terminal_messages()), std::string(kRead) + ": " + dir);
  EXPECT_KV_ERROR(graph_read(as_sif, terminal_messages()), std::string(kRead) + ": " + as_sif);
  EXPECT_KV_ERROR(graph_read(as_gw, terminal_messages()), std::string(kFormat) + ": " + as_gw);
}

TEST(GraphRead, CompressedFilesReadLikePlainOnes) {
  temp_folder tmp;
  const std::string& dir = tmp;
  for (const char* name : {"graph_basic.sif", "graph_basic.gw", "graph_misc.el"}) {
    std::string gz = dir + "/" + name + ".gz";
    write_gz(gz, read_file(data(name)));
    std::string printed;
    std::unique_ptr<graph> plain = read_quietly(data(name));
    std::unique_ptr<graph> packed = read_quietly(gz, &printed);
    EXPECT_EQ(names_by_number(*packed), names_by_number(*plain)) << name;
    EXPECT_EQ(edges_of(*packed), edges_of(*plain)) << name;
    EXPECT_EQ(printed.rfind("Graph " + gz + " read.", 0), 0u) << printed;
  }
  // ".gz" alone is not a format: net.txt.gz is an edge list even if it holds SIF lines.
  write_gz(dir + "/net.txt.gz", "A pp B C\n");
  EXPECT_EQ(names_by_number(*read_quietly(dir + "/net.txt.gz")),
            (std::vector<std::string>{"A", "pp"}));
}

TEST(GraphRead, BrokenCompressedFilesAreReadErrors) {
  temp_folder tmp;
  const std::string& dir = tmp;
  std::string text;
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    ((text += 'p') += std::to_string(rng())) += " pp q";
    (text += std::to_string(rng())) += '\n';
  }
  std::string whole = dir + "/whole.gz";
  write_gz(whole, text);
  std::string packed = read_file(whole);
  std::string cut = packed.substr(0, packed.size() / 2);
  std::string garbled = packed;
  for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 64; ++i) garbled[i] ^= 0x5a;
  for (const char* ending : {".el.gz", ".sif.gz", ".gw.gz"}) {
    const char* message = std::string(ending) == ".gw.gz" ? kFormat : kRead;
    for (const std::string* content : {&cut, &garbled}) {
      std::string path = dir + "/broken" + (content == &cut ? "_cut" : "_garbled") + ending;
      write_file(path, *content);
      EXPECT_KV_ERROR(graph_read(path, terminal_messages()), std::string(message) + ": " + path);
    }
  }
}

// Long lines are read whole in every format: a long name is one vertex, never two.
TEST(GraphRead, LongLinesAndNamesAreReadWhole) {
  temp_folder tmp;
  const std::string& dir = tmp;
  const std::string longa(3000, 'a'), longb(1500, 'b');
  write_file(dir + "/long.el",
             longa + " " + longb + " " + std::string(2000, 'w') + "\nc " + longa + "\n");
  std::unique_ptr<graph> el = read_quietly(dir + "/long.el");
  EXPECT_EQ(names_by_number(*el), (std::vector<std::string>{longa, longb, "c"}));
  EXPECT_EQ(edges_of(*el), (edge_list{{0, 2}, {0, 1}}));

  std::string sif_line = "s pp";
  std::vector<std::string> sif_names = {"s"};
  for (int i = 0; i < 400; ++i) {
    sif_names.push_back("target" + std::to_string(i));
    sif_line += " " + sif_names.back();
  }
  write_file(dir + "/long.sif", sif_line + "\r\n" + longa + " pp s\n");
  std::unique_ptr<graph> sif = read_quietly(dir + "/long.sif");
  sif_names.push_back(longa);
  EXPECT_EQ(names_by_number(*sif), sif_names);
  EXPECT_EQ(sif->edge_count, 401);

  write_file(dir + "/long.gw", "LEDA.GRAPH\n" + std::string(5000, 'h') + "\nshort\n-2\n3\n|{" +
                                   longa + "}|\n|{" + longb + "}|\r\n|{x}|\n2\n1 2 0 |{" +
                                   std::string(3000, 'l') + "}|\n3 1 0 |{}|\n");
  std::unique_ptr<graph> gw = read_quietly(dir + "/long.gw");
  EXPECT_EQ(names_by_number(*gw), (std::vector<std::string>{longa, longb, "x"}));
  EXPECT_EQ(edges_of(*gw), (edge_list{{2, 0}, {0, 1}}));
}

// Names are kept whole: a byte-order mark is no part of the first name, a GW name is everything
// between the line's outer "|{" and "}|", and a SIF or edge-list line with a tab is split at tabs
// alone, so names may hold spaces (lines without a tab read as they always have).
TEST(GraphRead, NamesAreKeptWhole) {
  struct name_case {
    const char* file;
    std::string text;
    std::vector<std::string> names;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string gw_head = "LEDA.GRAPH\nstring\nshort\n-2\n";
  const name_case cases[] = {
      {"bom.el", bom + "A B\n", {"A", "B"}},
      {"bom.sif", bom + "A pp B\r\n", {"A", "B"}},
      {"bom.gw", bom + gw_head + "2\n|{A}|\n|{B}|\n1\n1 2 0 |{}|\n", {"A", "B"}},
      {"bars.gw",
       gw_head + "3\n|{sp|P12345|ACT_YEAST}|\n|{cplx{A}}|\n  |{x y}|\r\n2\n1 2 0 |{}|\n2 3 0 |{}|\n",
       {"sp|P12345|ACT_YEAST", "cplx{A}", "x y"}},
      {"tabs.sif", "sp A\tpp\tsp B\t\tC \r\nC pp D\n", {"sp A", "sp B", "C", "D"}},
      {"tabs.el", "sp A\t sp B \t0.5\n\tC\t\tsp A\nD E 0.1\n", {"sp A", "sp B", "C", "D", "E"}},
  };
  temp_folder tmp;
  for (const name_case& c : cases) {
    const std::string path = tmp.path / c.file;
    write_file(path, c.text);
    std::unique_ptr<graph> g = read_quietly(path);
    EXPECT_EQ(names_by_number(*g), c.names) << c.file;
    expect_finished(*g);
  }
}

// A line deep in a large file is reported with its own number, counted across the reader's blocks.
TEST(GraphRead, ErrorLineNumberOfALargeFile) {
  temp_folder tmp;
  std::string text;
  for (int i = 0; i < 300000; ++i) {
    const std::string n = std::to_string(i);
    ((((text += 'p') += n) += " q") += n) += '\n';
  }
  text += "lonely\n";
  for (const char* name : {"large.el", "large.el.gz"}) {
    const std::string path = tmp.path / name;
    if (std::string(name).ends_with(".gz")) {
      write_gz(path, text);
    } else {
      write_file(path, text);
    }
    EXPECT_KV_ERROR(graph_read(path, terminal_messages()),
                    ::testing::Eq(std::string(kRead) + ": " + path +
                                  ":300001: expected two names separated by white space, found "
                                  "\"lonely\"\n"));
  }
}

TEST(GraphRead, FormatName) {
  EXPECT_EQ(kv_format_name("net.gw.gz"), "net.gw");
  EXPECT_EQ(kv_format_name("net.gw"), "net.gw");
  EXPECT_EQ(kv_format_name("net.GZ"), "net.GZ");
  EXPECT_EQ(kv_format_name(".gz"), "");
  EXPECT_EQ(kv_format_name("gz"), "gz");
}

TEST(GraphRead, ExampleNetworksAgreeAcrossFormats) {
  std::string ex = KOVRA_EXAMPLES;
  std::unique_ptr<graph> gw = read_quietly(ex + "/yeast0.gw");
  std::unique_ptr<graph> sif = read_quietly(ex + "/yeast0.sif");
  std::unique_ptr<graph> el = read_quietly(ex + "/yeast0.el");
  expect_finished(*gw);
  expect_finished(*sif);
  expect_finished(*el);
  EXPECT_EQ(gw->vertex_count, 1004);
  // The same network in three formats: the same named pairs, whatever the numbering.
  auto named_pairs = [](const graph& g) {
    std::multiset<std::pair<std::string, std::string>> out;
    for (const edge& e : g.edges) {
      std::string a = graph_find_vertex_name(g, e.u), b = graph_find_vertex_name(g, e.v);
      if (a > b) std::swap(a, b);
      out.insert({a, b});
    }
    return out;
  };
  EXPECT_EQ(named_pairs(*sif), named_pairs(*el));
  EXPECT_EQ(sif->edge_count, el->edge_count);
  EXPECT_EQ(gw->edge_count, el->edge_count);
}

// The run names each network file that repeats pairs and how many distinct edges it repeats,
// and counts every edge once.
TEST(GraphRead, RunReportsRepeatedPairs) {
  temp_folder tmp;
  const std::string el = read_file(std::string(KOVRA_EXAMPLES) + "/yeast0.el");
  std::string both_ways, three_again = el, line;
  std::istringstream in(el);
  for (int k = 0; std::getline(in, line); ++k) {
    std::istringstream words(line);
    std::string a, b;
    words >> a >> b;
    ((both_ways += line) += "\n" + b + " " + a) += "\n";
    if (k < 3) (three_again += b + " " + a) += "\n";
  }
  struct repeat_case {
    const char* file;
    std::string text;
    const char* warning;
  };
  const repeat_case cases[] = {
      {"both.el", both_ways,
       "Network file both.el lists 8323 edges more than once; each is counted once.\n"},
      {"three.el", three_again,
       "Network file three.el lists 3 edges more than once; each is counted once.\n"},
      {"once.el", el, ""}};
  const std::string target = std::string(KOVRA_EXAMPLES) + "/yeast25.gw";
  for (const repeat_case& c : cases) {
    write_file(tmp.path / c.file, c.text);
    kvtest::run_result r = kvtest::run_in(
        tmp.path, {"-G", c.file, "-H", target, "-m", "S3", "-p", "2", "-n", "0", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kvtest::without_summary(r.err), c.warning);
    EXPECT_EQ(r.out.rfind(std::string("Graph ") + c.file + " read. 1004 vertices, 8323 edges.\n", 0),
              0u)
        << r.out;
  }
}

// A GW vertex line must be |{name}|; the message names the line and the form. A line end of
// carriage returns never becomes part of a name.
TEST(GraphRead, GwVertexLinesNeedTheirForm) {
  temp_folder tmp;
  const std::string head = "LEDA.GRAPH\nstring\nshort\n-2\n2\n|{A}|\n";
  const std::string tail = "1\n1 2 0 |{}|\n";
  const std::string form =
      "expected a vertex line |{name}| (a name between \"|{\" and \"}|\", without a carriage "
      "return), found ";
  struct vertex_case {
    const char* line;   // the second vertex line, line 7
    const char* name;   // read from it; nullptr when it is refused
    const char* found;  // as the message shows the line
  };
  const vertex_case cases[] = {
      {"|{B}|\n", "B", nullptr},
      {"|{B}|\r\n", "B", nullptr},
      {"|{B}|\r\r\n", "B", nullptr},
      {"|{B C}|\n", "B C", nullptr},
      {"B\n", nullptr, "\"B\""},
      {"B\r\n", nullptr, "\"B\""},
      {"{B}\n", nullptr, "\"{B}\""},
      {"|{B\n", nullptr, "\"|{B\""},
      {"|{B\r}|\n", nullptr, "\"|{B\\x0d}|\""},
  };
  for (const vertex_case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = (tmp.path / "net.gw").string();
    write_file(path, head + c.line + tail);
    if (c.name != nullptr) {
      EXPECT_EQ(names_by_number(*read_quietly(path)), (std::vector<std::string>{"A", c.name}));
    } else {
      EXPECT_KV_ERROR(
          graph_read(path, terminal_messages()),
          ::testing::EndsWith(std::string(kFormat) + ": " + path + ":7: " + form + c.found + "\n"));
    }
  }
}

// gzip: members back to back are one file, as gzip itself reads them; bytes after the last
// member, a damaged stream and a zip archive are refused, with zlib's reason for the damage.
TEST(GraphRead, CompressedFilesAreWholeOrRefused) {
  temp_folder tmp;
  const std::string dir = tmp;
  write_gz(dir + "/one.gz", "a b\nb c\n");
  write_gz(dir + "/two.gz", "c d\n");
  const std::string one = read_file(dir + "/one.gz"), two = read_file(dir + "/two.gz");
  std::string damaged = one;
  damaged[10] = static_cast<char>(0xff);  // the first block's header: an invalid block type
  struct gz_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> names;  // read; empty when refused
    std::string message;             // the end of the refusal, after the path
  };
  const gz_case cases[] = {
      {"members.el.gz", one + two, {"a", "b", "c", "d"}, ""},
      {"trailing.el.gz", one + "garbage\n", {}, " (data after the end of the gzip stream)"},
      {"zeros.el.gz", one + std::string(512, '\0'), {}, " (data after the end of the gzip stream)"},
      {"damaged.el.gz", damaged, {}, " (invalid block type)"},
      {"cut.el.gz",
       one.substr(0, one.size() - 6),
       {},
       " (the gzip stream ends early: a file cut short?)"},
      {"plain.el.gz", "a b\n", {}, " (incorrect header check)"},
      {"zipped.el", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + "net.el", {}, ""},
      {"zipped.el.gz", std::string("PK\x05\x06", 4) + std::string(18, '\0'), {}, ""},
  };
  for (const gz_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    write_file(path, c.bytes);
    if (!c.names.empty()) {
      EXPECT_EQ(names_by_number(*read_quietly(path)), c.names);
    } else if (std::string(c.name).starts_with("zipped")) {
      EXPECT_KV_ERROR(graph_read(path, terminal_messages()),
                      ::testing::EndsWith("File " + path + " is a zip archive: unzip it first\n"));
    } else {
      EXPECT_KV_ERROR(graph_read(path, terminal_messages()),
                      ::testing::EndsWith(std::string(kRead) + ": " + path + c.message + "\n"));
    }
  }
}

// A sanitizer keeps freed memory for a while: resident sizes say nothing of the reader there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Reads path and ends the process: status 0 when it held one edge and the peak resident size
// grew by less than 32 MB while reading, 2 otherwise.
[[noreturn]] void read_and_measure(const std::string& path) {
  std::freopen("/dev/null", "w", stdout);
  struct rusage before {};
  struct rusage after {};
  getrusage(RUSAGE_SELF, &before);
  std::unique_ptr<graph> g = graph_read(path, terminal_messages());
  getrusage(RUSAGE_SELF, &after);
  const long grown_kb = after.ru_maxrss - before.ru_maxrss;
  std::fprintf(stderr, "edges %d, peak grew %ld kB\n", g->edge_count, grown_kb);
  std::exit(g->edge_count == 1 && (kSanitized || grown_kb < 32 * 1024) ? 0 : 2);
}

// A pair listed again is merged while it is read: a compressed file of one edge repeated five
// million times reads in the memory of one edge, and the warning still counts the repeats.
TEST(GraphMemory, RepeatedEdgesTakeNoMemory) {
  temp_folder tmp;
  const std::string path = (tmp.path / "bomb.el.gz").string();
  {
    gzFile gz = gzopen(path.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    const std::string block = [] {
      std::string b;
      for (int i = 0; i < 100000; ++i) b += "a b\nb a\n";
      return b;
    }();
    for (int k = 0; k < 25; ++k) {  // 5,000,000 lines
      ASSERT_EQ(gzwrite(gz, block.data(), static_cast<unsigned>(block.size())),
                static_cast<int>(block.size()));
    }
    ASSERT_EQ(gzclose(gz), Z_OK);
  }
  // Measured in a child of its own, whose peak resident size starts at the test's.
  EXPECT_EXIT(read_and_measure(path), ::testing::ExitedWithCode(0),
              "lists 1 edge more than once; each is counted once.\nedges 1, peak grew");
  // GW files merge a pair given again, either way round, into the first listed.
  const std::string gw = (tmp.path / "repeats.gw").string();
  write_file(gw, "LEDA.GRAPH\nstring\nshort\n-2\n2\n|{A}|\n|{B}|\n5\n2 1\n1 2\n2 1\n1 1\n1 1\n");
  ::testing::internal::CaptureStderr();
  std::unique_ptr<graph> g = read_quietly(gw);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Network file " + gw + " lists 2 edges more than once; each is counted once.\n");
  EXPECT_EQ(edges_of(*g), (edge_list{{1, 0}, {0, 0}}));
}

// Long reads merge their repeats several times while reading; the result is the simple
// reference's: each pair once, in the orientation first listed (GW), and the count of pairs
// listed more than once. 1,500,000 edges among 1,000 vertices list each pair about three times,
// in both orientations and far apart.
TEST(GraphMemory, MergingWhileReadingMatchesTheReference) {
  std::mt19937 rng(11);
  std::vector<std::pair<int32_t, int32_t>> listed;
  for (int i = 0; i < 1500000; ++i) {
    listed.emplace_back(static_cast<int32_t>(rng() % 1000), static_cast<int32_t>(rng() % 1000));
  }
  std::map<std::pair<int32_t, int32_t>, std::pair<std::pair<int32_t, int32_t>, int>> first;
  for (const auto& [a, b] : listed) {
    auto [at, added] = first.try_emplace({std::min(a, b), std::max(a, b)}, std::make_pair(a, b), 0);
    ++at->second.second;
  }
  int32_t repeated = 0;
  edge_list gw_expected, el_expected;
  for (const auto& [pair, seen] : first) {
    repeated += seen.second > 1;
    gw_expected.push_back(seen.first);
    if (pair.first != pair.second) el_expected.push_back(pair);
  }
  auto decreasing = [](edge_list e) {
    std::sort(e.begin(), e.end(), [](const auto& x, const auto& y) { return x > y; });
    return e;
  };
  // The builder, as edge lists and exports use it: self-loops dropped, (smaller, larger).
  graph g;
  {
    graph_builder b(g, "many.el");
    for (const auto& [a, b2] : listed) {
      graph_builder_add(b, "v" + std::to_string(a), "v" + std::to_string(b2));
    }
    graph_builder_finish(b);
  }
  edge_list by_name;
  for (const edge& e : g.edges) {
    const int32_t u = std::stoi(g.vertices_by_number[e.u].name.substr(1));
    const int32_t v = std::stoi(g.vertices_by_number[e.v].name.substr(1));
    by_name.emplace_back(std::min(u, v), std::max(u, v));
  }
  std::sort(by_name.begin(), by_name.end());
  EXPECT_EQ(by_name, el_expected);
  int32_t repeated_without_loops = 0;
  for (const auto& [pair, seen] : first)
    repeated_without_loops += pair.first != pair.second && seen.second > 1;
  EXPECT_EQ(g.repeated_edges, repeated_without_loops);
  expect_finished(g);
  // GW: positions as numbers, the file's orientation and self-loops kept.
  temp_folder tmp;
  std::string text = "LEDA.GRAPH\nstring\nshort\n-2\n1000\n";
  for (int v = 0; v < 1000; ++v) text += "|{" + std::to_string(v) + "}|\n";
  text += std::to_string(listed.size()) + "\n";
  for (const auto& [a, b] : listed)
    text += std::to_string(a + 1) + " " + std::to_string(b + 1) + "\n";
  write_file(tmp.path / "many.gw", text);
  ::testing::internal::CaptureStderr();
  std::unique_ptr<graph> gw = read_quietly((tmp.path / "many.gw").string());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(edges_of(*gw), decreasing(gw_expected));
  EXPECT_EQ(gw->repeated_edges, repeated);
  expect_finished(*gw);
}

// Reading that would need more memory than is available stops, naming the file.
TEST(GraphMemory, ReadingStopsWhenMemoryRunsOut) {
  graph g;
  EXPECT_KV_ERROR(
      {
        graph_builder b(g, "big.el");
        b.memory_limit = 4e6;
        b.memory_limit_name = "MemAvailable";
        for (int i = 0; i < 1000000; ++i) {
          const std::string number = std::to_string(i);
          graph_builder_add(b, "v" + number, "w" + number);
        }
        graph_builder_finish(b);
      },
      ::testing::MatchesRegex(
          "Network file big\\.el holds more than memory can take: its [0-9]+ edges "
          "and [0-9]+ vertices so far need about 0\\.0[0-9] "
          "GB, more than the 0\\.00 GB available \\(MemAvailable\\)\n"));
  // The limit a builder takes is what the system says is available.
  graph h;
  graph_builder b(h, "net.el");
  EXPECT_GT(b.memory_limit, 0.0);
  EXPECT_FALSE(b.memory_limit_name.empty());
}

}  // namespace

// The hashed name table answers every lookup exactly as the bisection does, names shared by two
// vertices (possible in GW files) and absent names included.
TEST(NameTable, AgreesWithBisection) {
  graph g = graph_malloc();
  for (const char* name : {"b", "a", "c", "a", "ab", "", "b"}) graph_add_vertex(g, name);
  graph_finish(g);
  const graph_name_table t = graph_name_table_build(g);
  for (const char* name : {"a", "b", "c", "ab", "", "A", "abc", "d"}) {
    EXPECT_EQ(graph_name_table_find(t, g, name), graph_find_vertex_number(g, name)) << name;
  }
  graph empty = graph_malloc();
  graph_finish(empty);
  EXPECT_EQ(graph_name_table_find(graph_name_table_build(empty), empty, "a"), -1);
}

// A network from name pairs in memory follows the edge lists' rules: the same names, numbers,
// edges, merged repeats and message as the same pairs read from an edge-list file.
TEST(GraphFromNamePairs, EqualsTheEdgeListOfTheSamePairs) {
  temp_folder tmp;
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"b", "a"}, {"c", "c"}, {"a", "b"}, {"d", "a"}, {"name with space", "c"}, {"d", "a"}};
  std::string text;
  for (const auto& [u, v] : pairs) text += u + "\t" + v + "\n";
  const std::string path = (tmp.path / "pairs.el").string();
  write_file(path, text);
  std::vector<std::string> from_file, from_memory;
  const auto file = graph_read(path, {[&](std::string_view l) { from_file.emplace_back(l); },
                                      [&](std::string_view l) { from_file.emplace_back(l); }});
  const auto memory =
      graph_from_name_pairs(pairs, path,
                            {[&](std::string_view l) { from_memory.emplace_back(l); },
                             [&](std::string_view l) { from_memory.emplace_back(l); }});
  EXPECT_EQ(names_by_number(*memory), names_by_number(*file));
  EXPECT_EQ(edges_of(*memory), edges_of(*file));
  EXPECT_EQ(memory->repeated_edges, 2);
  EXPECT_EQ(from_memory, from_file);
  expect_finished(*memory);
  // A pair without its second name is refused as the edge list's line would be, naming it.
  const std::vector<std::pair<std::string, std::string>> cut = {{"a", "b"}, {"c", ""}};
  EXPECT_KV_ERROR(
      graph_from_name_pairs(cut, "memory"),
      ::testing::Eq(std::string(kRead) +
                    ": memory:2: expected two names separated by a tab, found \"c\"\n"));
}

// A reader's failure leaves the library as a kovra::error whose message names the file and line.
TEST(GraphRead, FailureIsAnErrorNamingTheFileAndLine) {
  temp_folder tmp;
  const std::string path = (tmp.path / "bad.sif").string();
  write_file(path, "a pp b\nc pp\n");
  try {
    graph_read(path);
    ADD_FAILURE() << "no error";
  } catch (const kovra::error& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(std::string(e.what()),
              std::string(kRead) + ": " + path +
                  ":2: expected a source, an interaction type and one or more targets, found "
                  "\"c pp\"");
  }
}
