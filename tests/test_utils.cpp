// Tests of the text utilities: the buffered reader on plain and gzip files (lines of any length,
// tokens, numbers, read errors), read_line and trimwhitespace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "reference.hpp"
#include "test_support.hpp"
#include "base/utils.hpp"
#include "io/network_files.hpp"
#include "io/text_reader.hpp"

using namespace kovra;

namespace {

using kvtest::read_file;
using kvtest::text_reader_token;
using kvtest::write_file;
using kvtest::write_gz;
using temp_folder = kvtest::temp_dir;

// Every raw line of a file, through text_reader_line.
std::vector<std::string> raw_lines(const std::string& path, bool* error = nullptr) {
  text_reader r;
  EXPECT_TRUE(text_reader_open(r, path)) << path;
  std::vector<std::string> lines;
  std::string_view line;
  while (text_reader_line(r, line)) lines.emplace_back(line);
  if (error != nullptr) *error = r.error;
  return lines;
}

// What read_line yields for each line of the file: the text, or "<none>".
std::vector<std::string> read_lines(const std::string& path) {
  text_reader r;
  EXPECT_TRUE(text_reader_open(r, path)) << path;
  std::vector<std::string> out;
  std::string line;
  for (int guard = 0; guard < 100; ++guard) {
    if (read_line(r, line)) {
      out.push_back(line);
    } else if (text_reader_at_end(r)) {
      break;
    } else {
      out.push_back("<none>");
    }
  }
  EXPECT_FALSE(read_line(r, line));  // stays at the end
  return out;
}

TEST(ReadLine, Cases) {
  temp_folder tmp;
  const std::string& dir = tmp;
  const std::string long_line(3000, 'q');
  write_file(dir + "/lines.txt", long_line + "\n  x  \n   \n\t\r\nlast\r\n\n" + long_line + "z");
  EXPECT_EQ(read_lines(dir + "/lines.txt"),
            (std::vector<std::string>{long_line, "  x", "<none>", "<none>", "last", "<none>",
                                      long_line + "z"}));
  write_file(dir + "/empty.txt", "");
  EXPECT_EQ(read_lines(dir + "/empty.txt"), std::vector<std::string>{});
  write_file(dir + "/blank_end.txt", "a\n   ");
  EXPECT_EQ(read_lines(dir + "/blank_end.txt"), (std::vector<std::string>{"a"}));
}

TEST(TrimWhitespace, Cases) {
  EXPECT_EQ(trimwhitespace("  x y \n"), "x y");
  EXPECT_EQ(trimwhitespace("x"), "x");
  EXPECT_EQ(trimwhitespace("\t\v\fx\r"), "x");
  EXPECT_EQ(trimwhitespace(""), "");
  std::string spaces = "   ";
  std::string_view trimmed = trimwhitespace(spaces);
  EXPECT_TRUE(trimmed.empty());
  EXPECT_EQ(trimmed.data(), spaces.data() + spaces.size());  // the end of the given text
  EXPECT_EQ(spaces, "   ");
  std::string text = " a b ";
  EXPECT_EQ(trimwhitespace(text).data(), text.data() + 1);  // a view into the text, not a copy
}

TEST(TextReader, LinesAcrossBlockBoundaries) {
  temp_folder tmp;
  const std::string& dir = tmp;
  // Lines far longer than a block and many short ones, so line ends straddle refills.
  std::string content;
  std::vector<std::string> expected;
  std::mt19937 rng(1);
  for (int i = 0; i < 3000; ++i) {
    std::size_t length = i % 500 == 0 ? (3u << 20) + i : rng() % 200;
    std::string line(length, static_cast<char>('a' + i % 26));
    line += i % 2 ? "\r\n" : "\n";
    content += line;
    expected.push_back(line);
  }
  content += "tail without line end";
  expected.push_back("tail without line end");
  write_file(dir + "/big.txt", content);
  write_gz(dir + "/big.txt.gz", content);
  bool error = true;
  EXPECT_EQ(raw_lines(dir + "/big.txt", &error), expected);
  EXPECT_FALSE(error);
  EXPECT_EQ(raw_lines(dir + "/big.txt.gz", &error), expected);
  EXPECT_FALSE(error);
  // Runs of lines are the same lines back to back, each run ending at a line end but maybe the
  // very last, and each line whole in one run.
  for (const char* name : {"/big.txt", "/big.txt.gz"}) {
    text_reader r;
    ASSERT_TRUE(text_reader_open(r, dir + name));
    std::string joined;
    std::string_view run;
    while (text_reader_lines(r, run)) {
      ASSERT_FALSE(run.empty());
      joined.append(run);
      if (joined.size() < content.size()) {
        ASSERT_EQ(run.back(), '\n') << name;
      }
    }
    EXPECT_FALSE(r.error);
    EXPECT_EQ(joined, content) << name;
  }
}

TEST(TextReader, GzipIsDecompressedOnlyByName) {
  temp_folder tmp;
  const std::string& dir = tmp;
  write_gz(dir + "/a.gz", "one\ntwo\n");
  EXPECT_EQ(raw_lines(dir + "/a.gz"), (std::vector<std::string>{"one\n", "two\n"}));
  write_gz(dir + "/a.txt", "one\n");
  std::vector<std::string> raw = raw_lines(dir + "/a.txt");
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(static_cast<unsigned char>(raw[0][0]), 0x1fu);  // the compressed bytes, untouched
}

TEST(TextReader, BrokenGzipSetsTheErrorFlag) {
  temp_folder tmp;
  const std::string& dir = tmp;
  std::string text;
  std::mt19937 rng(2);
  for (int i = 0; i < 50000; ++i) text += std::to_string(rng()) + "\n";
  write_gz(dir + "/whole.gz", text);
  std::string packed = read_file(dir + "/whole.gz");
  write_file(dir + "/cut.gz", packed.substr(0, packed.size() / 2));
  write_file(dir + "/tail_cut.gz", packed.substr(0, packed.size() - 4));  // trailer incomplete
  std::string garbled = packed;
  for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 32; ++i) garbled[i] ^= 0x33;
  write_file(dir + "/garbled.gz", garbled);
  for (const char* name : {"/cut.gz", "/tail_cut.gz", "/garbled.gz"}) {
    bool error = false;
    raw_lines(dir + name, &error);
    EXPECT_TRUE(error) << name;
  }
  bool error = true;
  std::string whole;
  for (const std::string& line : raw_lines(dir + "/whole.gz", &error)) whole += line;
  EXPECT_EQ(whole, text);
  EXPECT_FALSE(error);
}

TEST(TextReader, OpenFailsForMissingFiles) {
  text_reader r;
  EXPECT_FALSE(text_reader_open(r, "/nonexistent/kovra/file.txt"));
  EXPECT_FALSE(text_reader_open(r, "/nonexistent/kovra/file.txt.gz"));
}

TEST(TextReader, DirectoryIsAReadError) {
  temp_folder tmp;
  const std::string& dir = tmp;
  text_reader r;
  ASSERT_TRUE(text_reader_open(r, dir));
  std::string_view line;
  EXPECT_FALSE(text_reader_line(r, line));
  EXPECT_TRUE(r.error);
}

TEST(TextReader, TokensAndNumbers) {
  temp_folder tmp;
  const std::string& dir = tmp;
  write_file(dir + "/t.txt", "  12 -7\n+3 x 99999999999999999999999 1.5e2 abc \n\t-");
  text_reader r;
  ASSERT_TRUE(text_reader_open(r, dir + "/t.txt"));
  long long value = 0;
  ASSERT_TRUE(text_reader_int(r, value));
  EXPECT_EQ(value, 12);
  ASSERT_TRUE(text_reader_int(r, value));
  EXPECT_EQ(value, -7);
  ASSERT_TRUE(text_reader_int(r, value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(text_reader_int(r, value));  // "x" is no number and stays unread
  std::string_view token;
  ASSERT_TRUE(text_reader_token(r, token));
  EXPECT_EQ(token, "x");
  ASSERT_TRUE(text_reader_int(r, value));
  EXPECT_EQ(value, std::numeric_limits<long long>::max());  // clamped
  float f = 0;
  ASSERT_TRUE(text_reader_float(r, f));
  EXPECT_FLOAT_EQ(f, 150.0f);
  EXPECT_FALSE(text_reader_float(r, f));
  ASSERT_TRUE(text_reader_token(r, token));
  EXPECT_EQ(token, "abc");
  EXPECT_FALSE(text_reader_int(r, value));  // a sign without digits
  EXPECT_FALSE(text_reader_at_end(r));
  ASSERT_TRUE(text_reader_token(r, token));
  EXPECT_EQ(token, "-");
  EXPECT_FALSE(text_reader_token(r, token));
  EXPECT_TRUE(text_reader_at_end(r));
}

// A long integer that runs up to the very end of the data, where the last read block ends: the
// reader then moves the unread bytes to the front and finds nothing more to read.
TEST(TextReader, IntegerEndingTheDataAtABlockEnd) {
  temp_folder tmp;
  const std::string& dir = tmp;
  const std::size_t block = std::size_t{1} << 20;
  const std::string number = std::string(91, '0') + "123456789";
  write_file(dir + "/n.txt", std::string(block - 101, 'x') + " " + number);
  text_reader r;
  ASSERT_TRUE(text_reader_open(r, dir + "/n.txt"));
  std::string_view token;
  ASSERT_TRUE(text_reader_token(r, token));
  EXPECT_EQ(token.size(), block - 101);
  long long value = 0;
  ASSERT_TRUE(text_reader_int(r, value));
  EXPECT_EQ(value, 123456789);
  EXPECT_LE(r.begin, r.end);
  EXPECT_FALSE(text_reader_token(r, token));
  EXPECT_TRUE(text_reader_at_end(r));
}

// A number is read whole whatever its length, as strtof reads it: many digits, many leading
// zeros, and a long number cut by the end of a read block.
TEST(TextReader, NumbersOfAnyLength) {
  temp_folder tmp;
  const std::string& dir = tmp;
  const std::string tiny = "0." + std::string(600, '0') + "5";   // 5e-601: underflows to 0
  const std::string small = "0." + std::string(40, '0') + "15";  // a float subnormal
  const std::string padded = std::string(600, '0') + "1.25";
  const std::string precise = "0.1" + std::string(700, '0') + "1";  // rounds like 0.1
  const std::string wide = std::string(30, '9') + "e-" + std::string(500, '0') + "29";
  const std::string block_end = std::string((1 << 20) - 300, ' ');  // the number spans a refill
  const std::string numbers[] = {tiny, small, padded, precise, wide, "1.5", "2"};
  for (const std::string& prefix : {std::string(), block_end}) {
    std::string text = prefix;
    for (const std::string& n : numbers) text += n + " \n";
    write_file(dir + "/n.txt", text);
    text_reader r;
    ASSERT_TRUE(text_reader_open(r, dir + "/n.txt"));
    for (const std::string& n : numbers) {
      float f = -1.0f;
      ASSERT_TRUE(text_reader_float(r, f)) << n.size();
      EXPECT_EQ(f, std::strtof(n.c_str(), nullptr)) << n.substr(0, 50) << "... " << n.size();
    }
    float f = 0;
    EXPECT_FALSE(text_reader_float(r, f));
    EXPECT_TRUE(text_reader_at_end(r));
  }
}

// The descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

static_assert(!std::is_copy_constructible_v<text_reader>);
static_assert(!std::is_copy_assignable_v<text_reader>);
static_assert(std::is_nothrow_move_constructible_v<text_reader>);
static_assert(std::is_nothrow_move_assignable_v<text_reader>);

// A moved reader goes on where the other stopped; the moved-from one owns nothing, so closing or
// destroying it closes nothing, and every descriptor is closed exactly once.
TEST(TextReader, MoveHandsTheFileOver) {
  temp_folder tmp;
  const std::string& dir = tmp;
  write_file(dir + "/plain.txt", "one\ntwo\nthree\n");
  write_gz(dir + "/packed.gz", "one\ntwo\nthree\n");
  const std::size_t before = open_descriptors();
  for (const std::string name : {"/plain.txt", "/packed.gz"}) {
    SCOPED_TRACE(name);
    text_reader first;
    ASSERT_TRUE(text_reader_open(first, dir + name));
    std::string_view line;
    ASSERT_TRUE(text_reader_line(first, line));
    EXPECT_EQ(line, "one\n");
    text_reader second(std::move(first));
    EXPECT_EQ(first.file, nullptr);
    EXPECT_EQ(first.gz, nullptr);
    EXPECT_FALSE(text_reader_line(first, line));
    text_reader_close(first);
    ASSERT_TRUE(text_reader_line(second, line));
    EXPECT_EQ(line, "two\n");

    // Assigning over an open reader closes its file first.
    text_reader third;
    ASSERT_TRUE(text_reader_open(third, dir + "/plain.txt"));
    EXPECT_EQ(open_descriptors(), before + 2);
    third = std::move(second);
    EXPECT_EQ(open_descriptors(), before + 1);
    ASSERT_TRUE(text_reader_line(third, line));
    EXPECT_EQ(line, "three\n");
    EXPECT_FALSE(text_reader_line(third, line));
    EXPECT_FALSE(text_reader_line(second, line));
  }
  EXPECT_EQ(open_descriptors(), before);
  // Failed opens leave nothing open either.
  text_reader r;
  EXPECT_FALSE(text_reader_open(r, dir + "/absent.gz"));
  EXPECT_FALSE(text_reader_open(r, dir + "/absent.txt"));
  EXPECT_EQ(open_descriptors(), before);
}

TEST(TextReader, LineLongerThanTheLimitEndsTheRun) {
  temp_folder tmp;
  const std::string& dir = tmp;
  const std::string path = dir + "/long.txt";
  // Lines up to the limit read whole; one beyond it stops the reading (plain and compressed).
  const std::string fits(std::size_t{1} << 20, 'x');
  write_file(path, "a\n" + fits + "\nb\n");
  text_reader r;
  r.line_limit = std::size_t{1} << 21;
  ASSERT_TRUE(text_reader_open(r, path));
  std::string_view line;
  ASSERT_TRUE(text_reader_line(r, line));
  ASSERT_TRUE(text_reader_line(r, line));
  EXPECT_EQ(line.size(), fits.size() + 1);
  const std::string beyond(std::size_t{3} << 20, 'y');
  write_file(path, "a\n" + beyond);
  write_gz(path + ".gz", "a\n" + beyond);
  for (const std::string& name : {path, path + ".gz"}) {
    auto read_all = [&] {
      text_reader long_lines;
      long_lines.line_limit = std::size_t{1} << 21;
      text_reader_open(long_lines, name);
      std::string_view ignored;
      while (text_reader_line(long_lines, ignored)) {
      }
    };
    EXPECT_KV_ERROR(read_all(), "^Line longer than 2097152 bytes in file: " + name + "\n$");
  }
}

TEST(Allocation, FailureEndsTheRun) {
  std::vector<double> v;
  EXPECT_KV_ERROR(kv_resize(v, std::size_t{1} << 62, "test array"),
                  "^Error allocating test array. Not enough memory\\?\n$");
}

// A record whose own arrays cannot be had fails on the same path as the record itself.
struct too_large {
  std::vector<double> values = std::vector<double>(std::size_t{1} << 62);
};

TEST(Allocation, NewRecordFailureIsAnError) {
  EXPECT_EQ(*kv_new<int>("test number"), 0);
  EXPECT_KV_ERROR(kv_new<too_large>("test record"),
                  "^Error allocating test record. Not enough memory\\?\n$");
}

}  // namespace

namespace kovra {
namespace {

TEST(LibraryChannels, ErrorsCarryTheMessageAndTheStatus) {
  try {
    kv_fail("Bad line %d in %s", 7, "a.txt");
    FAIL() << "kv_fail returned";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(), "Bad line 7 in a.txt");
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(kv_format("%s:%d", "f", 3), "f:3");
  std::string said, noted;
  const message_sink sink{[&](std::string_view l) { said += std::string(l) + "|"; },
                          [&](std::string_view l) { noted += std::string(l) + "|"; }};
  kv_say(sink, "out");
  kv_note(sink, "note");
  kv_say(message_sink{}, "dropped");  // an empty sink drops the lines
  EXPECT_EQ(said, "out|");
  EXPECT_EQ(noted, "note|");
}

TEST(LibraryChannels, StopTokenFollowsItsFlagAndItsDeadline) {
  std::atomic<int> flag{0};
  stop_token token{&flag};
  EXPECT_FALSE(stop_token_due(token));
  flag.store(15);
  EXPECT_TRUE(stop_token_due(token));
  EXPECT_EQ(stop_token_flag(token), 15);
  flag.store(0);
  token.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  EXPECT_TRUE(stop_token_due(token));
  EXPECT_EQ(stop_token_flag(token), 0);
  EXPECT_FALSE(stop_token_due(stop_token{}));
}

}  // namespace
}  // namespace kovra

// A reader given a stop token whose flag is set (to signal N) throws at the next block it reads,
// with the text and exit status 128 + N the command line ends with; so does every file reader
// handed the token. A clear flag reads as usual.
TEST(TextReader, SetStopFlagThrowsWithStatusOfTheSignal) {
  kvtest::temp_dir dir;
  const std::string path = (dir.path / "net.el").string();
  kvtest::write_file(path, "a b\nb c\n");
  std::atomic<int> flag{0};
  text_reader r;
  r.stop = stop_token{&flag};
  ASSERT_TRUE(text_reader_open(r, path));
  std::string_view line;
  EXPECT_TRUE(text_reader_line(r, line));
  flag.store(15);
  const std::string stopped =
      "Stopped by signal 15 before the search began: no alignment was written.\n";
  text_reader again;
  again.stop = r.stop;
  EXPECT_EQ(kvtest::error_text([&] { text_reader_open(again, path); }, 143), stopped);
  EXPECT_EQ(kvtest::error_text([&] { graph_read(path, {}, stop_token{&flag}); }, 143), stopped);
  EXPECT_EQ(kvtest::error_text([&] { reading_stop_check(stop_token{&flag}); }, 143), stopped);
  flag.store(0);
  EXPECT_EQ(graph_read(path, {}, stop_token{&flag})->edge_count, 2);
}

// The one line-end function and the one field splitter.
TEST(TextUtils, LineEndAndFields) {
  EXPECT_EQ(kv_without_line_end("a b\r\r\n"), "a b");
  EXPECT_EQ(kv_without_line_end("a\n\n"), "a\n");
  std::vector<std::string_view> f;
  kv_split_fields(" a\t\tb c \t", field_split::tabs, f);
  EXPECT_EQ(f, (std::vector<std::string_view>{" a", "", "b c ", ""}));
  kv_split_fields(" a\t\tb c \t", field_split::trimmed_tabs, f);
  EXPECT_EQ(f, (std::vector<std::string_view>{"a", "", "b c", ""}));
  kv_split_fields(" a\t\tb\vc \t", field_split::words, f);
  EXPECT_EQ(f, (std::vector<std::string_view>{"a", "b", "c"}));
  kv_split_fields("", field_split::tabs, f);
  EXPECT_EQ(f, (std::vector<std::string_view>{""}));
}
