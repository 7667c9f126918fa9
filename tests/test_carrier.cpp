// Tests of the scoring context and the plain and CSV similarity-matrix readers: the layouts each
// format accepts, every refusal with its exact message, and the sparse reading of real scores.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "cli/modes.hpp"
#include "test_support.hpp"

using namespace kovra;

namespace {

namespace fs = std::filesystem;

// Networks are built by hand; a vertex's number is its position in the list.
graph make_graph(const std::vector<std::string>& names) {
  graph g = graph_malloc();
  for (const std::string& name : names) graph_add_vertex(g, name);
  graph_finish(g);
  return g;
}

// source s0 s1, target t0 t1 t2: by name the targets run t2 t1 t0, opposite to their numbers, so
// a reader that used the position in the name order would put values in the wrong column.
graph source_2() {
  return make_graph({"s0", "s1"});
}
graph target_3() {
  return make_graph({"t0", "t1", "t2"});
}

// The matrix both 2 x 3 fixtures describe, by vertex number.
const std::vector<float> kExpected2x3 = {0.5f, 0.0f, 1.25f, 2.0f, 0.3f, 7.0f};

std::string temp_dir() {
  static const std::string dir = [] {
    fs::path p = fs::temp_directory_path() / ("kovra_carrier_" + std::to_string(getpid()));
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

// Removes the temporary files once, in the main test process (death-test children leave through
// exit(), so a static destructor would delete the folder under the parent's feet).
class TempCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(temp_dir(), ignored);
  }
};
[[maybe_unused]] ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new TempCleanup);

std::string write_temp(const std::string& name, const std::string& content) {
  std::string path = temp_dir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

std::string write_temp_gz(const std::string& name, const std::string& content) {
  std::string path = temp_dir() + "/" + name;
  gzFile gz = gzopen(path.c_str(), "wb");
  EXPECT_NE(gz, nullptr) << path;
  if (gz == nullptr) return path;
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
  return path;
}

std::string fixture(const char* name) {
  return std::string(KOVRA_TEST_DATA) + "/" + name;
}

// The whole standard error of a death test: exactly this message and its line end.
std::string exact(const std::string& message) {
  std::string out = "^";
  for (char c : message) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out + "\n$";
}

void expect_matrix(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  // Exactly: the readers must give the float strtof gives, not one a few units away.
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "entry " << k;
}

class CarrierTest : public ::testing::Test {
 protected:
  graph g1 = source_2();
  graph g2 = target_3();
};

// ---------------------------------------------------------------- context

TEST_F(CarrierTest, WithoutMatrixFileOnlyMeasureAndAlphaAreSet) {
  std::unique_ptr<carrier> c =
      carrier_create(g1, g2, measure_kind::s3, 0.25f, nullptr, false, terminal_messages());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->measure, measure_kind::s3);
  EXPECT_EQ(c->use_node_score, 0);
  EXPECT_FLOAT_EQ(c->alpha, 0.25f);
  EXPECT_TRUE(c->node_matrix.empty());
}

// The format follows the content, whatever the name: a header of two integers makes a dense
// matrix, anything else a list of pairs.
TEST_F(CarrierTest, ContentChoosesFormat) {
  const std::string plain = "2 3  0.5 0 1.25  2 0.3 7\n";
  const std::string rows = "2 3\n0.5 0 1.25\n2 0.3 7\n";
  const std::string csv = "s0,t0,0.5\ns0,t1,0\ns0,t2,1.25\ns1,t0,2\ns1,t1,0.3\ns1,t2,7\n";
  const std::string tsv =
      "s0\tt0\t0.5\ns0\tt1\t0\ns0\tt2\t1.25\ns1\tt0\t2\ns1\tt1\t0.3\ns1\tt2\t7\n";
  struct Case {
    std::string name;
    const std::string* content;
    bool compressed;
  } cases[] = {
      {"choice.csv", &csv, false},     {"choice.CSV", &csv, false},
      {"choice.tsv", &tsv, false},     {"choice.txt", &tsv, false},
      {"choice.m8", &csv, false},      {"choice", &tsv, false},
      {"choice.csv.txt", &plain, false}, {"choice.mat", &rows, false},
      {"matrix.csv", &rows, false},    {"choice.csv.gz", &csv, true},
      {"choice.tsv.gz", &tsv, true},   {"choice.txt.gz", &plain, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path =
        c.compressed ? write_temp_gz(c.name, *c.content) : write_temp(c.name, *c.content);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<carrier> ctx =
        carrier_create(g1, g2, measure_kind::ics, 0.75f, path.c_str(), false, terminal_messages());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->measure, measure_kind::ics);
    EXPECT_EQ(ctx->use_node_score, 1);
    EXPECT_FLOAT_EQ(ctx->alpha, 0.75f);
    expect_matrix(ctx->node_matrix, kExpected2x3);
    const bool pairs = c.content == &csv || c.content == &tsv;
    EXPECT_EQ(ctx->summary.kind, pairs ? similarity_kind::pairs : similarity_kind::matrix);
    // Values up to 7 with alpha below 1 are worth a warning.
    const std::string warning = "Warning: the largest similarity in " + path +
                                " is 7; the blend with -a expects values from 0 to 1.\n";
    EXPECT_EQ(err, (pairs ? "6 pairs cover 2 of 2 source proteins\n" : "") + warning);
  }
}

// ---------------------------------------------------------------- plain format

TEST_F(CarrierTest, PlainLayoutsGiveTheSameMatrix) {
  const char* layouts[] = {
      "2 3 0.5 0 1.25 2 0.3 7",                             // one line, no final line feed
      "2\n3\n0.5\n0\n1.25\n2\n0.3\n7\n",                    // one number per line
      "2 3\n0.5 0 1.25\n2 0.3 7\n",                         // two rows of three
      "  \t2\t 3 \r\n\n 5e-1 0.0 +1.25 2. 3e-1 7  \n\n\t",  // odd white space, scanf spellings
  };
  int k = 0;
  for (const char* text : layouts) {
    SCOPED_TRACE(text);
    std::string path = write_temp("layout" + std::to_string(k++) + ".txt", text);
    expect_matrix(matrix_read(path, 2, 3), kExpected2x3);
  }
  expect_matrix(matrix_read(fixture("carrier_2x3.mat"), 2, 3), kExpected2x3);
}

TEST_F(CarrierTest, PlainNumbersOfAnyLength) {
  // Long spellings of 0.5 0 1.25 2 0.3 7: leading zeros, trailing zeros, a long exponent.
  const std::string zeros(600, '0');
  const std::string text = "2 3\n" + zeros + "0.5 0." + zeros + " 1.25" + zeros + " " + zeros +
                           "2 0.3" + zeros + "0 7" + zeros + "e-" + zeros + "600\n";
  expect_matrix(matrix_read(write_temp("long.txt", text), 2, 3), kExpected2x3);
}

TEST_F(CarrierTest, PlainEmptyNetworkHasEmptyMatrix) {
  std::string path = write_temp("empty.txt", "0 3\n");
  EXPECT_TRUE(matrix_read(path, 0, 3).empty());
}

TEST_F(CarrierTest, PlainRefusals) {
  struct Case {
    const char* name;
    const char* content;
    const char* message;  // followed by ": " and the path
  } cases[] = {
      {"no_header", "", "Error reading matrix file"},
      {"one_int", "2\n", "Error reading matrix file"},
      {"words", "rows cols\n", "Error reading matrix file"},
      {"float_header", "2.5 3\n", "Error reading matrix file"},
      {"swapped", "3 2\n1 2 3 4 5 6\n", "Need 6 = 2x3, not 3x2, elements in matrix file"},
      {"wrong_cols", "2 4\n", "Need 6 = 2x3, not 2x4, elements in matrix file"},
      {"five", "2 3\n1 2 3\n4 5\n", "Need 6 = 2*3 elements in matrix file"},
      {"none", "2 3\n", "Need 6 = 2*3 elements in matrix file"},
      {"seven", "2 3\n1 2 3\n4 5 6\n0\n", "Need 6 = 2*3 elements in matrix file"},
      {"seventh_negative", "2 3\n1 2 3\n4 5 6\n-1\n", "Disallowed negative number in matrix file"},
      {"commas", "2 3\n1,2,3,4,5,6\n", "Error (i = 1) reading matrix file"},
      {"word", "2 3\n1 2 3 x 5 6\n", "Error (i = 3) reading matrix file"},
      {"trailing_text", "2 3\n1 2 3 4 5 6 end\n", "Error (i = 6) reading matrix file"},
      {"negative_first", "2 3\n-0.5 2 3 4 5 6\n", "Disallowed negative number in matrix file"},
      {"nan", "2 3\n1 2 nan 4 5 6\n", "Disallowed non-finite number in matrix file"},
      {"inf", "2 3\n1 2 3 4 5 inf\n", "Disallowed non-finite number in matrix file"},
      {"overflow", "2 3\n1 2 3 4 5 1e39\n", "Disallowed non-finite number in matrix file"},
      {"above_1e30", "2 3\n1 2 3 4 5 3e38\n", "Disallowed number above 1e30 in matrix file"},
      {"minus_inf", "2 3\n-infinity 2 3 4 5 6\n", "Disallowed negative number in matrix file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp(std::string("plain_") + c.name + ".txt", c.content);
    EXPECT_KV_ERROR(matrix_read(path, 2, 3), exact(std::string(c.message) + ": " + path));
  }
  std::string missing = temp_dir() + "/no_such_matrix.txt";
  EXPECT_KV_ERROR(matrix_read(missing, 2, 3), exact("Error opening matrix file: " + missing));
}

// The entry count is formed in 64 bits: a product beyond any memory is an allocation failure,
// not a wrapped 32-bit count that would happen to fit.
TEST_F(CarrierTest, HugeMatrixIsAnAllocationFailure) {
  std::string path = write_temp("huge.txt", "2147483647 2147483647\n");
  EXPECT_KV_ERROR(matrix_read(path, INT32_MAX, INT32_MAX),
                  exact("Error allocating matrix. Not enough memory?"));
}

// ---------------------------------------------------------------- CSV format

TEST_F(CarrierTest, CsvFixtureAnyOrderLaterLineWins) {
  expect_matrix(
      matrix_read_csv(fixture("carrier_2x3.csv"), g1, g2, false, nullptr, terminal_messages()),
      kExpected2x3);
}

// Every spelling of the same entry a,b -> 0.5.
TEST_F(CarrierTest, CsvFieldSpellings) {
  graph a = make_graph({"a"});
  graph b = make_graph({"b"});
  const char* lines[] = {
      "a,b,0.5\n",
      "a\tb\t0.5\r\n",
      "\"a\",\"b\",\"0.5\"\n",
      "\"a\",\"b\",\"0.5\"\r\n",
      "  a  b  0.5",                  // blanks, no final line feed
      ",,a,,\"b\"\t, \r 5e-1\r\n",    // separator runs; a carriage return before the value
      "a,b,0.5 whatever, follows\n",  // the rest of the line is ignored
      "a,b,0.5,0.9\n",
      "a\tb\t0.5\t0,9\n",
      "a,b,+.5\n",
      "a,b,0x1p-1\n",  // strtof reads hexadecimal floats
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::string path = write_temp("spelling.csv", line);
    std::vector<float> m = matrix_read_csv(path, a, b, false, nullptr, terminal_messages());
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], 0.5f);
  }
}

// Plain decimals of up to 7 digits take a shortcut of their own; every one must still give the
// float strtof gives, in both readers.
TEST_F(CarrierTest, ShortDecimalsReadExactlyAsStrtof) {
  std::vector<std::string> names;
  for (int k = 0; k < 2000; ++k) (names.emplace_back("t") += std::to_string(k));
  graph one = make_graph({"s"});
  graph many = make_graph(names);
  std::mt19937 rng(12);
  std::vector<std::string> values;
  std::string csv, plain = "1 2000\n";
  for (int k = 0; k < 2000; ++k) {
    std::string digits = std::to_string(rng() % 10000000);  // 1 to 7 digits
    const std::size_t point = rng() % (digits.size() + 1);
    if (point < digits.size())
      digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(point), '.');
    values.push_back(digits);
    ((((csv += "s,") += names[k]) += ',') += digits) += '\n';
    (plain += digits) += '\n';
  }
  std::vector<float> want;
  for (const std::string& v : values) want.push_back(std::strtof(v.c_str(), nullptr));
  expect_matrix(
      matrix_read_csv(write_temp("short.csv", csv), one, many, false, nullptr, terminal_messages()),
      want);
  expect_matrix(matrix_read(write_temp("short.txt", plain), 1, 2000), want);
}

TEST_F(CarrierTest, CsvLongLinesAreReadWholeAndCountedOnce) {
  std::string long_name(5000, 'n');
  graph a = make_graph({"a", long_name});
  graph b = make_graph({"b"});
  std::string text = long_name + ",b,0.25," + std::string(3000, 'x') + "\n" + "a,b,0.75\n";
  std::string path = write_temp("long.csv", text);
  expect_matrix(matrix_read_csv(path, a, b, false, nullptr, terminal_messages()), {0.75f, 0.25f});
  // A bad second line after a long first one is reported as line 2.
  std::string bad = write_temp("long_bad.csv", long_name + ",b,0.25\n" + "a,b,-1\n");
  EXPECT_KV_ERROR(matrix_read_csv(bad, a, b, false, nullptr, terminal_messages()),
                  exact("Disallowed negative number in matrix file (line = 2): " + bad));
}

TEST_F(CarrierTest, CsvRefusals) {
  const std::string good = "s0,t0,1\ns0,t1,1\n";  // lines 1 and 2 of every case
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // followed by ": " and the path
  } cases[] = {
      {"two_names", good + "s0,t2\n", "Unknown vertex name in matrix file (line = 3)"},
      {"one_name", "s0\n", "Unknown vertex name in matrix file (line = 1)"},
      {"trailing_comma", good + "s0,t2,\n", "Error in matrix file (line = 3)"},
      {"trailing_comma_crlf", "s0,t2,\r\n", "Error in matrix file (line = 1)"},
      {"empty_line", good + "\n", "Unknown vertex name in matrix file (line = 3)"},
      {"crlf_line", "\r\n", "Unknown vertex name in matrix file (line = 1)"},
      {"header", "source,target,score\n" + good, "Unknown vertex name in matrix file (line = 1)"},
      {"unknown_source", good + "s9,t2,1\n", "Unknown vertex name in matrix file (line = 3)"},
      {"unknown_target", good + "s0,t9,1\n", "Unknown vertex name in matrix file (line = 3)"},
      {"swapped_networks", "t0,s0,1\n",
       "Unknown vertex name in matrix file (line = 1): @\n"
       "Its first column names target proteins and its second source proteins: swap them."},
      {"taxon_prefix", good + "4932.s1,t0,1\n",
       "Unknown vertex name in matrix file (line = 3): @\n"
       "The file's names start with \"4932.\", which the networks' names lack."},
      {"case", "S0,t0,1\n", "Unknown vertex name in matrix file (line = 1)"},
      {"word_value", good + "s0,t2,abc\n",
       "Error in matrix file (line = 3, field 3 \"abc\" is not a number)"},
      {"dot_value", "s0,t2,.\n", "Error in matrix file (line = 1, field 3 \".\" is not a number)"},
      {"number_prefix", "s0,t2,0.5abc\n",
       "Error in matrix file (line = 1, field 3 \"0.5abc\" is not a number)"},
      {"decimal_comma", good + "s0\tt2\t0,75\n",
       "Error in matrix file (line = 3, field 3 \"0,75\" is not a number)"},
      {"decimal_comma_blanks", "s0 t2 0,75\n",
       "Error in matrix file (line = 1, field 3 \"0,75\" is not a number)"},
      {"above_1e30", good + "s0,t2,3e38\n",
       "Disallowed number above 1e30 in matrix file (line = 3)"},
      {"negative", good + "s0,t2,-0.5\n", "Disallowed negative number in matrix file (line = 3)"},
      {"nan", good + "s0,t2,nan\n", "Disallowed non-finite number in matrix file (line = 3)"},
      {"inf", "s0,t2,inf\n", "Disallowed non-finite number in matrix file (line = 1)"},
      {"huge", "s0,t2,1e40\n", "Disallowed non-finite number in matrix file (line = 1)"},
      {"all_but_one", "s1,t2,1\ns1,t1,1\ns1,t0,1\ns0,t2,1\ns0,t0,1\n",
       "Need 6 = 2*3 elements in matrix file: @\nIt gives 5 of them; with -z, the pairs it does "
       "not list count 0."},
      {"empty_file", "",
       "Need 6 = 2*3 elements in matrix file: @\nIt gives 0 of them; with -z, the pairs it does "
       "not list count 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp(std::string("csv_") + c.name + ".csv", c.content);
    // A message with a second line names the path where '@' stands, the others at the end.
    std::string message = c.message;
    const std::size_t at = message.find('@');
    if (at == std::string::npos) {
      message += ": " + path;
    } else {
      message.replace(at, 1, path);
    }
    EXPECT_KV_ERROR(matrix_read_csv(path, g1, g2, false, nullptr, terminal_messages()),
                    exact(message));
  }
  std::string missing = temp_dir() + "/no_such_matrix.csv";
  EXPECT_KV_ERROR(matrix_read_csv(missing, g1, g2, false, nullptr, terminal_messages()),
                  exact("Error opening matrix file: " + missing));
}

// A truncated compressed file is a read error, not a short (or, when sparse, silently partial)
// matrix.
TEST_F(CarrierTest, TruncatedCompressedFileIsAReadError) {
  std::string lines;
  for (int k = 0; k < 20000; ++k) lines += "s0,t0," + std::to_string(k) + "\ns1,t2,0.5\n";
  std::string csv = write_temp_gz("truncated.csv.gz", lines);
  fs::resize_file(csv, fs::file_size(csv) / 2);
  EXPECT_KV_ERROR(matrix_read_csv(csv, g1, g2, true, nullptr, terminal_messages()),
                  exact("Error reading matrix file: " + csv));
  // White space in a pseudo-random mix so that half of the compressed file is well inside it.
  std::string plain = "2 3\n";
  uint32_t state = 12345;
  for (int k = 0; k < 200000; ++k) {
    state = state * 1103515245u + 12345u;
    plain += " \t\n"[(state >> 16) % 3];
  }
  plain += "0.5 0 1.25 2 0.3 7\n";
  std::string mat = write_temp_gz("truncated.txt.gz", plain);
  expect_matrix(matrix_read(mat, 2, 3), kExpected2x3);
  fs::resize_file(mat, fs::file_size(mat) / 2);
  EXPECT_KV_ERROR(matrix_read(mat, 2, 3), exact("Error reading matrix file: " + mat));
}

// ---------------------------------------------------------------- sparse CSV

// Every pair's similarity through the one lookup scoring uses, by vertex number.
std::vector<float> similarities(const carrier& c, int32_t n1, int32_t n2) {
  std::vector<float> all;
  for (int32_t i = 0; i < n1; ++i) {
    for (int32_t t = 0; t < n2; ++t) all.push_back(carrier_similarity(c, i, t));
  }
  return all;
}

TEST_F(CarrierTest, SparseMissingPairsAreZero) {
  std::string path = write_temp("sparse.csv", "s1,t2,7\ns0,t0,0.5\ns0,t0,0.25\n");
  expect_matrix(matrix_read_csv(path, g1, g2, true, nullptr, terminal_messages()),
                {0.25f, 0, 0, 0, 0, 7.0f});
  std::string empty = write_temp("sparse_empty.csv", "");
  expect_matrix(matrix_read_csv(empty, g1, g2, true, nullptr, terminal_messages()),
                std::vector<float>(6, 0.0f));
  std::unique_ptr<carrier> c =
      carrier_create(g1, g2, measure_kind::ec, 0.5f, path.c_str(), true, terminal_messages());
  EXPECT_TRUE(c->sparse);
  EXPECT_TRUE(c->node_matrix.empty());  // only the listed pairs are stored
  EXPECT_EQ(c->scores.used, 2u);
  expect_matrix(similarities(*c, 2, 3), {0.25f, 0, 0, 0, 0, 7.0f});
  std::unique_ptr<carrier> none =
      carrier_create(g1, g2, measure_kind::ec, 0.5f, empty.c_str(), true, terminal_messages());
  expect_matrix(similarities(*none, 2, 3), std::vector<float>(6, 0.0f));
  // A dense file read through the same lookup.
  std::unique_ptr<carrier> dense =
      carrier_create(g1, g2, measure_kind::ec, 0.5f, fixture("carrier_2x3.csv").c_str(), false,
                     terminal_messages());
  EXPECT_FALSE(dense->sparse);
  expect_matrix(similarities(*dense, 2, 3), kExpected2x3);
}

TEST_F(CarrierTest, SparseStillRefusesBadLines) {
  struct Case {
    const char* name;
    const char* content;
    const char* message;
  } cases[] = {
      {"value", "s0,t0,abc\n", "Error in matrix file (line = 1, field 3 \"abc\" is not a number)"},
      // skipped lines count in the line numbers
      {"negative", "s0,t0,1\n\nx,t0,1\ns1,t1,1\ns1,t0,-2\n",
       "Disallowed negative number in matrix file (line = 5)"},
      {"nan", "s0,t0,nan\n", "Disallowed non-finite number in matrix file (line = 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp(std::string("sparse_") + c.name + ".csv", c.content);
    EXPECT_KV_ERROR(matrix_read_csv(path, g1, g2, true, nullptr, terminal_messages()),
                    exact(std::string(c.message) + ": " + path));
    EXPECT_KV_ERROR(sparse_read_csv(path, g1, g2, nullptr, terminal_messages()),
                    exact(std::string(c.message) + ": " + path));
  }
}

// Sparse lists name proteins the networks lack: those lines, and blank ones, are skipped; the
// named ones are counted in one message at the end.
TEST_F(CarrierTest, SparseSkipsLinesNamingNoVertex) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<float> matrix;
    int skipped;
  } cases[] = {
      {"unknown_source", "s9,t2,1\ns0,t1,0.5\n", {0, 0.5f, 0, 0, 0, 0}, 1},
      {"unknown_target", "s0,t9,1\ns1,t0,2\n", {0, 0, 0, 2, 0, 0}, 1},
      {"swapped_networks", "t0,s0,1\ns0,t0,3\n", {3, 0, 0, 0, 0, 0}, 1},
      {"header", "source,target,score\ns1,t2,1\n", {0, 0, 0, 0, 0, 1}, 1},
      {"blank_lines", "\ns0,t0,1\n \t\r\n\n\ns1,t1,2\n\n", {1, 0, 0, 0, 2, 0}, 0},
      {"last_line_blank_no_feed", "s0,t2,1\n  ", {0, 0, 1, 0, 0, 0}, 0},
      {"mixed", "A,B,1\ns0,t0,1\n\nC,t1,0.5\ns1,D,abc\ns1,t1,0.25\n", {1, 0, 0, 0, 0.25f, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp(std::string("skip_") + c.name + ".csv", c.content);
    const std::string message = c.skipped == 0
                                    ? ""
                                    : "Skipped " + std::to_string(c.skipped) +
                                          (c.skipped == 1 ? " line of " : " lines of ") + path +
                                          (c.skipped == 1 ? " that names" : " that name") +
                                          " no vertex of the networks.\n";
    // Every listed value here is positive: the pairs and the rows they cover show in the matrix.
    int pairs = 0, covered = 0;
    for (int row = 0; row < 2; ++row) {
      const int in_row = static_cast<int>(
          std::count_if(c.matrix.begin() + 3 * row, c.matrix.begin() + 3 * row + 3,
                        [](float v) { return v > 0.0f; }));
      pairs += in_row;
      covered += in_row > 0;
    }
    ::testing::internal::CaptureStderr();
    std::unique_ptr<carrier> ctx =
        carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), true, terminal_messages());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              message + std::to_string(pairs) + (pairs == 1 ? " pair covers " : " pairs cover ") +
                  std::to_string(covered) + " of 2 source proteins\n");
    expect_matrix(similarities(*ctx, 2, 3), c.matrix);
    ::testing::internal::CaptureStderr();
    expect_matrix(matrix_read_csv(path, g1, g2, true, nullptr, terminal_messages()), c.matrix);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
  }
}

// Random lists with repeated pairs (the last line wins), unknown names and blank lines: the table
// answers every pair exactly as the dense matrix read by the same rules.
TEST(CarrierSparse, LookupsEqualTheDenseMatrixForEveryPair) {
  std::mt19937 rng(31);
  for (int round = 0; round < 20; ++round) {
    const int32_t n1 = 1 + static_cast<int32_t>(rng() % 40);
    const int32_t n2 = n1 + static_cast<int32_t>(rng() % 60);
    std::vector<std::string> a, b;
    for (int32_t i = 0; i < std::max(n1, n2); ++i) {
      std::string number = std::to_string(i);
      if (i < n1) a.push_back(std::string(1, 'a') += number);
      b.push_back(std::string(1, 'b') += number);
    }
    graph g1 = make_graph(a), g2 = make_graph(b);
    std::string text;
    std::vector<float> want(static_cast<std::size_t>(n1) * n2, 0.0f);
    // Some rows get every pair (long rows), most a few.
    const int lines = static_cast<int>(rng() % 3000);
    for (int k = 0; k < lines; ++k) {
      const uint32_t kind = rng() % 20;
      if (kind == 0) {
        text += "\n";
        continue;
      }
      const int32_t i = static_cast<int32_t>(rng() % (kind == 1 ? n1 + 5 : n1));
      const int32_t t = static_cast<int32_t>(rng() % (round % 4 == 0 ? n2 : std::min(n2, 12)));
      const float value = static_cast<float>(rng() % 1000) / 8.0f;
      text.append(i < n1 ? a[i] : std::string("missing")).append("\t").append(b[t]);
      text.append("\t").append(std::to_string(value)).append("\n");
      if (i < n1) want[static_cast<std::size_t>(i) * n2 + t] = value;
    }
    std::string path = write_temp("random_sparse.csv", text);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<carrier> c =
        carrier_create(g1, g2, measure_kind::ec, 0.5f, path.c_str(), true, terminal_messages());
    std::vector<float> dense = matrix_read_csv(path, g1, g2, true, nullptr, terminal_messages());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(c->sparse);
    const std::vector<float> got = similarities(*c, n1, n2);
    for (std::size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(got[k], want[k]) << "round " << round << " entry " << k;
      ASSERT_EQ(dense[k], want[k]) << "round " << round << " entry " << k;
    }
  }
}

// ---------------------------------------------------------------- BLAST tabular

// Hits in the columns of outfmt 6: qseqid sseqid pident length mismatch gapopen qstart qend
// sstart send evalue bitscore. s0-t0 has two HSPs (the better one counts), x9 is no vertex but
// holds the file's largest bit score: the similarities are divided by the largest among pairs
// of the two networks (s1-t1's 400), not by it.
const char* const kBlastHits =
    "s0\tt0\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t200\n"
    "s0\tt0\t50.00\t30\t15\t1\t130\t160\t5\t35\t0.001\t40.5\n"
    "s0\tt2\t45.00\t100\t55\t2\t1\t100\t1\t100\t2e-20\t80.0\n"
    "x9\tt1\t100.00\t400\t0\t0\t1\t400\t1\t400\t0.0\t800\n"
    "s1\tt1\t70.00\t200\t60\t0\t1\t200\t1\t200\t0.0\t400\n";

// outfmt 7: the same hits with the comment lines BLAST writes around them.
std::string blast_outfmt7() {
  return "# BLASTP 2.14.0+\n# Query: s0\n# Database: targets\n"
         "# Fields: query acc.ver, subject acc.ver, % identity, alignment length, mismatches, gap "
         "opens, q. start, q. end, s. start, s. end, evalue, bit score\n# 3 hits found\n" +
         std::string(kBlastHits).insert(std::string(kBlastHits).find("s1\t"), "# Query: s1\n") +
         "# BLAST processed 2 queries\n";
}

// The hits with columns added after the standard twelve ("-outfmt '6 std qlen slen'").
std::string with_columns(const std::string& hits, const std::string& extra) {
  std::string out;
  for (std::size_t at = 0, end; (end = hits.find('\n', at)) != std::string::npos; at = end + 1)
    out += hits.substr(at, end - at) + extra + "\n";
  return out;
}

// The hits in other columns, as "-outfmt '7 ...'" writes them: a "# Fields:" line naming the
// columns (in outfmt 7's words, or legacy -m 9's), then each hit's fields in that order, picked
// by their number among the twelve default columns.
std::string blast_in_columns(const std::string& fields, const std::vector<int>& picked) {
  std::string out = "# BLASTP 2.14.0+\n# Query: s0\n# Database: targets\n# Fields: " + fields +
                    "\n# 5 hits found\n";
  const std::string hits = kBlastHits;
  for (std::size_t at = 0, end; (end = hits.find('\n', at)) != std::string::npos; at = end + 1) {
    std::vector<std::string> column;
    std::stringstream line(hits.substr(at, end - at));
    for (std::string field; std::getline(line, field, '\t');) column.push_back(field);
    for (std::size_t k = 0; k < picked.size(); ++k)
      out += (k > 0 ? "\t" : "") + column.at(static_cast<std::size_t>(picked[k]));
    out += "\n";
  }
  return out;
}

TEST_F(CarrierTest, BlastTabularBestHitOverLargest) {
  const std::vector<float> want = {200.0f / 400.0f, 0, 80.0f / 400.0f, 0, 400.0f / 400.0f, 0};
  struct Case {
    std::string name;
    std::string content;
    bool sparse;
  } cases[] = {
      {"hits.m8", kBlastHits, false},      {"hits.csv", kBlastHits, false},
      {"hits.tsv", kBlastHits, true},      {"hits7.txt", blast_outfmt7(), false},
      {"hits7.out", blast_outfmt7(), true},
      {"hits_qlen_slen.m8", with_columns(kBlastHits, "\t130\t125"), false},
      {"hits7_short.txt",
       blast_in_columns("query acc.ver, subject acc.ver, evalue, bit score", {0, 1, 10, 11}),
       true},
      {"hits7_reversed.txt",
       blast_in_columns("bit score, evalue, % identity, subject acc.ver, query acc.ver",
                        {11, 10, 2, 1, 0}),
       false},
      {"hits9_legacy.txt",
       blast_in_columns("Query id, Subject id, % identity, alignment length, mismatches, gap "
                        "openings, q. start, q. end, s. start, s. end, e-value, bit score",
                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.content);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<carrier> ctx =
        carrier_create(g1, g2, measure_kind::ec, 0.5f, path.c_str(), c.sparse, terminal_messages());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              path + ": BLAST tabular, 5 hits, 3 pairs; similarity = best bit score / 400.0\n" +
                  "3 pairs cover 2 of 2 source proteins\n");
    EXPECT_EQ(ctx->summary.kind, similarity_kind::blast);
    EXPECT_TRUE(ctx->sparse);  // pairs without a hit are 0
    expect_matrix(similarities(*ctx, 2, 3), want);
    EXPECT_EQ(similarity_record_text(ctx->summary),
              "similarity scale: bit scores divided by 400.0 (the largest among pairs of the two "
              "networks)\n");
  }
}

TEST_F(CarrierTest, BlastTabularRefusals) {
  const std::string good = "s0\tt0\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t200\n";
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"short_line", good + "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\n",
       "Error in matrix file (line = 2, 11 fields where the first hit has 12)"},
      {"long_line", good + "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t200\tx\n",
       "Error in matrix file (line = 2, 13 fields where the first hit has 12)"},
      {"extra_columns_then_short",
       "s0\tt0\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t200\t300\n" + good,
       "Error in matrix file (line = 2, 12 fields where the first hit has 13)"},
      {"bits_word", "# BLASTN 2.14.0+\n" + good.substr(0, good.size() - 4) + "2e2x\n",
       "Error in matrix file (line = 2, field 12 \"2e2x\" is not a number)"},
      {"bits_negative", good + "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t-3\n",
       "Disallowed negative number in matrix file (line = 2)"},
      {"bits_huge", good + "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t3e38\n",
       "Disallowed number above 1e30 in matrix file (line = 2)"},
      // The first hit decides nothing about the bit scores: they are read and refused.
      {"bits_nan_first", "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\tnan\n" + good,
       "Error in matrix file (line = 1, field 12 \"nan\" is not a finite number)"},
      {"bits_inf_first", "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\tinf\n",
       "Error in matrix file (line = 1, field 12 \"inf\" is not a finite number)"},
      {"bits_minus_inf", good + "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t-inf\n",
       "Error in matrix file (line = 2, field 12 \"-inf\" is not a finite number)"},
      {"bits_beyond_float", "s0\tt1\t98.50\t120\t2\t0\t1\t120\t1\t120\t1e-50\t1e300\n",
       "Disallowed number above 1e30 in matrix file (line = 1)"},
      {"bits_nan_fields",
       "# Fields: query acc.ver, subject acc.ver, evalue, bit score\ns0\tt1\t1e-50\tNaN\n",
       "Error in matrix file (line = 2, field 4 \"NaN\" is not a finite number)"},
      {"fields_without_bits",
       "# BLASTP 2.14.0+\n# Fields: query acc.ver, subject acc.ver, evalue\ns0\tt1\t1e-50\n",
       "Error in matrix file (line = 2, the \"# Fields:\" line names no bit score column)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp(std::string("blast_") + c.name + ".m8", c.content);
    EXPECT_KV_ERROR(
        carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), false, terminal_messages()),
        exact(c.message + ": " + path));
  }
}

// BLAST output in other columns than the default twelve, without a "# Fields:" line to say
// which, has no similarity in column 3: a column of E-values (many written as "3e-45", or all
// below 1e-3) stops the run, naming it and the bit scores beside it.
TEST_F(CarrierTest, EValueColumnsAreRefused) {
  const std::string tail = " looks like E-values (\"1e-50\" on line 1)";
  const std::string remedy =
      "; a list of pairs takes its similarities from column 3: give bit scores, or use -outfmt 6 "
      "with the default columns.";
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // after the path; empty: read as a list of pairs
  } cases[] = {
      // -outfmt "6 qseqid sseqid evalue bitscore"
      {"evalue_bitscore.m8", "s0\tt0\t1e-50\t200\ns0\tt0\t0.001\t40.5\ns0\tt2\t2e-20\t80.0\n",
       ": column 3" + tail + " and column 4 like bit scores" + remedy},
      {"evalues.tsv", "s0\tt0\t1e-50\ns0\tt2\t2e-20\ns1\tt1\t0.0\ns1\tt2\t0.5\n",
       ": column 3" + tail + remedy},
      {"below_1e-3.csv", "s0,t0,0.0005\ns1,t1,0.0002\ns1,t2,0\n",
       ": column 3 looks like E-values (\"0.0005\" on line 1)" + remedy},
      // -outfmt "6 qseqid sseqid pident length mismatch gapopen qstart qend sstart send
      // bitscore evalue": twelve columns, the last two the other way round
      {"bits_then_evalue.m8",
       "s0\tt0\t98.50\t120\t2\t0\t1\t120\t1\t120\t200\t1e-50\n"
       "s0\tt2\t45.00\t100\t55\t2\t1\t100\t1\t100\t80.0\t2e-20\n",
       ": column 12" + tail + " and column 11 like bit scores" + remedy},
      // Similarities a few of which are small, or written with an exponent: a list of pairs.
      {"few_small.tsv", "s0\tt0\t0.5\ns0\tt1\t2e-4\ns0\tt2\t0.7\ns1\tt0\t0.9\ns1\tt1\t0.8\n", ""},
      {"zeros.csv", "s0,t0,0\ns0,t1,0\ns0,t2,0.0\ns1,t0,1e-5\ns1,t1,0.5\ns1,t2,1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.content);
    if (c.message.empty()) {
      ::testing::internal::CaptureStderr();
      std::unique_ptr<carrier> ctx =
          carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), true, terminal_messages());
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(ctx->summary.kind, similarity_kind::pairs);
      continue;
    }
    for (bool sparse : {true, false}) {
      EXPECT_KV_ERROR(
          carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), sparse, terminal_messages()),
          exact(path + c.message));
    }
  }
}

// A file whose lines fit the networks far better with their two names swapped (BLAST run with the
// target's proteins as the query) stops the run, BLAST output included.
TEST(CarrierSwapped, ManyMoreLinesFitSwappedThanAsGiven) {
  // c is a protein of both networks: its line fits either way.
  const graph g1 = make_graph({"a0", "a1", "a2", "c"});
  const graph g2 = make_graph({"b0", "b1", "b2", "b3", "c"});
  const std::string tail = "\t50.0\t100\t50\t0\t1\t100\t1\t100\t1e-10\t90\n";
  const std::string swapped_pairs[] = {"b0 a0", "b1 a0", "b2 a1", "b3 a2", "b0 a1", "c c"};
  std::string list, blast;
  for (const std::string& pair : swapped_pairs) {
    list += pair + " 0.5\n";
    blast += pair.substr(0, pair.find(' ')) + "\t" + pair.substr(pair.find(' ') + 1) + tail;
  }
  const std::string first =
      " fits the networks with its two name columns swapped: 5 lines name a target and then a "
      "source protein, 1 line a source and then a target protein.\nIts first column names "
      "target proteins and its second source proteins: swap them";
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // after the path
  } cases[] = {
      {"swapped.tsv", list, first + "."},
      {"swapped.m8", blast, first + ", or run BLAST with the source proteins as the query."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.content);
    EXPECT_KV_ERROR(
        carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), true, terminal_messages()),
        exact(path + c.message));
  }
  // Four swapped lines beside one that fits as given are not yet many more: they are skipped,
  // as any other.
  const std::string path =
      write_temp("few_swapped.tsv", "b0 a0 1\nb1 a1 1\nc c 1\nb2 a2 1\nb3 a0 1\n");
  ::testing::internal::CaptureStderr();
  std::unique_ptr<carrier> ctx =
      carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), true, terminal_messages());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Skipped 4 lines of " + path + " that name no vertex of the networks.\n" +
                "1 pair covers 1 of 4 source proteins\n");
}

// Ids of the form db|id|name (UniProt's sp|P38903|2A5D_YEAST and tr|...|..., NCBI's
// gi|6319594|ref|NP_000001.1|) are matched by the field that names the networks' proteins, and
// standard error and the run record say which.
TEST(CarrierIds, FieldsOfDatabaseIdsNameTheProteins) {
  // Source proteins by UniProt accession, target proteins by entry name.
  const graph g1 = make_graph({"P38903", "Q12345"});
  const graph g2 = make_graph({"2A5D_HUMAN", "ABC_HUMAN", "XYZ_HUMAN"});
  const std::string tail = "\t50.0\t100\t50\t0\t1\t100\t1\t100\t1e-10\t";
  struct Case {
    const char* name;
    std::string content;
    std::string ids;  // what standard error and the record say of them
    std::vector<float> matrix;
  } cases[] = {
      {"uniprot.m8",
       "sp|P38903|2A5D_YEAST\tsp|Q14738|2A5D_HUMAN" + tail + "90\n" +
           "sp|Q12345|ABC_YEAST\tsp|P55555|XYZ_HUMAN" + tail + "45\n" +
           "sp|Q99999|NOT_YEAST\tsp|P55555|XYZ_HUMAN" + tail + "900\n",
       "the source column by field 2 of its ids (\"P38903\" of \"sp|P38903|2A5D_YEAST\"); the "
       "target column by field 3 of its ids (\"2A5D_HUMAN\" of \"sp|Q14738|2A5D_HUMAN\")",
       {1.0f, 0, 0, 0, 0, 0.5f}},
      {"trembl.tsv", "tr|Q12345|Q12345_YEAST\tABC_HUMAN\t0.5\nP38903\tXYZ_HUMAN\t0.25\n",
       "the source column by field 2 of its ids (\"Q12345\" of \"tr|Q12345|Q12345_YEAST\")",
       {0, 0, 0.25f, 0, 0.5f, 0}},
      {"ncbi.csv", "gi|6319594|ref|P38903|,ABC_HUMAN,0.75\n",
       "the source column by field 4 of its ids (\"P38903\" of \"gi|6319594|ref|P38903|\")",
       {0, 0.75f, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.content);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<carrier> ctx =
        carrier_create(g1, g2, measure_kind::ec, 1.0f, path.c_str(), true, terminal_messages());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path + ": matched " + c.ids + "\n"), std::string::npos) << err;
    EXPECT_NE(similarity_record_text(ctx->summary).find("similarity ids: " + c.ids + "\n"),
              std::string::npos)
        << similarity_record_text(ctx->summary);
    expect_matrix(similarities(*ctx, 2, 3), c.matrix);
  }
}

// ---------------------------------------------------------------- what standard error says

// A list repeating pairs says how many; one covering few source proteins warns.
TEST(CarrierReport, RepeatedPairsAndCoverage) {
  std::vector<std::string> many;
  for (int k = 0; k < 20; ++k) (many.emplace_back("s") += std::to_string(k));
  const graph g1 = make_graph(many), g2 = make_graph({"t0", "t1"});
  struct Case {
    const char* name;
    std::string content;
    bool sparse;
    std::string err;  // after the path where a line starts with it
  } cases[] = {
      {"repeated.csv", "s0,t0,0.5\ns0,t0,0.25\ns0,t1,1\ns0,t1,0\ns0,t0,0\n", true,
       "@: 3 lines repeat a pair given before; each pair keeps its last value.\n"
       "2 pairs cover 1 of 20 source proteins\n"
       "Warning: @ has pairs for fewer than 10 % of the source proteins.\n"},
      {"two_rows.tsv", "s0\tt0\t0.5\ns1\tt0\t1\n", true, "2 pairs cover 2 of 20 source proteins\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.content);
    std::string want = c.err;
    for (std::size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, path);
    ::testing::internal::CaptureStderr();
    carrier_create(g1, g2, measure_kind::ec, 0.5f, path.c_str(), c.sparse, terminal_messages());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), want);
  }
}

// A list of which no line names a vertex of both networks stops the run, showing the names of
// both sides and what tells them apart.
TEST(CarrierReport, NoMatchIsRefusedWithAHint) {
  const graph s = make_graph({"YAL001C", "YAL002W"}), t = make_graph({"P1", "P2", "P3"});
  const graph taxon = make_graph({"4932.YAL001C", "4932.YAL002W"});
  const std::string blast_tail = "\t50.0\t100\t50\t0\t1\t100\t1\t100\t1e-10\t90\n";
  struct Case {
    const char* name;
    const graph* source;
    std::string content;
    const char* file_names[2];  // the names of the file's first line
    const char* network_names[2];
    std::string hint;  // the second line, if any
  } cases[] = {
      {"taxon.tsv", &s, "4932.YAL001C\tP1\t0.5\n", {"4932.YAL001C", "P1"}, {"YAL001C", "P1"},
       "The file's names start with \"4932.\", which the networks' names lack."},
      {"uniprot.m8", &s, "YAL003W\tsp|Q9|ABC_HUMAN" + blast_tail, {"YAL003W", "sp|Q9|ABC_HUMAN"},
       {"YAL001C", "P1"}, ""},
      {"bare.csv", &taxon, "q,r,1\nYAL002W,P3,1\n", {"q", "r"}, {"4932.YAL001C", "P1"},
       "The networks' names start with \"4932.\", which the file's names lack."},
      {"swapped.csv", &s, "P3 YAL001C 1\n", {"P3", "YAL001C"}, {"YAL001C", "P1"},
       "Its first column names target proteins and its second source proteins: swap them."},
      {"other.csv", &s, "a b 1\n\nc d 1\n", {"a", "b"}, {"YAL001C", "P1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.content);
    std::string want = "No line of " + path + " names a vertex of both networks: it names \"" +
                       c.file_names[0] + "\" and \"" + c.file_names[1] +
                       "\", the source network has \"" + c.network_names[0] +
                       "\", the target network \"" + c.network_names[1] + "\".";
    if (!c.hint.empty()) want += "\n" + c.hint;
    EXPECT_KV_ERROR(carrier_create(*c.source, t, measure_kind::ec, 1.0f, path.c_str(), true,
                                   terminal_messages()),
                    exact(want));
  }
}

// The bundled yeast -> human sequence scores: tab-separated, only the scored pairs.
TEST(CarrierExample, YeastHumanSparseScores) {
  ::testing::internal::CaptureStdout();
  std::unique_ptr<graph> yeast =
      graph_read(std::string(KOVRA_EXAMPLES) + "/yeast.gw", terminal_messages());
  std::unique_ptr<graph> human =
      graph_read(std::string(KOVRA_EXAMPLES) + "/human.gw", terminal_messages());
  ::testing::internal::GetCapturedStdout();
  std::string path = std::string(KOVRA_EXAMPLES) + "/yeast_human_similarity.csv";
  ::testing::internal::CaptureStderr();
  std::unique_ptr<carrier> c = carrier_create(*yeast, *human, measure_kind::ec, 0.5f, path.c_str(),
                                              true, terminal_messages());
  // Every line names two vertices, so nothing is skipped.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "38,264 pairs cover 1,926 of 2,390 source proteins\n");
  ASSERT_TRUE(c->sparse);
  auto entry = [&](const char* s, const char* t) {
    int32_t i = graph_find_vertex_number(*yeast, s);
    int32_t j = graph_find_vertex_number(*human, t);
    EXPECT_GE(i, 0) << s;
    EXPECT_GE(j, 0) << t;
    if (i < 0 || j < 0) return -1.0f;
    return carrier_similarity(*c, i, j);
  };
  EXPECT_FLOAT_EQ(entry("RPS9A", "RPS9"), 0.986f);  // first line
  EXPECT_FLOAT_EQ(entry("RPS9A", "IMP3"), 0.841f);
  EXPECT_FLOAT_EQ(entry("YOR304C-A", "NIN"), 0.489f);
  EXPECT_FLOAT_EQ(entry("PAP1", "PAPOLA"), 0.991f);
  EXPECT_FLOAT_EQ(entry("TRS33", "TRAPPC5"), 0.716f);  // last line
  EXPECT_FLOAT_EQ(entry("RPS9A", "PAPOLA"), 0.0f);     // not listed
  EXPECT_EQ(c->scores.used, 38264u);  // the file's line count; every pair in it is distinct
  // The dense matrix read by the same rules holds the same value for every pair.
  const std::vector<float> dense =
      matrix_read_csv(path, *yeast, *human, true, nullptr, terminal_messages());
  const int32_t n2 = human->vertex_count;
  std::size_t differ = 0;
  for (int32_t i = 0; i < yeast->vertex_count; ++i) {
    for (int32_t t = 0; t < n2; ++t) {
      differ += carrier_similarity(*c, i, t) != dense[static_cast<std::size_t>(i) * n2 + t];
    }
  }
  EXPECT_EQ(differ, 0u);
  // Without the sparse option the same file is refused: most pairs are missing.
  EXPECT_KV_ERROR(matrix_read_csv(path, *yeast, *human, false, nullptr, terminal_messages()),
                  "^Need 21846990 = 2390\\*9141 elements in matrix file: .*\n$");
  // With its two name columns swapped (as when BLAST ran with the human proteins as the query)
  // only the pairs of names that both species have fit, and the file is refused.
  std::string swapped;
  std::istringstream lines(kvtest::read_file(path));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
    swapped += line.substr(tab + 1, second - tab - 1) + "\t" + line.substr(0, tab) +
               line.substr(second) + "\n";
  }
  const std::string swapped_path = write_temp("yeast_human_swapped.tsv", swapped);
  EXPECT_KV_ERROR(carrier_create(*yeast, *human, measure_kind::ec, 0.5f, swapped_path.c_str(), true,
                                 terminal_messages()),
                  exact(swapped_path +
                        " fits the networks with its two name columns swapped: 37,947 lines name a "
                        "target and then a source protein, 317 lines a source and then a target "
                        "protein.\nIts first column names target proteins and its second source "
                        "proteins: swap them."));
}

// The run reports the skipped lines once, with their exact count; without -z the first of them
// still ends the run as before.
TEST(CarrierRun, SkippedLinesAreReportedByTheRun) {
  const std::string yeast0 = std::string(KOVRA_EXAMPLES) + "/yeast0.gw";
  const std::string yeast25 = std::string(KOVRA_EXAMPLES) + "/yeast25.gw";
  kvtest::temp_dir dir;
  kvtest::write_file(dir.path / "sim.csv",
                     "RPL17A RPL17A 0.9\nRPB4 NOTAPROTEIN 0.5\n\nNOTAYEAST RPL17A 0.25\n"
                     "RPB4 RPB4 0.75\nX Y 1\n\r\n");
  kvtest::args_t args = {"-G", yeast0, "-H", yeast25, "-o", "out",     "-m", "EC",
                         "-p", "2",    "-n", "0",     "-d", "sim.csv", "-a", "0.5"};
  kvtest::run_result r = kvtest::run_in(dir.path, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unknown vertex name in matrix file (line = 2): sim.csv\n");
  args.push_back("-z");
  r = kvtest::run_in(dir.path, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::without_summary(r.err),
            "Skipped 3 lines of sim.csv that name no vertex of the networks.\n"
            "2 pairs cover 2 of 1,004 source proteins\n"
            "Warning: sim.csv has pairs for fewer than 10 % of the source proteins.\n");
}

}  // namespace

namespace {

// A sink that keeps every line it is given, the notes marked.
struct collected {
  std::vector<std::string> lines;
  message_sink sink() {
    return {[this](std::string_view l) { lines.emplace_back(l); },
            [this](std::string_view l) { lines.push_back("note: " + std::string(l)); }};
  }
};

}  // namespace

// Similarity triples held in memory give the scoring context the same triples give as a list of
// pairs read with -z: every similarity, the summary and the notes, with unknown names skipped and
// counted, a repeated pair keeping its last value and ids matched by their field.
TEST(CarrierTriples, EqualTheSameTriplesReadFromAFile) {
  const graph g1 = make_graph({"P1", "P2", "P3"});
  const graph g2 = make_graph({"Q1", "Q2", "Q3", "Q4"});
  const std::vector<similarity_triple> triples = {
      {"sp|P1|A_YEAST", "sp|Q2|B_HUMAN", 0.5f},   {"sp|P1|A_YEAST", "sp|Q3|C_HUMAN", 0.25f},
      {"sp|P9|Z_YEAST", "sp|Q1|D_HUMAN", 0.75f},  {"sp|P3|E_YEAST", "sp|Q4|F_HUMAN", 2.0f},
      {"sp|P1|A_YEAST", "sp|Q2|B_HUMAN", 0.125f}, {"sp|P2|G_YEAST", "nowhere", 1.0f}};
  std::string text;
  for (const similarity_triple& t : triples)
    text += t.source + "\t" + t.target + "\t" + std::to_string(t.value) + "\n";
  const std::string path = temp_dir() + "/triples.tsv";
  std::ofstream(path) << text;
  collected from_file, from_memory;
  const auto file =
      carrier_create(g1, g2, measure_kind::s3, 0.5f, path.c_str(), true, from_file.sink());
  const auto memory =
      carrier_from_triples(g1, g2, measure_kind::s3, 0.5f, triples, path, from_memory.sink());
  ASSERT_TRUE(memory->sparse);
  for (int32_t i = 0; i < g1.vertex_count; ++i) {
    for (int32_t t = 0; t < g2.vertex_count; ++t)
      EXPECT_EQ(carrier_similarity(*memory, i, t), carrier_similarity(*file, i, t))
          << i << " " << t;
  }
  EXPECT_EQ(carrier_similarity(*memory, 0, 1), 0.125f);
  EXPECT_EQ(memory->summary.pairs, 3);
  EXPECT_EQ(memory->summary.repeated, 1);
  EXPECT_EQ(memory->summary.covered, 2);
  EXPECT_EQ(memory->summary.source_field, 2);
  EXPECT_EQ(similarity_summary_text(memory->summary, g1.vertex_count),
            similarity_summary_text(file->summary, g1.vertex_count));
  EXPECT_EQ(similarity_record_text(memory->summary), similarity_record_text(file->summary));
  EXPECT_EQ(from_memory.lines, from_file.lines);
  EXPECT_EQ(from_memory.lines.front(),
            "note: Skipped 2 lines of " + path + " that name no vertex of the networks.");
  // The refusals name the triple as the file's line.
  const std::vector<similarity_triple> negative = {{"P1", "Q1", 0.5f}, {"P2", "Q2", -1.0f}};
  EXPECT_KV_ERROR(carrier_from_triples(g1, g2, measure_kind::ec, 1.0f, negative, "mem"),
                  ::testing::Eq("Disallowed negative number in matrix file (line = 2): mem\n"));
  std::vector<similarity_triple> swapped;
  for (const char* s : {"Q1", "Q2", "Q3", "Q4"})
    for (const char* t : {"P1", "P2", "P3"}) swapped.push_back({s, t, 0.5f});
  EXPECT_KV_ERROR(carrier_from_triples(g1, g2, measure_kind::ec, 1.0f, swapped, "mem"),
                  "^No line of mem names a vertex of both networks");
}
