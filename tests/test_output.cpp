// Tests of the output writer: a file appears whole under its name or not at all, the previous file
// stays when a write fails, failures name the file and the system's reason, no temporary is left
// behind, and the prefix lock keeps a second holder out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "test_support.hpp"

using namespace kovra;

namespace {

using kvtest::read_file;
using kvtest::temp_dir;
using kvtest::write_file;
namespace fs = std::filesystem;

TEST(Output, ReplacesTheFileWholeAndLeavesNoTemporary) {
  temp_dir dir;
  const std::string path = (dir.path / "out.txt").string();
  write_file(path, "old\n");
  output_file out;
  output_open(out, path);
  std::fputs("new\n", out.file);
  output_close(out);
  // Staged: the old file is still what a reader sees.
  EXPECT_EQ(read_file(path), "old\n");
  output_file* const set[] = {&out};
  output_commit_set(set);
  EXPECT_EQ(read_file(path), "new\n");
  output_write_text(path, "again\n");
  EXPECT_EQ(read_file(path), "again\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(Output, FailuresNameTheFileAndTheReasonAndKeepThePreviousFile) {
  temp_dir dir;
  const std::string path = (dir.path / "out.txt").string();
  write_file(path, "old\n");
  fs::create_directory(dir.path / "folder");
  const std::string big(1 << 16, 'x');
  struct failure_case {
    std::string path;
    std::string message;
    bool size_limit;  // writes beyond 4 KiB fail as on a full disk
  };
  const failure_case cases[] = {
      {path, "^Error writing file: " + path + " \\(File too large\\)\n$", true},
      {(dir.path / "no" / "x.txt").string(),
       "^Couldn't open file: .*/no/x.txt \\(No such file or directory\\)\n$", false},
      {(dir.path / "folder").string(), "^Couldn't open file: .*/folder \\(Is a directory\\)\n$",
       false},
      {"/dev/full", "^Error writing file: /dev/full \\(No space left on device\\)\n$", false},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.path);
    auto write = [&] {
      if (c.size_limit) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      output_write_text(c.path, big);
    };
    EXPECT_EXIT(write(), testing::ExitedWithCode(1), c.message);
  }
  EXPECT_EQ(read_file(path), "old\n");
  for (const auto& entry : fs::directory_iterator(dir.path))  // no temporary left
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// The names in dir, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Output, RemovesTheTemporariesNotYetCommitted) {
  temp_dir dir;
  output_file staged, committed;
  output_open(staged, (dir.path / "a.txt").string());
  output_close(staged);
  output_open(committed, (dir.path / "b.txt").string());
  output_close(committed);
  output_file* const set[] = {&committed};
  output_commit_set(set);
  // The staged file's temporary is hidden beside its name, under a name of its own.
  const std::vector<std::string> before = names_in(dir.path);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0].starts_with(".a.txt.") && before[0].size() == 13) << before[0];
  EXPECT_EQ(fs::path(staged.temp_path).filename(), before[0]);
  output_remove_temporaries();
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"b.txt"});
}

// Links planted where a writer could be led to write (the temporary's old name, ".tmp") are
// never followed: the files they point to keep their bytes, and the output is a file of its own.
// Each write makes a new temporary, so two writes of one name never share one.
TEST(Output, WritesNeverThroughLinksAndEveryTemporaryIsNew) {
  temp_dir dir;
  const fs::path victim = dir.path / "victim.txt";
  const fs::path other = dir.path / "other.txt";
  write_file(victim, "victim\n");
  write_file(other, "other\n");
  const std::string path = (dir.path / "out.txt").string();
  fs::create_symlink(victim, path + ".tmp");
  fs::create_hard_link(other, (dir.path / "out2.txt.tmp"));
  const std::string path2 = (dir.path / "out2.txt").string();
  output_write_text(path, "new\n");
  output_write_text(path2, "new2\n");
  EXPECT_EQ(read_file(victim), "victim\n");
  EXPECT_EQ(read_file(other), "other\n");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(read_file(path2), "new2\n");
  // A hard link at the name itself: the rename gives the name a new file, the other name keeps
  // the old one.
  fs::create_hard_link(other, dir.path / "shared.txt");
  output_write_text((dir.path / "shared.txt").string(), "shared\n");
  EXPECT_EQ(read_file(other), "other\n");
  EXPECT_EQ(read_file(dir.path / "shared.txt"), "shared\n");
  output_file a, b;
  output_open(a, path);
  output_open(b, path);
  EXPECT_NE(a.temp_path, b.temp_path);
  output_close(a);
  output_close(b);
  output_remove_temporaries();
}

TEST(Output, NamesThatAreLinksOrFoldersAreRefused) {
  temp_dir dir;
  const fs::path victim = dir.path / "victim.txt";
  write_file(victim, "victim\n");
  fs::create_symlink(victim, dir.path / "link.txt");
  fs::create_symlink(dir.path / "missing.txt", dir.path / "dangling.txt");
  fs::create_directory(dir.path / "folder.txt");
  const std::string link_reason = "a symbolic link: outputs are never written through links";
  struct refusal_case {
    std::string name;
    std::string reason;
  };
  const refusal_case cases[] = {
      {"link.txt", link_reason}, {"dangling.txt", link_reason}, {"folder.txt", "Is a directory"}};
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path / c.name).string();
    const std::string message = "^Couldn't open file: " + path + " \\(" + c.reason + "\\)\n$";
    EXPECT_EXIT(output_check_name(path), testing::ExitedWithCode(1), message);
    EXPECT_EXIT(output_write_text(path, "new\n"), testing::ExitedWithCode(1), message);
  }
  EXPECT_EQ(read_file(victim), "victim\n");
  EXPECT_FALSE(fs::exists(dir.path / "missing.txt"));
  output_check_name((dir.path / "victim.txt").string());  // a file, replaced by a rename: fine
  output_check_name((dir.path / "new.txt").string());     // nothing there yet: fine
}

TEST(Output, LockKeepsOutASecondHolderAndGoesAtTheEnd) {
  temp_dir dir;
  const std::string lock = (dir.path / "x.lock").string();
  output_lock(lock, "x", "kovra -o x");
  EXPECT_EQ(read_file(lock), "process " + std::to_string(getpid()) + ": kovra -o x\n");
  EXPECT_EXIT(output_lock(lock, "x", "kovra again"), testing::ExitedWithCode(1),
              "^The output prefix x is in use by another run \\(process [0-9]+: kovra -o x\\)\n$");
  output_unlock();
  EXPECT_FALSE(fs::exists(lock));
  output_lock(lock, "x", "kovra -o x");  // free again
  output_unlock();
}

// A lock name that is a link (symbolic or hard) would have the lock's bytes written into another
// file: it is refused and the file keeps its bytes.
TEST(Output, LockRefusesLinks) {
  temp_dir dir;
  const fs::path victim = dir.path / "victim.txt";
  write_file(victim, "victim\n");
  const std::string symbolic = (dir.path / "s.lock").string();
  const std::string hard = (dir.path / "h.lock").string();
  fs::create_symlink(victim, symbolic);
  fs::create_hard_link(victim, hard);
  EXPECT_EXIT(output_lock(symbolic, "s", "kovra -o s"), testing::ExitedWithCode(1),
              "^Couldn't open file: " + symbolic +
                  " \\(a symbolic link: outputs are never written through links\\)\n$");
  EXPECT_EXIT(output_lock(hard, "h", "kovra -o h"), testing::ExitedWithCode(1),
              "^Couldn't open file: " + hard +
                  " \\(has other names or is no regular file: remove it\\)\n$");
  EXPECT_EQ(read_file(victim), "victim\n");
  EXPECT_TRUE(fs::is_symlink(symbolic));
}

// The files of a set are all renamed, in their order, and a name queued again before it was
// written is written once with its newest text.
TEST(Output, CommitsASetAndWritesTheNewestQueuedVersion) {
  temp_dir dir;
  output_file a, b;
  output_open(a, (dir.path / "a.txt").string());
  std::fputs("a\n", a.file);
  output_close(a);
  output_open(b, (dir.path / "b.txt").string());
  std::fputs("b\n", b.file);
  output_close(b);
  output_file* set[] = {&a, &b};
  output_commit_set(set);
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(read_file(dir.path / "b.txt"), "b\n");
  const std::string queued = (dir.path / "q.txt").string();
  for (int k = 0; k < 200; ++k) output_queue_text(queued, "version " + std::to_string(k) + "\n");
  output_queue_wait();
  EXPECT_EQ(read_file(queued), "version 199\n");
}

}  // namespace
