// Evaluating given alignments: the measures of full and partial alignments against a separate
// computation by names and breadth-first search, the layouts of alignment files and their
// errors, GO consistency from a tiny GAF file and a protein list, and the consensus of three
// alignments. Every case runs the built kovra in a fresh folder.
//
// Source network (9 proteins)        Target network (11 proteins)
//   a - b     d - e - f - i            a - b     d - e - f - i     x - y
//    \ /                                \ /                        |   |
//     c       g - h                      c  (a - x)            g - x   y - h
// The identity conserves the triangle and the path (two components; the path, of 4 vertices,
// is the largest) but not g - h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eval/evaluate.hpp"
#include "model/graph.hpp"
#include "io/network_files.hpp"
#include "io/alignment_files.hpp"
#include "cli/modes.hpp"
#include "reference.hpp"
#include "test_support.hpp"

namespace {

using kvtest::args_t;
using kvtest::read_file;
using kvtest::run_in;
using kvtest::run_result;
using kvtest::temp_dir;
using kvtest::write_file;
using kvtest::write_gz;

using name_pairs = std::vector<std::pair<std::string, std::string>>;

// FinalPairs expects its rows in the order in which these edges first name the proteins: a, b, c,
// d, e, f, i, g, h. Reordering the edges would change that expected text.
const name_pairs source_edges = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "e"},
                                 {"e", "f"}, {"f", "i"}, {"g", "h"}};
// g - h is missing here, and g and h hang on x and y instead. Under the identity, 6 of the 7
// source edges are therefore conserved, and the nine images induce just those 6 target edges.
const name_pairs target_edges = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "e"}, {"e", "f"},
                                 {"f", "i"}, {"x", "y"}, {"a", "x"}, {"g", "x"}, {"h", "y"}};
// Must name each protein of source_edges once, since its size, 9, is the denominator of
// mapped_share and node_correctness in reference_row.
const std::vector<std::string> source_names = {"a", "b", "c", "d", "e", "f", "i", "g", "h"};

// Writes one "u v" line per edge and keeps the order of the list, so the files and the in-memory
// networks of EvaluateTable come from the same sequence.
std::string edge_list(const name_pairs& edges) {
  std::string text;
  for (const auto& [u, v] : edges) text += u + " " + v + "\n";
  return text;
}

// Six decimals, as the tables print them. A ratio of 0/0 arrives as NaN and becomes "NA", for
// instance the ICS of an alignment whose images induce no target edge.
std::string fixed(double value) {
  if (!std::isfinite(value)) return "NA";
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Keeps empty fields between separators but yields none after a trailing separator: "a\t\tb" gives
// three fields, "a\tb\t" gives two.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// Text that ends in a newline gives no empty last line, so the output of --evaluate has exactly
// one line more than it has files.
std::vector<std::string> lines_of(const std::string& text) {
  return split(text, '\n');
}

// Fourteen columns. The tests below pick fields by their position counted from 0: node_score is 8,
// GO_consistency 10, GO_pairs 11, and the two annotated counts are 12 and 13.
const std::string header =
    "file\tmapped\tmapped_share\tEC\tICS\tS3\tLCCS_vertices\tLCCS_edges\tnode_score\t"
    "node_correctness\tGO_consistency\tGO_pairs\tGO_source_annotated\tGO_target_annotated";

// The row the measures' definitions give for a mapping of source names to target names, worked
// out from the names: conserved edges by set lookup, the largest component by breadth-first
// search (most vertices, then most edges).
std::string reference_row(const std::string& file, const std::map<std::string, std::string>& f) {
  // Each target edge goes in both ways round, because the image of a source edge may come out
  // reversed. With a -> x and b -> a, the source edge a - b becomes (x, a), while target_edges
  // lists it as (a, x).
  std::set<std::pair<std::string, std::string>> target;
  for (const auto& [u, v] : target_edges) target.insert({u, v}), target.insert({v, u});
  std::set<std::string> images;
  int correct = 0;
  // The comma joins two statements: the target joins the images, and a pair with the same name on
  // both sides adds one to the node correctness count.
  for (const auto& [s, t] : f) images.insert(t), correct += s == t;
  int conserved = 0, induced = 0;
  std::map<std::string, std::vector<std::string>> adjacent;
  // Only conserved edges enter adjacent, so a mapped protein without a conserved edge is no
  // component of its own. With no conserved edge at all, the largest component stays 0 vertices
  // and 0 edges.
  for (const auto& [u, v] : source_edges) {
    // The two count calls must come before the at calls, which throw for a source protein that a
    // partial alignment leaves out.
    if (f.count(u) && f.count(v) && target.count({f.at(u), f.at(v)})) {
      ++conserved;
      adjacent[u].push_back(v);
      adjacent[v].push_back(u);
    }
  }
  // Counts the target edges with both ends among the images. It walks the list and not the set
  // above, which holds each edge twice and would double the figure.
  for (const auto& [u, v] : target_edges) induced += images.count(u) && images.count(v);
  std::set<std::string> seen;
  std::pair<int, int> largest{0, 0};  // vertices, edges
  // The lookups by adjacent[v] inside this loop add no keys: each conserved edge was entered from
  // both of its ends, so every vertex reached is a key already.
  for (const auto& [start, unused] : adjacent) {
    if (seen.count(start)) continue;
    int vertices = 0, degrees = 0;
    std::queue<std::string> queue;
    queue.push(start);
    seen.insert(start);
    while (!queue.empty()) {
      const std::string v = queue.front();
      queue.pop();
      ++vertices;
      // Summing degrees counts each edge of the component from both ends, which is why the sum is
      // halved below. The triangle gives 2+2+2 = 6, so 3 edges; the path d - e - f - i gives
      // 1+2+2+1 = 6, also 3.
      degrees += static_cast<int>(adjacent[v].size());
      // A vertex is marked as seen when it is queued, not when it is taken out. Otherwise a cycle
      // such as the triangle could queue one vertex twice and inflate both counts.
      for (const std::string& w : adjacent[v])
        if (seen.insert(w).second) queue.push(w);
    }
    // Pairs compare by vertices first and by edges on a tie, so for the identity the path (4, 3)
    // beats the triangle (3, 3).
    largest = std::max(largest, std::pair<int, int>{vertices, degrees / 2});
  }
  // Held as doubles so that the divisions below aren't integer ones. Both are totals of the whole
  // source network, so a partial alignment is measured against all 7 edges and 9 proteins.
  const double e1 = static_cast<double>(source_edges.size());
  const double n1 = static_cast<double>(source_names.size());
  // S3 divides the conserved edges by the union of source edges and induced edges, which is e1 +
  // induced - conserved. The cast in the ICS matters twice: it keeps the fraction, and it turns
  // 0/0 into NaN, where an integer division by zero would be undefined. The node score and GO
  // columns are fixed at NA, so this row suits only runs without similarities and annotations.
  return file + "\t" + std::to_string(f.size()) + "\t" + fixed(f.size() / n1) + "\t" +
         fixed(conserved / e1) + "\t" + fixed(static_cast<double>(conserved) / induced) + "\t" +
         fixed(conserved / (e1 + induced - conserved)) + "\t" + std::to_string(largest.first) +
         "\t" + std::to_string(largest.second) + "\tNA\t" + fixed(correct / n1) + "\tNA\tNA\tNA\tNA";
}

// Both networks are on disk once the fixture is constructed, so a test only has to write its
// alignment files into dir.path before it runs a command.
struct fixture {
  temp_dir dir;
  fixture() {
    write_file(dir.path / "src.el", edge_list(source_edges));
    write_file(dir.path / "tgt.el", edge_list(target_edges));
  }
  // The alignment files follow --evaluate directly and the extra options come last. File names are
  // given relative to the folder, and the program repeats them as written in its rows and
  // messages, which the expected texts rely on.
  run_result evaluate(const std::vector<std::string>& files, const args_t& extra = {}) {
    args_t args = {"--evaluate"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"-G", "src.el", "-H", "tgt.el"});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_in(dir.path, args);
  }
};

// Writes the source name first, then a tab and the target name, sorted by source name because a
// map is walked in key order.
std::string alignment_text(const std::map<std::string, std::string>& f) {
  std::string text;
  for (const auto& [s, t] : f) text += s + "\t" + t + "\n";
  return text;
}

// The rows are checked twice: all four against reference_row, and two against literals worked out
// by hand, so that a mistake in reference_row can't go unnoticed.
TEST(Evaluate, FullAndPartialAlignmentsAsTheDefinitionsGive) {
  fixture x;
  std::map<std::string, std::string> identity;
  for (const std::string& s : source_names) identity[s] = s;
  // Stops the path at d - e, so the largest conserved component changes from the path to the
  // triangle. Conserved are 3 + 1 = 4 edges, giving an EC of 4/7 = 0.571429.
  const std::map<std::string, std::string> partial = {
      {"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}};
  // Here all the ratios differ. Conserved are a - b, b - c, d - e, e - f and g - h, 5 of 7, so EC
  // is 0.714286. The images leave out g and i and induce 8 edges, so ICS is 5/8 = 0.625 and S3 is
  // 5/(7+8-5) = 0.5. Four names (d, e, f, h) map to themselves.
  const std::map<std::string, std::string> shuffled = {
      {"a", "x"}, {"b", "a"}, {"c", "b"}, {"d", "d"}, {"e", "e"},
      {"f", "f"}, {"i", "c"}, {"g", "y"}, {"h", "h"}};
  // One pair can neither conserve nor induce an edge, so ICS is 0/0 and must print as NA, while EC
  // and S3 are a plain 0.
  const std::map<std::string, std::string> none = {{"a", "y"}};
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> cases = {
      {"identity.txt", identity}, {"partial.txt", partial},
      {"shuffled.txt", shuffled}, {"none.txt", none}};
  std::vector<std::string> files;
  std::string expected = header + "\n";
  // The rows are expected in the order of the files on the command line, so files and expected are
  // filled in the same loop.
  for (const auto& [file, f] : cases) {
    write_file(x.dir.path / file, alignment_text(f));
    files.push_back(file);
    expected += reference_row(file, f) + "\n";
  }
  const run_result r = x.evaluate(files);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  // The rows by hand: the path is the largest conserved component; partial, the triangle.
  const std::vector<std::string> rows = lines_of(r.out);
  EXPECT_EQ(rows[1],
            "identity.txt\t9\t1.000000\t0.857143\t1.000000\t0.857143\t4\t3\tNA\t1.000000\tNA\tNA\t"
            "NA\tNA");
  EXPECT_EQ(rows[2],
            "partial.txt\t5\t0.555556\t0.571429\t1.000000\t0.571429\t3\t3\tNA\t0.555556\tNA\tNA\t"
            "NA\tNA");
  // Standard error must hold these two lines and nothing more, so no remark on the column order is
  // expected: the lines of identity.txt and partial.txt read the same both ways, and in the other
  // two files x or y can only be a target.
  EXPECT_EQ(r.err,
            "Graph src.el read. 9 vertices, 7 edges.\nGraph tgt.el read. 11 vertices, 10 edges.\n");
}

// Node score with -d: the similarities of the mapped pairs over all source proteins.
TEST(Evaluate, NodeScoreOfTheMappedPairs) {
  fixture x;
  // The line c,a is a decoy: c is mapped to c, for which there is no similarity, so its 0.9 must
  // not count. The score is (0.5 + 0.25) / 9 = 0.083333, divided by the 9 source proteins and not
  // by the 3 mapped ones.
  write_file(x.dir.path / "sim.csv", "a,a,0.5\nb,b,0.25\nc,a,0.9\n");
  write_file(x.dir.path / "part.txt", "a a\nb b\nc c\n");
  const run_result r = x.evaluate({"part.txt"}, {"-d", "sim.csv", "-z"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(split(lines_of(r.out).at(1), '\t').at(8), fixed(0.75 / 9));
}

// Every layout of the same three pairs gives the same row.
TEST(Evaluate, AlignmentFileLayouts) {
  const char* const layouts[] = {
      "a a\nb b\nc c\n",
      "a\tb\nb\ta\nc\tc\n",                        // tabs, and another mapping
      "source target\na a\nb b\nc c\n",            // a header line
      "# by hand\n\na a 0.9\nb b 0.8\r\nc c\n",    // comment, blank line, score column, CRLF
      "x  a\ny b\n",                               // target first: x and y are only targets
      "alignment\na a\nb b\nc c\n",               // a header of one word
  };
  fixture x;
  std::vector<std::string> files;
  for (std::size_t k = 0; k < std::size(layouts); ++k) {
    // The file's number k ties it to its layout, and its row is rows[k + 1] because the header
    // comes first.
    files.push_back("layout" + std::to_string(k) + ".txt");
    write_file(x.dir.path / files.back(), layouts[k]);
  }
  const run_result r = x.evaluate(files);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 1 + std::size(layouts));
  // Cuts the first column, which differs for each file, and keeps the row from its first tab on,
  // so that rows of different files can be compared.
  const auto without_name = [](const std::string& row) { return row.substr(row.find('\t')); };
  const std::map<std::string, std::string> three = {{"a", "a"}, {"b", "b"}, {"c", "c"}};
  EXPECT_EQ(rows[1], reference_row(files[0], three));
  EXPECT_EQ(rows[2], reference_row(files[1], {{"a", "b"}, {"b", "a"}, {"c", "c"}}));
  EXPECT_EQ(without_name(rows[3]), without_name(rows[1]));
  EXPECT_EQ(without_name(rows[4]), without_name(rows[1]));
  // Neither x nor y is in the source network, so the reader has to take the second column as the
  // source: a -> x and b -> y.
  EXPECT_EQ(rows[5], reference_row(files[4], {{"a", "x"}, {"b", "y"}}));
  EXPECT_EQ(without_name(rows[6]), without_name(rows[1]));
}

// Each case breaks one rule of the reader and expects the message to give the file, the line and
// the text found there. Mapping has to be one to one, so a repeated source, a repeated target and
// a repeated pair each have their own message.
TEST(Evaluate, FileErrorsNameTheLines) {
  const std::string names = "expected a source protein name then a target protein name, found ";
  const std::string once =
      "expected each source and each target protein on one line only, found ";
  const struct {
    const char* text;
    std::string message;  // the last line on standard error
  } cases[] = {
      {"a a\nb zz\n", "Name zz is in neither network: bad.txt:2: " + names + "\"b zz\""},
      {"a a\nb b\nc x\nx c\n",
       "Name x is not in the source network: bad.txt:4: " + names + "\"x c\""},
      {"a a\nb b\na a\n", "Pair a a is repeated from line 1: bad.txt:3: " + once + "\"a a\""},
      {"a a\nb b\na c\n",
       "Source protein a is mapped on line 1 already: bad.txt:3: " + once + "\"a c\""},
      {"a a\nb a\n", "Target protein a is used on line 1 already: bad.txt:2: " + once + "\"b a\""},
      {"a a\nb\n",
       "File format error in alignment file: bad.txt:2: expected two names (source and target), "
       "found \"b\""},
      {"# nothing here\n",
       "File format error in alignment file: bad.txt:2: expected pairs of names (source and "
       "target), one pair a line, found the end of the file"},
  };
  for (const auto& c : cases) {
    fixture x;
    write_file(x.dir.path / "bad.txt", c.text);
    const run_result r = x.evaluate({"bad.txt"});
    EXPECT_EQ(r.status, 1) << c.text;
    // Only the end is compared, because the lines about the two networks read come before the
    // error.
    EXPECT_TRUE(r.err.ends_with(c.message + "\n")) << r.err;
    // The header is already out when the alignment file turns out to be bad, so a failed run
    // leaves the header without a row on standard output.
    EXPECT_EQ(r.out, header + "\n");
  }
  fixture x;
  const run_result missing = x.evaluate({"absent.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.ends_with("Couldn't open alignment file: absent.txt\n")) << missing.err;
}

// One reader for both: every file --evaluate reads starts a run with -i, which completes what
// the file leaves unmapped at random. With -p 1 -n 0 the final alignment is the file's.
TEST(Evaluate, EveryFileTheEvaluationReadsStartsARun) {
  // The files cover an index column before the names, a score column after them, and a header that
  // puts the target first. Each note is looked for in both runs, so --evaluate and -i must report
  // the same reading.
  const struct {
    const char* name;
    const char* text;
    std::map<std::string, std::string> pairs;  // what the file maps
    const char* note;                          // a part of standard error, "" for none
  } cases[] = {
      {"pandas.csv", ",source,target\n0,a,b\n1,b,c\n2,c,a\n3,g,h\n",
       {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"g", "h"}}, "both column orders fit"},
      {"scores.txt", "a a 0.9\nb b 0.8\nd e 0.7\n", {{"a", "a"}, {"b", "b"}, {"d", "e"}},
       "scores.txt:1: the alignment file has a third column (\"0.9\")"},
      {"swapped.tsv", "target\tsource\nx\ta\ny\tb\n", {{"a", "x"}, {"b", "y"}},
       "only the target-first column order fits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture x;
    write_file(x.dir.path / c.name, c.text);
    const run_result e = x.evaluate({c.name});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(lines_of(e.out).at(1), reference_row(c.name, c.pairs));
    EXPECT_NE(e.err.find(c.note), std::string::npos) << e.err;

    // The value of -i is not an alignment file but a list of them, here with a single entry.
    write_file(x.dir.path / "list.txt", std::string(c.name) + "\n");
    const run_result run = run_in(x.dir.path, {"-G", "src.el", "-H", "tgt.el", "-i", "list.txt",
                                               "-o", "out", "-m", "S3", "-p", "1", "-n", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    // The number of pairs read is checked apart from the final alignment, which is complete and so
    // wouldn't show how much of it came from the file.
    EXPECT_NE(run.err.find("maps " + std::to_string(c.pairs.size()) + " of the 9 source proteins"),
              std::string::npos)
        << run.err;
    std::map<std::string, std::string> final_pairs;
    // Lines of the final alignment are "source target" with a single space. The at calls throw on
    // a line without two names, which fails the test rather than storing an empty target.
    for (const std::string& line : lines_of(read_file(x.dir.path / "out_final_alignment.txt"))) {
      const std::vector<std::string> names = split(line, ' ');
      final_pairs[names.at(0)] = names.at(1);
    }
    // All nine source proteins must be there although the files map four, three and two. Only the
    // pairs of the file are then compared, since the others are drawn at random.
    EXPECT_EQ(final_pairs.size(), source_names.size());
    for (const auto& [source, target] : c.pairs) EXPECT_EQ(final_pairs[source], target) << source;
  }
}

// --target-first reads a file whose two orders both fit the other way, in every mode.
TEST(Evaluate, TargetFirstReadsTheOtherWay) {
  fixture x;
  // All three names are in both networks, so nothing in the file decides between the orders and
  // the option alone makes the difference.
  write_file(x.dir.path / "both.txt", "a b\nb c\nc a\n");
  const std::map<std::string, std::string> source_first = {{"a", "b"}, {"b", "c"}, {"c", "a"}};
  // The second column is now the source: the line "a b" gives b -> a, "b c" gives c -> b and "c a"
  // gives a -> c.
  const std::map<std::string, std::string> target_first = {{"b", "a"}, {"c", "b"}, {"a", "c"}};
  const run_result plain = x.evaluate({"both.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(lines_of(plain.out).at(1), reference_row("both.txt", source_first));
  EXPECT_TRUE(plain.err.ends_with(
      "alignment file both.txt: both column orders fit the networks; read as source-first (use "
      "--target-first to read it the other way)\n"))
      << plain.err;
  const run_result flipped = x.evaluate({"both.txt"}, {"--target-first"});
  ASSERT_EQ(flipped.status, 0) << flipped.err;
  EXPECT_EQ(lines_of(flipped.out).at(1), reference_row("both.txt", target_first));
  // With the order given there is nothing to choose, so the remark on the column orders must be
  // gone.
  EXPECT_EQ(flipped.err.find("column orders"), std::string::npos) << flipped.err;
  const run_result consensus = run_in(x.dir.path, {"--consensus", "both.txt", "-G", "src.el",
                                                   "-H", "tgt.el", "--target-first"});
  ASSERT_EQ(consensus.status, 0) << consensus.err;
  // Row 0 is the header. Read source-first, the first pair would be a and b; a with c shows that
  // --consensus obeys the option too.
  EXPECT_EQ(lines_of(consensus.out).at(1), "a\tc\t1\t1.000000");

  write_file(x.dir.path / "list.txt", "both.txt\n");
  const run_result run =
      run_in(x.dir.path, {"-G", "src.el", "-H", "tgt.el", "-i", "list.txt", "-o", "out", "-m",
                          "S3", "-p", "1", "-n", "0", "--target-first"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string final_alignment = read_file(x.dir.path / "out_final_alignment.txt");
  // The three pairs are looked for as one block, which also fixes that they stand in the order a,
  // b, c.
  EXPECT_NE(final_alignment.find("a c\nb a\nc b\n"), std::string::npos) << final_alignment;
  // The choice also has to be recorded in the run's own report, since the final alignment alone
  // doesn't show how the file was read.
  EXPECT_NE(read_file(x.dir.path / "out_run.txt").find("target first: yes\n"), std::string::npos);
}

TEST(Evaluate, CommandLineErrors) {
  // Neither a.txt nor sim.csv exists in the folder. The messages are about the options alone, so
  // the command line has to be checked before any of these files is opened.
  const struct {
    args_t args;
    const char* err;
  } cases[] = {
      {{"--evaluate", "-G", "src.el", "-H", "tgt.el"},
       "--evaluate needs at least one alignment file.\n"},
      {{"--evaluate", "a.txt", "-H", "tgt.el"}, "Network 1 undefined.\n"},
      {{"--consensus", "a.txt", "-G", "src.el"}, "Network 2 undefined.\n"},
      {{"--evaluate", "a.txt", "-G", "src.el", "-H", "tgt.el", "-q"},
       "Unknown option for --evaluate: -q\n"},
      {{"--consensus", "a.txt", "-G", "src.el", "-H", "tgt.el", "-d", "sim.csv"},
       "Unknown option for --consensus: -d\n"},
      {{"--evaluate", "a.txt", "-G", "src.el", "-H"}, "Option -H needs a value.\n"},
      {{"--evaluate", "a.txt", "-G", "src.el", "-H", "tgt.el", "--aspect", "X"},
       "--aspect must be P, F or C.\n"},
  };
  for (const auto& c : cases) {
    fixture x;
    const run_result r = run_in(x.dir.path, c.args);
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is compared, so not even the lines about the networks read may
    // appear. Standard output stays empty as well, unlike after a bad alignment file, where the
    // header is already printed.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// GO consistency: the Jaccard index of the two proteins' GO sets, averaged over the mapped pairs
// annotated on both sides. The source is named by symbols (GAF column 3), the target by
// accessions (column 2); the files name proteins of both networks, so they are given for both.
TEST(Evaluate, GoConsistencyFromGafAndFromAList) {
  temp_dir dir;
  write_file(dir.path / "s.el", "sa sb\nsb sc\n");
  write_file(dir.path / "t.el", "T1 T2\nT2 T3\nT3 T4\n");
  write_file(dir.path / "map.txt", "sa T1\nsb T2\nsc T3\n");
  // Builds one GAF row of 17 tab-separated columns. The with/from column and the last two are left
  // empty, so the trailing tabs are needed to reach 17.
  const auto row = [](const char* id, const char* symbol, const char* qualifier, const char* go,
                      const char* aspect) {
    return std::string("UniProtKB\t") + id + "\t" + symbol + "\t" + qualifier + "\t" + go +
           "\tPMID:1\tIDA\t\t" + aspect + "\tprotein\t\tprotein\ttaxon:4932\t20240101\tSGD\t\t\n";
  };
  // The terms by protein are sa {1,2,3}, T1 {2,3,4}, sb {5}, T2 {5} and sc {7}. The repeated row
  // for T1 must count once, and the NOT row must be left out: with GO:0000006 in the set of T2,
  // its pair would fall from 1 to 1/2. T3 has no terms, so the pair of sc and T3 doesn't count.
  const std::string gaf = "!gaf-version: 2.2\n!generated by hand\n" +
                          row("S1", "sa", "involved_in", "GO:0000001", "P") +
                          row("S1", "sa", "involved_in", "GO:0000002", "P") +
                          row("S1", "sa", "enables", "GO:0000003", "F") +
                          row("T1", "tA", "involved_in", "GO:0000002", "P") +
                          row("T1", "tA", "enables", "GO:0000003", "F") +
                          row("T1", "tA", "involved_in", "GO:0000004", "P") +
                          row("T1", "tA", "involved_in", "GO:0000004", "P") +  // listed twice
                          row("S2", "sb", "located_in", "GO:0000005", "C") +
                          row("T2", "tB", "located_in", "GO:0000005", "C") +
                          row("T2", "tB", "NOT|located_in", "GO:0000006", "C") +
                          row("S3", "sc", "involved_in", "GO:0000007", "P");
  write_file(dir.path / "go.gaf", gaf);
  write_gz(dir.path / "go.gaf.gz", gaf);
  // The plain list mixes a space and a tab as separators. It gives sa {1,9} and T1 {9}, and it
  // names one protein of each network, which the last error case below depends on.
  write_file(dir.path / "go.txt", "sa GO:0000001\nsa\tGO:0000009\nT1 GO:0000009\n");
  // The field extra mixes annotation files and options, and the loop below sorts them out. For the
  // two files together, sa and T1 share 3 of 5 terms and sb and T2 are alike, so the result is
  // (0.6 + 1) / 2 = 0.8.
  const struct {
    args_t extra;
    const char* go;  // the last two columns
  } cases[] = {
      {{"go.gaf"}, "0.750000\t2"},  // (2/4 + 1/1) / 2
      {{"go.gaf.gz"}, "0.750000\t2"},
      {{"go.gaf", "--aspect", "P"}, "0.333333\t1"},  // {1,2} and {2,4}
      {{"go.gaf", "--aspect", "C"}, "1.000000\t1"},
      {{"go.txt"}, "0.500000\t1"},  // {1,9} and {9}
      // Two files add up: sa {1,2,3,9}, T1 {2,3,4,9}.
      {{"go.gaf", "go.txt"}, "0.800000\t2"},
      {{"go.gaf", "--aspect", "F"}, "1.000000\t1"},
      {{"go.gaf", "--aspect=P"}, "0.333333\t1"},
  };
  for (const auto& c : cases) {
    args_t args = {"--evaluate", "map.txt", "-G", "s.el", "-H", "t.el"};
    for (const std::string& word : c.extra) {
      if (word.starts_with("--")) {
        args.push_back(word);
      } else if (args.back() == "--aspect") {
        // A word without dashes right after --aspect is its value and not a file. This test has to
        // come before the last branch, which would pass "P" as an annotation file.
        args.push_back(word);
      } else {
        // The file is given once for each side, in the two spellings an option may have: name and
        // value as two words, and joined by "=".
        args.insert(args.end(), {"--annotations-source", word, "--annotations-target=" + word});
      }
    }
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> fields = split(lines_of(r.out).at(1), '\t');
    EXPECT_EQ(fields.at(10) + "\t" + fields.at(11), c.go) << c.extra.back();
  }
  // Names a protein that neither network has. Given for a side, such a file is accepted and leaves
  // nothing to average; given by --annotations, the same file is an error in the table below.
  write_file(dir.path / "empty.txt", "nobody GO:0000001\n");
  const run_result unannotated =
      run_in(dir.path, {"--evaluate", "map.txt", "-G", "s.el", "-H", "t.el",
                        "--annotations-source", "empty.txt"});
  // With no annotated pair the consistency is NA and not 0, while the three counts are 0.
  EXPECT_TRUE(lines_of(unannotated.out).at(1).ends_with("\tNA\t0\t0\t0")) << unannotated.out;

  // A null text means that the file is used as it stands: go.txt and empty.txt were written above,
  // and absent.gaf must not exist.
  const struct {
    const char* file;
    const char* text;
    args_t extra;
    const char* err;
  } errors[] = {
      {"bad.txt", "sa 0000001\n", {},
       "File format error in annotation file: bad.txt:1: expected a GAF row of 15 to 17 "
       "tab-separated columns, or a protein and a GO identifier, found \"sa 0000001\"\n"},
      {"bad.gaf", "DB\tP1\tsa\t\tGO:x\tref\tIEA\t\tP\t\t\tprotein\ttaxon:1\t2020\tDB\n", {},
       "File format error in annotation file: bad.gaf:1: expected a GO identifier (GO:0000001) "
       "in column 5 of a GAF row, found \"DB\\tP1\\tsa\\t\\tGO:x\\tref\\tIEA\\t\\tP\\t\\t\\tprotein\\ttaxon:1\\t2020\\tDB\"\n"},
      {"go.txt", nullptr, {"--aspect", "P"},
       "Option --aspect needs GAF annotations, not a list (line = 1): go.txt\n"},
      {"absent.gaf", nullptr, {}, "Couldn't open annotation file: absent.gaf\n"},
      // Without a side, a file must name more proteins of one network than of the other.
      {"empty.txt", nullptr, {},
       "Annotation file empty.txt names 0 of the source network's proteins and 0 of the target "
       "network's: expected most of its names in one network (or give it with "
       "--annotations-source or --annotations-target)\n"},
      {"go.txt", nullptr, {},
       "Annotation file go.txt names 1 of the source network's proteins and 1 of the target "
       "network's: expected most of its names in one network (or give it with "
       "--annotations-source or --annotations-target)\n"},
  };
  // go.txt appears twice. With --aspect the error is that a list has no aspects; without it the
  // file is refused because it names one protein of each network, and a tie doesn't decide the
  // side.
  for (const auto& e : errors) {
    if (e.text != nullptr) write_file(dir.path / e.file, e.text);
    args_t args = {"--evaluate", "map.txt", "-G", "s.el", "-H", "t.el", "--annotations", e.file};
    args.insert(args.end(), e.extra.begin(), e.extra.end());
    const run_result r = run_in(dir.path, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(e.err)) << r.err;
  }
}

// One GAF per species: yeast and human share the symbol RAD51, and each protein takes its terms
// from its own species' file only.
//   yeast: ACT1 {1,2}, CDC28 {3}, RAD51 {4,5}, PHO4 none
//   human: ACTB {1}, CDK1 {3,6}, RAD51 {4,7}, MYC {8}
// The alignment ACT1-ACTB, CDC28-CDK1, RAD51-RAD51, PHO4-MYC: Jaccard 1/2, 1/2 and 1/3 over
// three pairs (PHO4 has no terms). Pooled by name, RAD51 would get {4,5,7} on both sides.
TEST(Evaluate, GoTermsComeFromEachNetworksOwnFile) {
  temp_dir dir;
  write_file(dir.path / "yeast.el", "ACT1 CDC28\nCDC28 RAD51\nRAD51 PHO4\n");
  write_file(dir.path / "human.el", "ACTB CDK1\nCDK1 RAD51\nRAD51 MYC\nMYC TP53\n");
  write_file(dir.path / "map.txt", "ACT1 ACTB\nCDC28 CDK1\nRAD51 RAD51\nPHO4 MYC\n");
  // Each row gets an accession of its own, even where the symbol repeats. The two rows of ACT1 can
  // therefore only be joined by their symbol, which is the name the network uses.
  const auto gaf = [](const char* taxon, const name_pairs& rows) {
    std::string text = "!gaf-version: 2.2\n";
    int id = 0;
    for (const auto& [symbol, go] : rows) {
      text += "UniProtKB\tP" + std::to_string(++id) + std::string(taxon) + "\t" + symbol +
              "\tinvolved_in\t" + go + "\tPMID:1\tIDA\t\tP\tprotein\t\tprotein\ttaxon:" + taxon +
              "\t20240101\tUniProt\t\t\n";
    }
    return text;
  };
  write_file(dir.path / "yeast.gaf",
             gaf("559292", {{"ACT1", "GO:0000001"}, {"ACT1", "GO:0000002"},
                            {"CDC28", "GO:0000003"}, {"RAD51", "GO:0000004"},
                            {"RAD51", "GO:0000005"}}));
  write_file(dir.path / "human.gaf",
             gaf("9606", {{"ACTB", "GO:0000001"}, {"CDK1", "GO:0000003"},
                          {"CDK1", "GO:0000006"}, {"RAD51", "GO:0000004"},
                          {"RAD51", "GO:0000007"}, {"MYC", "GO:0000008"}}));
  // The mean is (1/2 + 1/2 + 1/3) / 3 = 0.444444. The first two cases swap the files and expect
  // the same figures, so the side must follow from the names in a file and not from its place on
  // the command line.
  const struct {
    args_t annotations;
    const char* go;  // the last four columns
    const char* summary;  // the last line on standard error
  } cases[] = {
      {{"--annotations", "yeast.gaf", "--annotations", "human.gaf"}, "0.444444\t3\t3\t4",
       "GO terms for 3 of 4 source proteins and 4 of 5 target proteins.\n"},
      {{"--annotations", "human.gaf", "--annotations", "yeast.gaf"}, "0.444444\t3\t3\t4",
       "GO terms for 3 of 4 source proteins and 4 of 5 target proteins.\n"},
      {{"--annotations-source", "yeast.gaf", "--annotations-target", "human.gaf"},
       "0.444444\t3\t3\t4", "GO terms for 3 of 4 source proteins and 4 of 5 target proteins.\n"},
      // One species' file alone: the other network has no terms, so no pair counts.
      {{"--annotations", "human.gaf"}, "NA\t0\t0\t4",
       "GO terms for 0 of 4 source proteins and 4 of 5 target proteins.\n"},
      {{"--annotations", "yeast.gaf"}, "NA\t0\t3\t0",
       "GO terms for 3 of 4 source proteins and 0 of 5 target proteins.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.annotations.back());
    args_t args = {"--evaluate", "map.txt", "-G", "yeast.el", "-H", "human.el"};
    args.insert(args.end(), c.annotations.begin(), c.annotations.end());
    const run_result r = run_in(dir.path, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0], header);
    const std::vector<std::string> fields = split(rows[1], '\t');
    // Checked before the fields are read by index, which does no range check of its own.
    ASSERT_EQ(fields.size(), 14u) << rows[1];
    EXPECT_EQ(fields[10] + "\t" + fields[11] + "\t" + fields[12] + "\t" + fields[13], c.go);
    EXPECT_TRUE(r.err.ends_with(c.summary)) << r.err;
  }
  // Where each file went, with the names it shares with each network.
  const run_result both = run_in(dir.path, {"--evaluate", "map.txt", "-G", "yeast.el", "-H",
                                            "human.el", "--annotations", "yeast.gaf",
                                            "--annotations", "human.gaf"});
  // RAD51 is the one yeast symbol that the human network also has, so the counts are 3 against 1
  // and the file goes to the source.
  EXPECT_NE(both.err.find("yeast.gaf: GO annotations of the source network (it names 3 source "
                          "and 1 target proteins)\n"),
            std::string::npos)
      << both.err;
  // The same shared symbol gives the human file one source protein, against ACTB, CDK1, RAD51 and
  // MYC in the target network.
  EXPECT_NE(both.err.find("human.gaf: GO annotations of the target network (it names 1 source "
                          "and 4 target proteins)\n"),
            std::string::npos)
      << both.err;
}

// Three alignments: a -> a in all three, b -> b in two, the rest once each.
TEST(Consensus, CountsThePairsOfThreeAlignments) {
  fixture x;
  // The frequency is the count divided by the number of files, not by the files that map the
  // protein. A3 leaves c out, yet c with b is still 1/3.
  write_file(x.dir.path / "A1.txt", "a a\nb b\nc c\n");
  write_file(x.dir.path / "A2.txt", "a\ta\nb\tc\nc\tb\n");
  write_file(x.dir.path / "A3.txt", "target source\na a\nb b\n");
  const run_result r = run_in(x.dir.path, {"--consensus", "A1.txt", "A2.txt", "A3.txt", "-G",
                                           "src.el", "-H", "tgt.el"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "source\ttarget\tcount\tfrequency\n"
            "a\ta\t3\t1.000000\n"
            "b\tb\t2\t0.666667\n"
            "b\tc\t1\t0.333333\n"
            "c\tb\t1\t0.333333\n"
            "c\tc\t1\t0.333333\n");
  // The consensus is an alignment file itself: its most frequent pairs can be evaluated.
  write_file(x.dir.path / "consensus.tsv", r.out.substr(0, r.out.find("b\tc")));
  // The text was cut before the row of b and c, because an alignment file may name each source
  // only once. What is left still has the header and the count and frequency columns, which the
  // reader must accept.
  const run_result e = x.evaluate({"consensus.tsv"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(lines_of(e.out).at(1),
            reference_row("consensus.tsv", {{"a", "a"}, {"b", "b"}}));
}

// The pair agreement of a run: two round bests and three members against the final alignment.
TEST(FinalPairs, SharesOfTheRoundBestsAndTheMembers) {
  fixture x;
  // Anything the readers print on standard output is captured and dropped, so it doesn't mix with
  // the test's own report. Each capture has to be ended by GetCapturedStdout.
  testing::internal::CaptureStdout();
  const auto g1 = kovra::graph_read((x.dir.path / "src.el").string(), kovra::terminal_messages());
  const auto g2 = kovra::graph_read((x.dir.path / "tgt.el").string(), kovra::terminal_messages());
  testing::internal::GetCapturedStdout();
  const auto t = [&](const char* name) { return kovra::graph_find_vertex_number(*g2, name); };
  // The identity by name, then the unused targets x and y.
  const auto identity = [&] {
    // The map is a permutation of all 11 target vertices: positions 0 to 8 are the images of the
    // source proteins, and positions 9 and 10 hold the targets left over.
    auto a = kovra::alignment_calloc(*g1, *g2);
    for (int32_t i = 0; i < g1->vertex_count; ++i)
      a->perm.map[i] = t(g1->vertices_by_number[i].name.c_str());
    a->perm.map[9] = t("x");
    a->perm.map[10] = t("y");
    return a;
  };
  // Exchanges the images of two positions of the permutation, found by their targets.
  const auto exchange = [&](kovra::alignment& a, const char* p, const char* q) {
    // Swapping two entries keeps the map a permutation. Exchanging a and x, for example, sends
    // source protein a to x and parks target a at position 9. Both names must be targets in the
    // map, as the results of find are dereferenced unchecked.
    auto& map = a.perm.map;
    std::swap(*std::find(map.begin(), map.end(), t(p)), *std::find(map.begin(), map.end(), t(q)));
  };
  const auto best = identity();
  // Differs from the final alignment in the image of a alone, so a -> a is found in one of two
  // rounds, a share of 0.5, and the other pairs in both.
  auto second_round = identity();
  exchange(*second_round, "a", "x");
  // m2 moves b and c, and m3 moves a. Of the three members, two therefore agree with the final
  // alignment on each of a, b and c, a share of 0.666667, and all three agree on the rest.
  auto m2 = identity();
  exchange(*m2, "b", "c");
  auto m3 = identity();
  exchange(*m3, "a", "y");
  // A round is kept as the images of the 9 source proteins alone, so the two spare positions of
  // the permutation are cut off.
  const std::vector<std::vector<int32_t>> rounds = {
      {best->perm.map.begin(), best->perm.map.begin() + 9},
      {second_round->perm.map.begin(), second_round->perm.map.begin() + 9}};
  // The final alignment is itself one of the members, so it counts toward each population share.
  const std::vector<const kovra::alignment*> members = {best.get(), m2.get(), m3.get()};
  const std::string path = (x.dir.path / "pairs.tsv").string();
  kvtest::final_pairs_write(path, *best, rounds, members);
  EXPECT_EQ(read_file(path),
            "source\ttarget\tround_share\tpopulation_share\n"
            "a\ta\t0.500000\t0.666667\n"
            "b\tb\t1.000000\t0.666667\n"
            "c\tc\t1.000000\t0.666667\n"
            "d\td\t1.000000\t1.000000\n"
            "e\te\t1.000000\t1.000000\n"
            "f\tf\t1.000000\t1.000000\n"
            "i\ti\t1.000000\t1.000000\n"
            "g\tg\t1.000000\t1.000000\n"
            "h\th\t1.000000\t1.000000\n");
}

// The two best round bests from different starts are compared; rounds from a start already
// counted are passed over, and without two starts there is no figure.
TEST(Evaluate, RoundsStabilityComparesTheTwoBestIndependentLines) {
  // The maps are compared position by position: a and b agree at two of four places, which gives
  // 0.5, while c agrees with neither of them anywhere.
  const std::vector<int32_t> a = {0, 1, 2, 3}, b = {1, 0, 2, 3}, c = {3, 2, 1, 0};
  // maps, scores and starts run in parallel, one entry for each round. In the third case c has the
  // lowest score, and any pair with c would give 0 instead of 0.5. In the fourth, the second a
  // shares start 0 with the first and is passed over for c; comparing the two best scores
  // regardless of start would give 1. The value -1 stands for no figure.
  const struct {
    const char* what;
    std::vector<std::vector<int32_t>> maps;
    std::vector<double> scores;
    std::vector<int32_t> starts;
    double expected;
  } cases[] = {
      {"alike", {a, a}, {0.5, 0.4}, {0, 1}, 1.0},
      {"half alike", {a, b}, {0.5, 0.4}, {0, 1}, 0.5},
      {"the best two of three", {c, a, b}, {0.1, 0.9, 0.8}, {0, 1, 2}, 0.5},
      {"a start counted once", {a, a, c}, {0.9, 0.8, 0.2}, {0, 0, 1}, 0.0},
      {"one start", {a, b}, {0.9, 0.8}, {3, 3}, -1.0},
      {"one round", {a}, {0.9}, {0}, -1.0},
      {"no round", {}, {}, {}, -1.0},
  };
  for (const auto& t : cases) {
    EXPECT_DOUBLE_EQ(kovra::rounds_stability(t.maps, t.scores, t.starts), t.expected) << t.what;
  }
}

}  // namespace

// ---- The library's tables ----

// The tables held in memory, of networks built from name pairs and alignments given as images,
// equal what the modes print for the same networks and files.
TEST(EvaluateTable, InMemoryEqualsTheModesOutput) {
  fixture x;
  // x is a target only, so p.txt can be read just one way, whereas the names of o.txt are all in
  // both networks. Both alignments are partial, so unmapped proteins are covered too.
  const std::map<std::string, std::string> partial = {{"a", "a"}, {"b", "c"}, {"c", "b"},
                                                      {"d", "d"}, {"e", "x"}, {"g", "g"}};
  const std::map<std::string, std::string> other = {{"a", "b"}, {"b", "a"}, {"h", "h"}};
  write_file(x.dir.path / "p.txt", alignment_text(partial));
  write_file(x.dir.path / "o.txt", alignment_text(other));
  // Built from the same lists, in the same order, as the files the fixture wrote, so that both
  // ways start from equal networks.
  const auto g1 = kovra::graph_from_name_pairs(source_edges, "src.el");
  const auto g2 = kovra::graph_from_name_pairs(target_edges, "tgt.el");
  std::vector<kovra::partial_alignment> alignments;
  for (const auto* f : {&partial, &other}) {
    kovra::partial_alignment p;
    // One entry for each source vertex, with -1 for a protein that isn't mapped.
    p.image.assign(static_cast<std::size_t>(g1->vertex_count), -1);
    for (const auto& [s, t] : *f) {
      // Names are turned into vertex numbers of their own network: the source number is the index
      // and the target number is the value. The count in mapped has to be kept in step by hand.
      p.image[static_cast<std::size_t>(kovra::graph_find_vertex_number(*g1, s))] =
          kovra::graph_find_vertex_number(*g2, t);
      ++p.mapped;
    }
    alignments.push_back(p);
  }
  const std::vector<std::string> names = {"p.txt", "o.txt"};
  const kovra::evaluation_inputs inputs{g1.get(), g2.get(), nullptr, nullptr};
  const run_result e = x.evaluate(names);
  ASSERT_EQ(e.status, 0) << e.err;
  // The text is compared whole, so header, number format and row order of the library must equal
  // those of the program. The names passed in fill the first column.
  EXPECT_EQ(kovra::evaluation_table_text(kovra::evaluate_table(inputs, names, alignments)), e.out);
  const run_result c =
      run_in(x.dir.path, {"--consensus", "p.txt", "o.txt", "-G", "src.el", "-H", "tgt.el"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(kovra::consensus_table_text(kovra::consensus_table(*g1, *g2, alignments)), c.out);
  // The same tables from the files, with what the readers say collected.
  kovra::evaluate_options options;
  // These are full paths, because the library reads the files from the test's own process, which
  // doesn't run in the temporary folder.
  options.alignment_paths = {(x.dir.path / "p.txt").string(), (x.dir.path / "o.txt").string()};
  options.source_path = (x.dir.path / "src.el").string();
  options.target_path = (x.dir.path / "tgt.el").string();
  std::vector<std::string> said;
  // Both callbacks append to the same list, so the order of the messages is kept whichever of the
  // two each goes through. They hold said by reference, so it must outlive the sink.
  const kovra::message_sink collect{[&](std::string_view l) { said.emplace_back(l); },
                                    [&](std::string_view l) { said.emplace_back(l); }};
  const kovra::evaluation_table table = kovra::evaluate_table(options, collect);
  ASSERT_EQ(table.rows.size(), 2u);
  // The program was given "o.txt" and the library the full path, so the first 5 characters of the
  // program's row are replaced by the path before comparing. The program's row has index 2 because
  // its output starts with the header.
  EXPECT_EQ(kovra::evaluation_row_text(table.rows[1]),
            lines_of(e.out).at(2).replace(0, 5, options.alignment_paths[1]));
  // Only o.txt draws the remark on the column orders. Its pairs, a with b, b with a and h with h,
  // come out the same whichever way it is read, so the row above doesn't depend on the choice. The
  // messages arrive without a newline.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Graph " + options.source_path + " read. 9 vertices, 7 edges.",
                      "Graph " + options.target_path + " read. 11 vertices, 10 edges.",
                      "alignment file " + options.alignment_paths[1] +
                          ": both column orders fit the networks; read as source-first (use "
                          "--target-first to read it the other way)"}));
}
