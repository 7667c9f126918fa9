// Faults a run must survive without losing or misreporting a result: outputs that cannot be
// created or that fail part-way, memory exhaustion, odd input paths and contents, numbers beyond
// 32 bits, and huge thread counts. Every case runs the kovra executable: it either completes
// (exit 0, every file whole) or stops with exit status 1 and a message naming the cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "base/memory.hpp"
#include "test_support.hpp"

namespace {

using namespace kvtest;

const std::string examples = KOVRA_EXAMPLES;
const std::string yeast0 = examples + "/yeast0.gw";
const std::string yeast25 = examples + "/yeast25.gw";
const std::string human = examples + "/human.gw";

// An option that extra gives replaces the run's own, as an option may be given only once.
args_t yeast_run(const std::string& prefix, std::vector<std::string> extra = {}) {
  const args_t base = {"-G", yeast0, "-H", yeast25, "-o", prefix, "-m",
                       "S3", "-p",   "8",  "-n",    "3",  "-s",   "1"};
  args_t a;
  for (std::size_t i = 0; i < base.size(); i += 2) {
    if (std::find(extra.begin(), extra.end(), base[i]) == extra.end())
      a.insert(a.end(), {base[i], base[i + 1]});
  }
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A sanitizer reserves terabytes of address space for itself, so the executable cannot start
// under an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_ADDRESS_LIMIT() GTEST_SKIP() << "no address-space limit under a sanitizer"
#else
#define SKIP_UNDER_ADDRESS_LIMIT() (void)0
#endif

// Under a sanitizer every run takes seconds: the statistical tests run fewer and smaller cases,
// as what is looked for there is the sanitizer's verdict.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// How soon a stop must act, in seconds: the sanitized builds run everything several times slower,
// and what they check is the sanitizer's verdict, so they get more room.
constexpr double kActsWithin = kSanitized ? 8.0 : 2.0;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A run that stopped with status 1 and never claimed to have saved the given file.
void expect_stopped_without(const run_result& r, const std::string& saved_line) {
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, saved_line)) << r.out;
}

TEST(OutputFaults, MissingOutputFolder) {
  temp_dir dir;
  run_result r = run_in(dir.path, yeast_run("no/such/folder/x"));
  expect_stopped_without(r, "saved to");
  // Refused before any work: not even the networks are read.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Couldn't open file: no/such/folder/x.lock (No such file or directory)\n");
}

// Links planted at the names a run uses, or used to use, for its temporaries and its lock, and
// at its output names: none is followed, and the files they point to keep their bytes.
TEST(OutputFaults, LinksAtTheNamesARunUsesAreNeverFollowed) {
  temp_dir dir;
  write_file(dir.path / "victim", "victim\n");
  write_file(dir.path / "other", "other\n");
  const char* const symbolic[] = {"x_final_alignment.txt.tmp", "x_run.txt.tmp",
                                  "x_final_stats.txt.tmp", "x_run.txt.end.tmp"};
  const char* const hard[] = {"x_final_visualize.sif.tmp", "x_stats.tsv.tmp", "x_stats.txt.tmp"};
  for (const char* name : symbolic) fs::create_symlink("victim", dir.path / name);
  for (const char* name : hard) fs::create_hard_link(dir.path / "other", dir.path / name);
  // A hard link at an output name: the run gives the name a file of its own.
  fs::create_hard_link(dir.path / "other", dir.path / "x_final_stats.txt");
  run_result r = run_in(dir.path, yeast_run("x", {"-f", "3"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path / "victim"), "victim\n");
  EXPECT_EQ(read_file(dir.path / "other"), "other\n");
  for (const char* name : {"x_final_alignment.txt", "x_run.txt", "x_final_stats.txt"}) {
    EXPECT_FALSE(fs::is_symlink(dir.path / name)) << name;
    EXPECT_EQ(fs::hard_link_count(dir.path / name), 1u) << name;
  }
  EXPECT_TRUE(contains(read_file(dir.path / "x_final_stats.txt"), "generation final\n"));

  // A lock or an output name that is a link: refused before any work, nothing written through it.
  struct refused_case {
    const char* name;
    bool hard;
    const char* reason;
  };
  const refused_case cases[] = {
      {"x.lock", false, "a symbolic link: outputs are never written through links"},
      {"x.lock", true, "has other names or is no regular file: remove it"},
      {"x_final_alignment.txt", false, "a symbolic link: outputs are never written through links"},
      {"x_run.txt", false, "a symbolic link: outputs are never written through links"},
  };
  for (const refused_case& c : cases) {
    temp_dir fresh;
    SCOPED_TRACE(c.name);
    write_file(fresh.path / "victim", "victim\n");
    if (c.hard) {
      fs::create_hard_link(fresh.path / "victim", fresh.path / c.name);
    } else {
      fs::create_symlink("victim", fresh.path / c.name);
    }
    r = run_in(fresh.path, yeast_run("x"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Couldn't open file: ") + c.name + " (" + c.reason + ")\n");
    EXPECT_EQ(read_file(fresh.path / "victim"), "victim\n");
  }
}

TEST(OutputFaults, EachFinalFileThatCannotBeCreated) {
  struct fault_case {
    const char* blocked;  // made a folder so that it cannot be opened for writing
    const char* message;  // the complaint naming it
  };
  // The final files are staged whole before the first is committed, so none is said saved.
  const fault_case cases[] = {
      {"x_final_stats.txt", "Couldn't open file: x_final_stats.txt (Is a directory)"},
      {"x_final_alignment.txt", "Couldn't open file: x_final_alignment.txt (Is a directory)"},
      {"x_final_visualize.sif", "Couldn't open file: x_final_visualize.sif (Is a directory)"},
      {"x_stats.txt", "Couldn't open file: x_stats.txt (Is a directory)"},
      {"x_S3_8_3_0.txt", "Couldn't open file: x_S3_8_3_0.txt (Is a directory)"},
  };
  for (const fault_case& c : cases) {
    temp_dir dir;
    fs::create_directory(dir.path / c.blocked);
    run_result r = run_in(dir.path, yeast_run("x", {"-f", "3"}));
    SCOPED_TRACE(c.blocked);
    expect_stopped_without(r, "saved to");
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    EXPECT_EQ(r.out, "");  // refused before the networks are read
    // Nothing half-written or left over: the record, the folder and any report written before.
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".") || name.ends_with(".tmp") || name.ends_with(".lock"))
          << name;
    }
    EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: error (exit status 1)\n"));
  }
}

// A write that fails part-way, as on a full disk: the file-size limit makes write() fail with
// EFBIG once the limit is reached.
TEST(OutputFaults, WriteFailingPartWayNamesTheFileAndReason) {
  temp_dir dir;
  // 4 KiB: the statistics blocks fit, the 1004-line alignment does not.
  run_result r = run_in(dir.path, yeast_run("x"), "ulimit -f 4;");
  expect_stopped_without(r, "saved to");
  EXPECT_EQ(r.err, "Error writing file: x_final_alignment.txt (File too large)\n");
  EXPECT_FALSE(fs::exists(dir.path / "x_final_stats.txt"));
  for (const auto& entry : fs::directory_iterator(dir.path))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".x_")) << entry.path();
}

// ---- Faults of the run's surroundings: kills, signals, closed pipes, other runs ----

// Runs kovra in the background in dir, waits until it has read both networks and then runs
// `then` (shell commands; $pid is kovra's) and waits for kovra: the status is kovra's.
run_result run_then(const fs::path& dir, const args_t& args, const std::string& then) {
  return shell_in(dir, "{ " + command_line(args) +
                           " & pid=$!; until grep -q 'target network' x_run.txt 2>/dev/null;"
                           " do sleep 0.02; done; " +
                           then + "; wait $pid; }");
}

// A SIGKILL at any moment of a run that rewrites an earlier run's files leaves them whole and
// all of one run: every final file the earlier run's, or every one this run's, never some of
// each; and a run record with its ending comes only with all of this run's final files. A long
// path network makes the final alignment and the pair table megabytes long, so that many kills
// land in their writing.
TEST(KillFaults, KillAtAnyMomentLeavesOneRunsFinalFilesWhole) {
  temp_dir dir;
  std::string path_network;
  char line[40];
  for (int v = 0; v < (kSanitized ? 20000 : 100000); ++v) {
    std::snprintf(line, sizeof line, "v%d v%d\n", v, v + 1);
    path_network += line;
  }
  write_file(dir.path / "path.el", path_network);
  auto run_args = [](const char* seed) {
    return args_t{"-G", "path.el", "-H", "path.el", "-o", "x", "-m", "EC", "-p", "1",
                  "-n", "0", "-l", "1", "--random-start", "-s", seed};
  };
  const char* const names[] = {"x_final_stats.txt", "x_final_alignment.txt",
                               "x_final_visualize.sif", "x_final_pairs.tsv", "x_stats.tsv"};
  auto final_files = [&] {
    std::map<std::string, std::string> files;
    for (const char* name : names) files[name] = without_timing(name, read_file(dir.path / name));
    return files;
  };
  ASSERT_EQ(run_in(dir.path, run_args("1")).status, 0);
  const std::map<std::string, std::string> earlier = final_files();
  const fs::path kept = dir.path / "earlier";
  fs::create_directory(kept);
  for (const char* name : names) fs::copy_file(dir.path / name, kept / name);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_in(dir.path, run_args("2")).status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::map<std::string, std::string> later = final_files();
  ASSERT_NE(earlier.at("x_final_alignment.txt"), later.at("x_final_alignment.txt"));
  constexpr int kKills = kSanitized ? 6 : 16;
  int earlier_sets = 0, later_sets = 0;
  for (int k = 0; k < kKills; ++k) {
    // Half the kills from the middle of the run, where the final files are written, to past its
    // end; the others as the pair table, the last of the final files, is being written (its
    // temporary stands: a hidden name, or the ".tmp" name older versions used).
    const bool timed = k < kKills / 2;
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.4f",
                  timed ? seconds * (0.5 + 1.6 * k / kKills) : 0.002 * (k - kKills / 2));
    const std::string wait_for =
        timed ? std::string("")
              : " n=0; until set -- .x_final_pairs.tsv.?????? x_final_pairs.tsv.tmp;"
                " [ -e \"$1\" ] || [ -e \"$2\" ] || [ $n -ge 3000000 ]; do n=$((n+1)); done;";
    SCOPED_TRACE(std::string(timed ? "after a kill at " : "after the pair table's temporary and ") +
                 delay + " s");
    // A kill inside the renames themselves (microseconds, unless the system preempts the run just
    // then) may leave some of each run's files: such a kill is repeated, and a mix every time is
    // a fault.
    std::map<std::string, std::string> now;
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (const char* name : names)
        fs::copy_file(kept / name, dir.path / name, fs::copy_options::overwrite_existing);
      // Temporaries an earlier kill left would set off the wait at once.
      std::vector<fs::path> left;
      for (const auto& entry : fs::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".x_") || name.ends_with(".tmp")) left.push_back(entry.path());
      }
      for (const fs::path& path : left) fs::remove(path);
      shell_in(dir.path, "{ " + command_line(run_args("2")) + " & pid=$!;" + wait_for +
                             " sleep " + delay + "; kill -KILL $pid 2>/dev/null; wait $pid; }");
      now = final_files();
      if (now == earlier || now == later) break;
    }
    EXPECT_TRUE(now == earlier || now == later) << [&] {
      std::string which;
      for (const char* name : names)
        which += std::string(name) + (now.at(name) == earlier.at(name)   ? " earlier\n"
                                      : now.at(name) == later.at(name) ? " this run's\n"
                                                                       : " cut\n");
      return which;
    }();
    earlier_sets += now == earlier;
    later_sets += now == later;
    const std::string record = read_file(dir.path / "x_run.txt");
    EXPECT_TRUE(record.starts_with("kovra ") && record.ends_with("\n")) << record;
    if (contains(record, "\nended: ")) {
      EXPECT_TRUE(now == later) << record;
    }
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      const std::string name = entry.path().filename().string();
      // Hidden temporaries a kill leaves are the only other files.
      EXPECT_TRUE(name == "path.el" || name == "earlier" || name == "x_run.txt" ||
                  name == "x.lock" || name.starts_with(".x_") ||
                  std::find(std::begin(names), std::end(names), name) != std::end(names))
          << name;
    }
  }
  // The kills fell on both sides of the renames.
  EXPECT_GT(earlier_sets, 0);
  EXPECT_GT(later_sets, 0);
  // The next run on the prefix removes the temporaries the kills left.
  ASSERT_EQ(run_in(dir.path, run_args("2")).status, 0);
  for (const auto& entry : fs::directory_iterator(dir.path))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST(SignalFaults, ClosedStandardOutputStopsOnlyThePrinting) {
  temp_dir dir;
  // Reports on every generation fill the pipe many times after head has gone.
  const args_t args = yeast_run("x", {"-n", "200", "-f", "200"});
  const run_result r =
      shell_in(dir.path, "{ { " + command_line(args) + "; echo $? >status; } | head -c 10; }");
  EXPECT_EQ(read_file(dir.path / "status"), "0\n");
  EXPECT_EQ(r.out, "Graph " + yeast0.substr(0, 4));
  const std::string record = read_file(dir.path / "x_run.txt");
  EXPECT_TRUE(contains(record, "\nended: generations done\n"));
  EXPECT_TRUE(contains(record, "\nstandard output: lines lost (its reader stalled or went away)\n"))
      << record;
  EXPECT_TRUE(contains(read_file(dir.path / "x_final_stats.txt"), "generation final\n"));
}

// A reader of standard output that stops reading holds up neither the run nor its stop: the
// first signal ends it with its final files and 128 + N.
TEST(SignalFaults, StalledStandardOutputNeverHoldsUpAStop) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir.path / "out.fifo").c_str(), 0600), 0);
  // A report on every generation: the pipe (64 KiB) fills within a fraction of a second.
  const args_t args = yeast_run("x", {"-n", "1000000", "-f", "1000000"});
  const run_result r = shell_in(
      dir.path, "{ sleep 8 <out.fifo & reader=$!; " + command_line(args) +
                    " >out.fifo & pid=$!; sleep 1; date +%s.%N >sent; kill -TERM $pid;"
                    " wait $pid; echo $? >status; date +%s.%N >ended; kill $reader; }");
  EXPECT_EQ(read_file(dir.path / "status"), "143\n") << r.err;
  const double waited =
      std::stod(read_file(dir.path / "ended")) - std::stod(read_file(dir.path / "sent"));
  EXPECT_LT(waited, kActsWithin);
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: signal 15\n"));
  EXPECT_TRUE(contains(read_file(dir.path / "x_final_stats.txt"), "generation final\n"));
  EXPECT_TRUE(contains(r.err, "Stopped by signal 15 after generation ")) << r.err;
}

// A first signal ends the run with 128 + N whatever the moment it comes, the last moments of the
// final write included: a run that says it is stopping never ends with 0, nor with a record that
// says it ended otherwise.
TEST(SignalFaults, FirstSignalAtAnyMomentEndsWith128PlusN) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  const args_t args = yeast_run("x", {"-p", "40", "-e", "0.5", "-n", "600"});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_in(dir.path, args).status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  constexpr int kSignals = kSanitized ? 8 : 40;
  int stopped = 0;
  for (int k = 0; k < kSignals; ++k) {
    // From the start of the search (the record's start line) on, three quarters of them close
    // to the end of the run, where the final files and the record are written.
    const int quarter = kSignals / 4;
    const double share = k < quarter ? 0.1 + 0.6 * k / quarter
                                     : 0.7 + 0.4 * (k - quarter) / (kSignals - quarter);
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.4f", seconds * share);
    SCOPED_TRACE(std::string("a signal at ") + delay + " s");
    fs::remove(dir.path / "x_run.txt");
    const run_result r = shell_in(
        dir.path, "{ " + command_line(args) +
                      " & pid=$!; until grep -q '^start:' x_run.txt 2>/dev/null; do :; done; sleep " +
                      delay + "; kill -TERM $pid; wait $pid; }");
    const std::string record = read_file(dir.path / "x_run.txt");
    const bool said_stopping = contains(r.err, "Stopping after the current step");
    EXPECT_TRUE(r.status == 0 || r.status == 143) << r.status << r.err;
    if (said_stopping || contains(record, "\nended: signal 15\n")) {
      EXPECT_EQ(r.status, 143);
    }
    if (r.status == 143) {
      EXPECT_TRUE(contains(r.err, "Stopped by signal 15 after generation ")) << r.err;
      ++stopped;
    } else {
      EXPECT_TRUE(contains(record, "\nended: generations done\n")) << record;
    }
    EXPECT_TRUE(contains(read_file(dir.path / "x_final_stats.txt"), "generation final\n"));
  }
  EXPECT_GT(stopped, 0);
}

// With very long batches of moves, the first signal (or the time budget) ends the initial
// members' moves at once: the run writes the initial best and ends within a second or two
// instead of minutes.
TEST(SignalFaults, SignalOrBudgetDuringTheInitialMovesActsAtOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  const args_t args = yeast_run("x", {"-p", "2", "-t", "2", "-l", "400000000"});
  const run_result r = run_then(dir.path, args,
                                "sleep 0.2; date +%s.%N >sent; kill -TERM $pid; wait $pid; echo $? "
                                ">status; date +%s.%N >ended");
  EXPECT_EQ(read_file(dir.path / "status"), "143\n") << r.err;
  const double waited =
      std::stod(read_file(dir.path / "ended")) - std::stod(read_file(dir.path / "sent"));
  EXPECT_LT(waited, kActsWithin);
  EXPECT_TRUE(
      r.err.starts_with("Stopping after the current step; the best alignment so far will "
                        "be written (signal again to stop now)\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Stopped by signal 15 after generation 0.\n")) << r.err;
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: signal 15\n"));
  EXPECT_TRUE(contains(read_file(dir.path / "x_final_stats.txt"), "generation final\n"));

  temp_dir budget;
  args_t timed = yeast_run("x", {"-p", "2", "-t", "2", "-l", "400000000", "-T", "0.5"});
  const auto n = std::find(timed.begin(), timed.end(), "-n");
  timed.erase(n, n + 2);  // no -n
  const auto start = std::chrono::steady_clock::now();
  const run_result t = run_in(budget.path, timed);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            kActsWithin + 1.0);
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_TRUE(contains(read_file(budget.path / "x_run.txt"), "\nended: time budget\n"));
}

// A signal while the population list is read: no more alignment files are read, the rest of the
// members are drawn, and the run ends at once with the best of those.
TEST(SignalFaults, SignalWhileReadingTheListActsAtOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  ASSERT_EQ(run_in(dir.path, yeast_run("a", {"-n", "0"})).status, 0);
  std::string list;
  for (int k = 0; k < 6000; ++k) list += "a_final_alignment.txt\n";
  write_file(dir.path / "list.txt", list);
  const run_result r = run_then(dir.path, yeast_run("x", {"-p", "6000", "-i", "list.txt"}),
                                "sleep 0.3; date +%s.%N >sent; kill -TERM $pid; wait $pid;"
                                " echo $? >status; date +%s.%N >ended");
  EXPECT_EQ(read_file(dir.path / "status"), "143\n") << r.err;
  const double waited =
      std::stod(read_file(dir.path / "ended")) - std::stod(read_file(dir.path / "sent"));
  EXPECT_LT(waited, kActsWithin);
  EXPECT_TRUE(contains(r.err, "Stopped by signal 15 after generation 0.\n")) << r.err;
  EXPECT_TRUE(contains(read_file(dir.path / "x_final_stats.txt"), "generation final\n"));
}

// A signal while a network is read ends the run within a block of the file: with nothing made
// yet there is nothing to write, so the run ends with 128 + N, its record says so, and no final
// file is made. The network comes through a pipe that would feed it gigabytes (opened once more
// at the end, so that its writer never waits for a reader that did not come).
TEST(SignalFaults, SignalWhileReadingANetworkActsAtOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  write_file(dir.path / "small.el", "a b\nb c\n");
  ASSERT_EQ(mkfifo((dir.path / "big.el").c_str(), 0600), 0);
  const args_t args = {"-G", "small.el", "-H", "big.el", "-o", "x",
                       "-m", "EC",       "-p", "4",      "-n", "2"};
  const run_result r = shell_in(
      dir.path, "{ yes '# a comment line, skipped as the network is read' | head -c 8000000000"
                " >big.el & " + command_line(args) +
                    " & pid=$!; sleep 0.5; date +%s.%N >sent; kill -TERM $pid; wait $pid;"
                    " echo $? >status; date +%s.%N >ended; : <>big.el; }");
  EXPECT_EQ(read_file(dir.path / "status"), "143\n") << r.err;
  const double waited =
      std::stod(read_file(dir.path / "ended")) - std::stod(read_file(dir.path / "sent"));
  EXPECT_LT(waited, kActsWithin);
  EXPECT_TRUE(contains(r.err, "Stopped by signal 15 before the search began: no alignment was "
                              "written.\n"))
      << r.err;
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: signal 15\n"));
  EXPECT_FALSE(fs::exists(dir.path / "x_final_alignment.txt"));
}

// A signal that comes while the final files are written is obeyed once they are all in place.
TEST(SignalFaults, SignalDuringTheFinalWriteIsObeyedAfterIt) {
  temp_dir dir;
  std::string path_network;
  char line[40];
  for (int v = 0; v < 100000; ++v) {
    std::snprintf(line, sizeof line, "v%d v%d\n", v, v + 1);
    path_network += line;
  }
  write_file(dir.path / "path.el", path_network);
  const args_t args = {"-G", "path.el", "-H", "path.el", "-o", "x",  "-m",
                       "EC", "-p",      "1",  "-n",      "0",  "-s", "1"};
  // The statistics' temporary stands from the start of the final write until its commit.
  const run_result r =
      shell_in(dir.path, "{ " + command_line(args) +
                             " & pid=$!; n=0; until set -- .x_final_stats.txt.??????;"
                             " [ -e \"$1\" ] ||"
                             " [ $n -ge 3000000 ]; do n=$((n+1)); done;"
                             " kill -TERM $pid; wait $pid; }");
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: signal 15\n"));
  const std::string alignment = read_file(dir.path / "x_final_alignment.txt");
  EXPECT_EQ(std::count(alignment.begin(), alignment.end(), '\n'), 100001);
}

// A second signal while the final files are written ends the run at once and removes every
// temporary it made, under whatever names: the earlier run's final files stay as they were.
TEST(SignalFaults, SecondSignalDuringTheFinalWriteLeavesNoTemporary) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
  temp_dir dir;
  std::string path_network;
  char line[40];
  for (int v = 0; v < 100000; ++v) {
    std::snprintf(line, sizeof line, "v%d v%d\n", v, v + 1);
    path_network += line;
  }
  write_file(dir.path / "path.el", path_network);
  write_file(dir.path / "x_final_alignment.txt", "earlier\n");
  const args_t args = {"-G", "path.el", "-H", "path.el", "-o", "x",  "-m",
                       "EC", "-p",      "1",  "-n",      "0",  "-s", "1"};
  const run_result r =
      shell_in(dir.path, "{ " + command_line(args) +
                             " & pid=$!; n=0; until set -- .x_final_stats.txt.??????;"
                             " [ -e \"$1\" ] || [ $n -ge 3000000 ]; do n=$((n+1)); done;"
                             " kill -TERM $pid; kill -HUP $pid; wait $pid; }");
  // Both may be pending at once, and then the lower number comes first.
  EXPECT_TRUE(r.status == 129 || r.status == 143) << r.status << r.err;
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"),
                       "\nended: signal " + std::to_string(r.status - 128) + " at once\n"));
  EXPECT_EQ(read_file(dir.path / "x_final_alignment.txt"), "earlier\n");
  for (const auto& entry : fs::directory_iterator(dir.path))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST(PrefixFaults, SecondRunOnThePrefixStopsBeforeAnyWork) {
  temp_dir dir;
  const args_t first = yeast_run("x", {"-p", "2", "-l", "400000000"});
  const args_t second = yeast_run("x");
  const run_result r = run_then(
      dir.path, first,
      command_line(second) + " >second.out 2>second.err; echo $? >second.status; kill -TERM $pid");
  EXPECT_EQ(read_file(dir.path / "second.status"), "1\n");
  EXPECT_EQ(read_file(dir.path / "second.out"), "");
  const std::string err = read_file(dir.path / "second.err");
  EXPECT_TRUE(err.starts_with("The output prefix x is in use by another run (process ")) << err;
  EXPECT_TRUE(contains(err, ": " + command_line(first).substr(1, std::string(KOVRA_BINARY).size())))
      << err;
  // The first run carried on and wrote its own record and files.
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "-l 400000000"));
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: signal 15\n"));
  EXPECT_FALSE(fs::exists(dir.path / "x.lock"));
}

TEST(PrefixFaults, OutputThatIsAnInputIsRefused) {
  temp_dir dir;
  fs::copy_file(yeast0, dir.path / "x_run.txt");
  fs::copy_file(yeast25, dir.path / "net.gw");
  fs::create_symlink("net.gw", dir.path / "link.gw");
  fs::create_directory(dir.path / "sub");
  fs::create_symlink("../net.gw", dir.path / "sub" / "x_final_alignment.txt");
  write_file(dir.path / "x_S3_8_3_0.txt", "");
  write_file(dir.path / "x_S3_8_-1_7.txt", "");
  write_file(dir.path / "list.txt", "x_final_stats.txt\n");
  write_file(dir.path / "x_final_stats.txt", "");
  struct clash_case {
    args_t args;
    const char* message;
  };
  const clash_case cases[] = {
      {{"-G", "x_run.txt", "-H", yeast25, "-o", "x"},
       "The output file x_run.txt would overwrite the input file x_run.txt"},
      {{"-G", yeast0, "-H", "link.gw", "-o", "sub/x"},
       "The output file sub/x_final_alignment.txt would overwrite the input file link.gw"},
      {{"-G", yeast0, "-H", yeast25, "-o", "./x", "-d", "x_S3_8_3_0.txt", "-f", "3"},
       "The output file ./x_S3_8_3_0.txt would overwrite the input file x_S3_8_3_0.txt"},
      {{"-G", yeast0, "-H", yeast25, "-o", "x", "-i", "list.txt"},
       "The output file x_final_stats.txt would overwrite the input file ./x_final_stats.txt"},
      // Reports over a budget may have any generation's number.
      {{"-G", yeast0, "-H", yeast25, "-o", "x", "-d", "x_S3_8_-1_7.txt", "-T", "5", "-f", "2"},
       "The output file x_S3_8_-1_7.txt would overwrite the input file x_S3_8_-1_7.txt"},
  };
  const std::string before = read_file(dir.path / "x_run.txt");
  for (const clash_case& c : cases) {
    args_t a = c.args;
    a.insert(a.end(), {"-m", "S3", "-p", "8", "-s", "1"});
    if (std::find(a.begin(), a.end(), "-T") == a.end()) a.insert(a.end(), {"-n", "3"});
    const run_result r = run_in(dir.path, a);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.message) + ": choose another prefix (-o)\n");
  }
  EXPECT_EQ(read_file(dir.path / "x_run.txt"), before);
  EXPECT_EQ(read_file(dir.path / "net.gw"), read_file(yeast25));
}

// A run that would not fit is refused before it allocates: the message gives the estimate, what
// is available and the option to change; the record says the run ended by an error.
TEST(MemoryFaults, RunThatWouldNotFitIsRefusedBeforeAnyAllocation) {
  temp_dir dir;
  // Far beyond any machine's memory: 10^8 members of 1004 positions.
  run_result r = run_in(dir.path, yeast_run("x", {"-p", "100000000"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Not enough memory: the run needs about 640.")) << r.err;
  EXPECT_TRUE(r.err.ends_with(" GB available (physical memory); lower -p\n")) << r.err;
  EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), "\nended: error (exit status 1)\n"));

  SKIP_UNDER_ADDRESS_LIMIT();
  // A dense similarity matrix of human x human needs 334 MB (with -z only the listed pairs are
  // stored), a population of 20000 members 1.1 GB.
  write_file(dir.path / "sim.csv", "A1BG A1BG 0.5\n");
  const std::string limit = "ulimit -v 250000;";
  struct memory_case {
    args_t args;
    const char* needed;
    const char* remedy;
  };
  const memory_case cases[] = {
      {{"-G", human, "-H", human, "-o", "y", "-m", "EC", "-p", "4", "-n", "1", "-d", "sim.csv"},
       "0.34",
       "give -d a sparse file of pairs with -z"},
      {{"-G", yeast0, "-H", human, "-o", "y", "-m", "EC", "-p", "20000", "-n", "1"},
       "1.14",
       "lower -p"},
  };
  for (const memory_case& c : cases) {
    r = run_in(dir.path, c.args, limit);
    SCOPED_TRACE(c.remedy);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, std::string("Not enough memory: the run needs about ") + c.needed +
                                    " GB, more than the 0.2"))
        << r.err;
    EXPECT_TRUE(contains(r.err, std::string(" GB available (ulimit -v); ") + c.remedy + "\n"))
        << r.err;
  }
  // With -z the same similarities fit.
  args_t sparse = cases[0].args;
  sparse.push_back("-z");
  EXPECT_EQ(run_in(dir.path, sparse, limit).status, 0);
}

// The estimate is compared with what the system says is available, not with the physical memory
// alone: a run just below the physical memory, more than the system has free, is refused.
TEST(MemoryFaults, EstimateIsComparedWithTheAvailableMemory) {
  const double physical =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  kovra::memory_estimate need;
  need.population = physical - 1e6;
  EXPECT_KV_ERROR(kovra::memory_check(need),
                  ::testing::ContainsRegex("GB available \\((MemAvailable|cgroup memory\\.max less "
                                           "memory\\.current)"));
  const kovra::memory_room room = kovra::memory_available();
  EXPECT_GT(room.bytes, 0.0);
  EXPECT_LE(room.bytes, physical);
  EXPECT_FALSE(room.limit.empty());
}

TEST(InputFaults, PathsThatAreNoReadableFiles) {
  temp_dir dir;
  fs::create_directory(dir.path / "folder");
  fs::create_directory(dir.path / "folder.gw");
  fs::create_directory(dir.path / "folder.csv");
  write_file(dir.path / "list.txt", "folder\n");
  struct path_case {
    std::string g1, g2;
    args_t extra;
    const char* message;
  };
  const path_case cases[] = {
      {"folder", yeast25, {}, "network file: folder"},
      {"folder.gw", yeast25, {}, "network file: folder.gw"},
      {yeast0, "missing.el", {}, "Couldn't open network file: missing.el"},
      {"/proc/self/mem", yeast25, {}, "network file: /proc/self/mem"},
      {yeast0, yeast25, {"-d", "folder"}, "matrix file: folder"},
      {yeast0, yeast25, {"-d", "folder.csv", "-z"}, "matrix file: folder.csv"},
      {yeast0, yeast25, {"-i", "folder"}, "Error reading population file: folder"},
      {yeast0, yeast25, {"-i", "list.txt"}, "alignment file: ./folder"},
  };
  for (const path_case& c : cases) {
    args_t a = {"-G", c.g1, "-H", c.g2, "-o", "x", "-m", "EC", "-p", "4", "-n", "1"};
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    run_result r = run_in(dir.path, a);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << r.out << r.err;
  }
}

TEST(InputFaults, EmptyFilesNulBytesAndCrlf) {
  temp_dir dir;
  write_file(dir.path / "empty.el", "");
  write_file(dir.path / "empty.gw", "");
  write_file(dir.path / "empty.txt", "");
  write_file(dir.path / "empty.csv", "");
  write_file(dir.path / "small.el", "a b\nb c\n");
  write_file(dir.path / "nul.el", std::string("a\0x b\nb c\n", 10));
  write_file(dir.path / "crlf.sif", "a pp b\r\nb pp c\r\n");
  write_file(dir.path / "crlf.gw",
             "LEDA.GRAPH\r\nstring\r\nshort\r\n-2\r\n3\r\n|{a}|\r\n|{b}|\r\n|{c}|\r\n2\r\n"
             "1 2 0 |{}|\r\n2 3 0 |{}|\r\n");
  write_file(dir.path / "crlf.csv", "a\ta\t1\r\nb\tb\t1\r\nc\tc\t1\r\n");
  auto run = [&](args_t extra) {
    args_t a = {"-o", "x", "-m", "EC", "-p", "4", "-n", "2", "-s", "3"};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_in(dir.path, a);
  };
  // A network without edges is refused before any work: its scores would be 0 / 0.
  run_result r = run({"-G", "empty.el", "-H", "small.el"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Graph empty.el read. 0 vertices, 0 edges.")) << r.out;
  EXPECT_EQ(r.err, "Network file empty.el has no edges (wrong format?)\n");
  EXPECT_FALSE(contains(r.out, "score")) << r.out;

  r = run({"-G", "empty.gw", "-H", "small.el"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "File format error in network file: empty.gw")) << r.err;

  // With no header an empty file is no matrix: as a list of pairs, it lacks them all.
  r = run({"-G", "small.el", "-H", "small.el", "-d", "empty.txt", "-a", "0.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Need 9 = 3*3 elements in matrix file: empty.txt")) << r.err;

  r = run({"-G", "small.el", "-H", "small.el", "-d", "empty.csv", "-a", "0.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Need 9 = 3*3 elements in matrix file: empty.csv")) << r.err;

  write_file(dir.path / "list.txt", "empty.txt\n");
  r = run({"-G", "small.el", "-H", "small.el", "-i", "list.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "File format error in alignment file: ./empty.txt")) << r.err;

  // A NUL byte is part of a name like any other byte, and is written back whole.
  r = run({"-G", "nul.el", "-H", "nul.el"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string written = read_file(dir.path / "x_final_alignment.txt");
  EXPECT_TRUE(contains(written, std::string("a\0x ", 4))) << written;

  // CRLF files read like LF files: the same networks and the same perfect self-alignment.
  for (const char* net : {"crlf.sif", "crlf.gw"}) {
    r = run({"-G", net, "-H", "small.el", "-d", "crlf.csv", "-z", "-a", "0.5"});
    EXPECT_EQ(r.status, 0) << net << r.out << r.err;
    EXPECT_TRUE(contains(r.out, std::string("Graph ") + net + " read. 3 vertices, 2 edges."))
        << r.out;
  }
}

TEST(InputFaults, NumbersBeyondThirtyTwoBits) {
  temp_dir dir;
  write_file(dir.path / "small.el", "a b\nb c\n");
  write_file(dir.path / "huge_count.gw",
             "LEDA.GRAPH\nstring\nshort\n-2\n99999999999\n|{a}|\n|{b}|\n1\n1 2 0 |{}|\n");
  write_file(dir.path / "huge_edges.gw",
             "LEDA.GRAPH\nstring\nshort\n-2\n2\n|{a}|\n|{b}|\n99999999999\n1 2 0 |{}|\n");
  write_file(dir.path / "huge_end.gw",
             "LEDA.GRAPH\nstring\nshort\n-2\n2\n|{a}|\n|{b}|\n1\n1 4294967298 0 |{}|\n");
  write_file(dir.path / "huge_header.txt", "4294967299 3\n1 1 1\n1 1 1\n1 1 1\n");
  write_file(dir.path / "huge_value.txt", "3 3\n1 1 1\n1 1e40 1\n1 1 1\n");
  write_file(dir.path / "huge_value.csv", "a a 1e40\n");
  struct number_case {
    args_t args;
    const char* message;
  };
  const args_t base = {"-o", "x", "-m", "EC", "-p", "4", "-n", "2"};
  auto with = [&](args_t extra) {
    args_t a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const number_case cases[] = {
      {with({"-G", "huge_count.gw", "-H", "small.el"}),
       "File format error in network file: huge_count.gw"},
      {with({"-G", "huge_edges.gw", "-H", "small.el"}),
       "File format error in network file: huge_edges.gw"},
      {with({"-G", "huge_end.gw", "-H", "small.el"}),
       "File format error in network file: huge_end.gw"},
      {with({"-G", "small.el", "-H", "small.el", "-d", "huge_header.txt"}),
       "Need 9 = 3x3, not 4294967299x3, elements in matrix file: huge_header.txt"},
      {with({"-G", "small.el", "-H", "small.el", "-d", "huge_value.txt"}),
       "Disallowed non-finite number in matrix file: huge_value.txt"},
      {with({"-G", "small.el", "-H", "small.el", "-d", "huge_value.csv", "-z"}),
       "Disallowed non-finite number in matrix file (line = 1): huge_value.csv"},
      {with({"-G", "small.el", "-H", "small.el", "-s", "4294967296"}),
       "Random seed must be a non-negative integer."},
      {with({"-G", "small.el", "-H", "small.el", "-e", "1e400"}),
       "The ratio of elite members must be a real number between 0 and 1."},
      {with({"-G", "small.el", "-H", "small.el", "-f", "99999999999"}),
       "Frequency of output must be a non-negative integer no more than the number of "
       "generations."},
  };
  for (const number_case& c : cases) {
    run_result r = run_in(dir.path, c.args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  // Counts beyond their range are refused rather than clamped or wrapped: 2^32 + 5 threads is no
  // small number.
  run_result r = run_in(dir.path, args_t{"-o", "x", "-m", "EC", "-G", "small.el", "-H", "small.el",
                                         "-t", "4294967301", "-p", "1", "-n", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Option -t takes at most 1024, not \"4294967301\".\n");
}

TEST(ThreadFaults, ThreadCountsAreCappedAtMembersAndCores) {
  temp_dir dir;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int cores = CPU_COUNT(&allowed);
  struct thread_case {
    const char* threads;
    const char* members;
    int started;
  };
  const thread_case cases[] = {
      {"1024", "8", std::min(8, cores)},
      {"400", "400", std::min(400, cores)},
      {"1", "8", 1},
  };
  for (const thread_case& c : cases) {
    SCOPED_TRACE(c.threads);
    run_result r = run_in(dir.path, yeast_run("x", {"-t", c.threads, "-p", c.members}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string line = "\nthreads: " + std::to_string(c.started);
    if (std::to_string(c.started) != c.threads) line += std::string(" (-t ") + c.threads + ")";
    EXPECT_TRUE(contains(read_file(dir.path / "x_run.txt"), line + "\n")) << line;
  }
}

}  // namespace
