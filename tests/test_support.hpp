// What the tests share: temporary folders, reading and writing whole files (plain or gzip), and
// running the built kovra executable (or any shell command) in a folder with both streams
// captured, or with standard error on a pseudo-terminal; whether a map is a permutation, and a
// scoring path set for one scope.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/kovra.hpp"
#include "model/alignment.hpp"

namespace kvtest {

// What the command line prints for the kovra::error that f throws: its message and a line end
// (so that the matchers of what a process printed apply); a failure when f throws none, or one
// of another exit status.
template <class F>
std::string error_text(F&& f, int status = 1) {
  try {
    f();
  } catch (const kovra::error& e) {
    EXPECT_EQ(e.status, status) << e.what();
    std::string text = e.what();
    text.push_back('\n');
    return text;
  }
  ADD_FAILURE() << "no kovra::error thrown";
  return "(no error)";
}
// A text stands for a regular expression the message must contain, as in EXPECT_EXIT.
inline ::testing::Matcher<const std::string&> error_matcher(const std::string& regex) {
  return ::testing::ContainsRegex(regex);
}
inline ::testing::Matcher<const std::string&> error_matcher(const char* regex) {
  return ::testing::ContainsRegex(regex);
}
template <class M>
M error_matcher(M matcher) {
  return matcher;
}
#define EXPECT_KV_ERROR(statement, matcher) \
  EXPECT_THAT(::kvtest::error_text([&] { statement; }), ::kvtest::error_matcher(matcher))

namespace fs = std::filesystem;
using args_t = std::vector<std::string>;

// Whether map holds each of 0 .. size - 1 once.
inline bool is_permutation_of_n(const std::vector<int32_t>& map) {
  std::vector<int32_t> sorted(map);
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != static_cast<int32_t>(i)) return false;
  }
  return true;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline void write_gz(const fs::path& path, const std::string& text) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(gz), Z_OK);
}

// The word quoted for /bin/sh.
inline std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

inline std::string command_line(const args_t& args) {
  std::string command = quote(KOVRA_BINARY);
  for (const std::string& a : args) (command += ' ') += quote(a);
  return command;
}

struct run_result {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out, err;
};

// A fresh folder, removed with everything in it at the end of the scope.
struct temp_dir {
  fs::path path;
  temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "kovra_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
    path = pattern;
  }
  ~temp_dir() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
  }
  operator std::string() const { return path.string(); }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
};

// Runs the shell command line in dir with standard input closed and both streams captured.
inline run_result shell_in(const fs::path& dir, const std::string& command) {
  const std::string line =
      "cd " + quote(dir.string()) + " && " + command + " </dev/null >.stdout 2>.stderr";
  const int raw = std::system(line.c_str());
  run_result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(dir / ".stdout");
  r.err = read_file(dir / ".stderr");
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  return r;
}

// Runs kovra in dir with standard input closed and both streams captured. shell_prefix runs in the
// same shell first (for example "ulimit -v 100000;").
// A documented command with its placeholders filled: "-T seconds" becomes a budget of two seconds
// and "-t threads" two threads, so that the command runs as written, but briefly.
inline std::string with_short_budget(std::string command) {
  for (const auto& [placeholder, value] :
       {std::pair<std::string, std::string>{" -T seconds", " -T 2"}, {" -t threads", " -t 2"}}) {
    for (std::size_t at; (at = command.find(placeholder)) != std::string::npos;)
      command.replace(at, placeholder.size(), value);
  }
  return command;
}

inline run_result run_in(const fs::path& dir, const args_t& args,
                         const std::string& shell_prefix = "") {
  return shell_in(dir, shell_prefix + " exec " + command_line(args));
}

// A completed run's standard error without the summary line it ends with ("Done: ..."), so that
// tests compare what else it printed; without that line the text is returned marked, so that the
// comparison fails.
inline std::string without_summary(const std::string& err) {
  const std::size_t at = err.starts_with("Done: ") ? 0 : err.rfind("\nDone: ");
  if (at == std::string::npos) return err + "[no summary line]";
  const std::size_t start = at == 0 ? 0 : at + 1;
  const std::size_t end = err.find('\n', start);
  if (end == std::string::npos) return err + "[no summary line]";
  return err.substr(0, start) + err.substr(end + 1);
}

// A run's output file as two runs with the same seed write it alike: the statistics table
// without its elapsed time (fourth column), everything else as it is.
inline std::string without_timing(const std::string& name, const std::string& content) {
  if (!name.ends_with("_stats.tsv")) return content;
  std::string kept;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    for (int tab = 0; tab < 3 && at != std::string::npos; ++tab) at = line.find('\t', at + 1);
    const std::size_t end = at == std::string::npos ? at : line.find('\t', at + 1);
    kept += (at == std::string::npos || end == std::string::npos)
                ? line
                : line.substr(0, at) + line.substr(end);
    kept += '\n';
  }
  return kept;
}

inline bool have_command(const char* name) {
  return std::system(("command -v " + quote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs kovra in dir under script(1), which gives it a pseudo-terminal, with its standard output
// sent to a file, so that only standard error is the terminal. out is what kovra printed on
// standard output, err everything the terminal showed; the status is kovra's. Needs
// have_command("script").
inline run_result run_on_terminal(const fs::path& dir, const args_t& args) {
  const std::string inner = command_line(args) + " >.program_stdout";
  run_result r = shell_in(dir, "script -qfec " + quote(inner) + " /dev/null");
  r.err = r.out + r.err;  // the transcript, then anything script itself complained about
  r.out = read_file(dir / ".program_stdout");
  fs::remove(dir / ".program_stdout");
  return r;
}

}  // namespace kvtest
