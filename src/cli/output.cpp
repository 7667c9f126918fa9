// Output files written beside their names and renamed into place, the table of temporaries that a
// signal handler may remove, and the prefix lock. No name is ever opened through a link: the
// temporaries are created fresh under names of their own, and the lock refuses a link.
#include "cli/output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/kovra.hpp"
#include "cli/quit.hpp"

namespace kovra {

namespace {

// The names a signal handler may have to remove, kept in fixed buffers: a handler may neither
// allocate nor follow a string that the interrupted code is changing. An entry is claimed (2),
// then its name is filled and it is marked live (1); only live names are removed. The final
// files are staged six at a time (the run record among them), and the report writer holds one
// more.
constexpr int kSlots = 12;
constexpr std::size_t kNameBytes = 4104;  // PATH_MAX and a temporary's dot and suffix

struct name_slot {
  char name[kNameBytes];
  std::atomic<int> live{0};
};

name_slot g_temporaries[kSlots];
name_slot g_lock_name;
int g_lock_fd = -1;

// The clock in nanoseconds, mixed with kv_mix64 for names no earlier run has used.

int64_t clock_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void slot_fill(name_slot& slot, const std::string& name) {
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.live.store(1);
}

// What went wrong, for the message "WHAT: PATH (REASON)"; what is null when nothing did.
struct failure {
  const char* what = nullptr;
  int error = 0;
  const char* reason = nullptr;  // said instead of the system's reason for error
};

// A name that is a link: written through, it would change the file the link points to.
constexpr char kLinkReason[] = "a symbolic link: outputs are never written through links";

[[noreturn]] void output_failed(const failure& f, const std::string& path) {
  output_stdout_wait(nullptr, 1.0);  // what was printed comes first, unless its reader stalled
  kv_error("%s: %s (%s)", f.what, path.c_str(),
           f.reason != nullptr ? f.reason : std::strerror(f.error != 0 ? f.error : EIO));
  kv_quit(1);
}

[[noreturn]] void output_failed(const char* what, const std::string& path, int error) {
  output_failed(failure{what, error, nullptr}, path);
}

void fail_on(const failure& f, const std::string& path) {
  if (f.what != nullptr) output_failed(f, path);
}

// Removes the temporary of out after a failed write.
failure output_abandon(output_file& out, const char* what, int error) {
  if (out.file != nullptr) std::fclose(out.file);
  out.file = nullptr;
  if (out.slot >= 0) {
    unlink(out.temp_path.c_str());
    g_temporaries[out.slot].live.store(0);
    out.slot = -1;
  }
  return failure{what, error};
}

// The stream's writes, which keep the reason of the first failure (a stdio stream keeps only
// that one happened).
ssize_t output_stream_write(void* cookie, const char* data, std::size_t size) {
  output_file& out = *static_cast<output_file*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(out.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (out.error == 0) out.error = n < 0 ? errno : EIO;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int output_stream_close(void* cookie) {
  output_file& out = *static_cast<output_file*>(cookie);
  const int status = close(out.fd);
  if (status != 0 && out.error == 0) out.error = errno;
  out.fd = -1;
  return status;
}

// Makes out.file write to fd, which it then owns.
failure output_stream(output_file& out, int fd) {
  out.fd = fd;
  out.error = 0;
  cookie_io_functions_t io{};
  io.write = output_stream_write;
  io.close = output_stream_close;
  out.file = fopencookie(&out, "w", io);
  if (out.file != nullptr) return failure{};
  const int error = errno;
  close(fd);
  out.fd = -1;
  return output_abandon(out, "Couldn't open file", error);
}

// What stands under an output's name: nothing (or a regular file), which a rename replaces; a
// device or a pipe, written directly; or a folder or a link, refused.
failure check_name(const std::string& path, bool& direct) {
  direct = false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return failure{};
  if (S_ISLNK(st.st_mode)) return failure{"Couldn't open file", ELOOP, kLinkReason};
  if (S_ISDIR(st.st_mode)) return failure{"Couldn't open file", EISDIR};
  // A device or a pipe cannot be replaced by a rename: it takes the bytes as they come.
  direct = !S_ISREG(st.st_mode);
  return failure{};
}

// The temporary's name: ".NAME.XXXXXX" in the name's folder, the six characters new for every
// try.
std::string temporary_name(const std::string& path, uint64_t draw) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string temp = path.substr(0, name_at) + "." + path.substr(name_at) + ".";
  for (int k = 0; k < 6; ++k, draw /= 62) temp += kLetters[draw % 62];
  return temp;
}

// Opens a temporary made for out: created by this call (never an existing file, never through
// a link), its name kept in out's slot for the signal handler once it exists.
failure open_temporary(output_file& out) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint64_t draw = kv_mix64(static_cast<uint64_t>(getpid()) << 32 ^
                                   static_cast<uint64_t>(clock_ns()) ^ counter++ << 48);
    out.temp_path = temporary_name(out.path, draw);
    if (out.temp_path.size() >= kNameBytes) return failure{"Couldn't open file", ENAMETOOLONG};
    std::memcpy(g_temporaries[out.slot].name, out.temp_path.c_str(), out.temp_path.size() + 1);
    // Listed before it is made, so that a second signal arriving just after the open still
    // finds it; a name that was taken is unlisted again (a signal in between could only remove
    // a file under a name drawn new for this try).
    g_temporaries[out.slot].live.store(1);
    const int fd = open(out.temp_path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return output_stream(out, fd);
    const int open_error = errno;
    g_temporaries[out.slot].live.store(2);
    if (open_error != EEXIST) return failure{"Couldn't open file", open_error};
  }
  return failure{"Couldn't open file", EEXIST};
}

failure try_open(output_file& out, const std::string& path) {
  out.path = path;
  out.temp_path = path;
  out.slot = -1;
  bool direct = false;
  const failure refused = check_name(path, direct);
  if (refused.what != nullptr) return refused;
  if (direct) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure{"Couldn't open file", errno};
    return output_stream(out, fd);
  }
  for (int k = 0; k < kSlots && out.slot < 0; ++k) {
    int free_entry = 0;
    if (g_temporaries[k].live.compare_exchange_strong(free_entry, 2)) out.slot = k;
  }
  if (out.slot < 0) return failure{"Couldn't open file", EMFILE};
  const failure f = open_temporary(out);
  if (f.what != nullptr && out.slot >= 0) {
    g_temporaries[out.slot].live.store(0);
    out.slot = -1;
  }
  return f;
}

failure try_close(output_file& out, output_sync sync) {
  if (std::fflush(out.file) != 0 || std::ferror(out.file) || out.error != 0)
    return output_abandon(out, "Error writing file", out.error);
  if (out.slot >= 0 && sync == output_sync::disk && fsync(out.fd) != 0)
    return output_abandon(out, "Error writing file", errno);
  std::FILE* file = out.file;
  out.file = nullptr;
  if (std::fclose(file) != 0 || out.error != 0)
    return output_abandon(out, "Error writing file", out.error);
  return failure{};
}

failure try_commit(output_file& out) {
  if (out.slot < 0) return failure{};  // written directly
  if (std::rename(out.temp_path.c_str(), out.path.c_str()) != 0)
    return output_abandon(out, "Error writing file", errno);
  g_temporaries[out.slot].live.store(0);
  out.slot = -1;
  return failure{};
}

// Makes the renames into folder last across a crash of the system. A file system that cannot
// sync a folder (EINVAL) renames durably without it.
failure sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure{"Error writing file", errno};
  const int status = fsync(fd);
  const int error = errno;
  close(fd);
  if (status != 0 && error != EINVAL) return failure{"Error writing file", error};
  return failure{};
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

failure try_write_text(const std::string& path, std::string_view text, output_sync sync) {
  output_file out;
  failure f = try_open(out, path);
  if (f.what != nullptr) return f;
  std::fwrite(text.data(), 1, text.size(), out.file);
  f = try_close(out, sync);
  return f.what != nullptr ? f : try_commit(out);
}

// ---- The report writer ----
//
// One thread writes the queued files in order, so that the generations go on while the disk
// renames them into place. A failure drops the files queued after it; the main thread reports it
// the next time it queues or waits.

struct queued_file {
  std::string path;
  std::string text;
};

struct report_writer {
  std::mutex mutex;
  std::condition_variable work;  // the thread waits here for files
  std::condition_variable idle;  // waiters wait here for the queue to empty
  std::deque<queued_file> files;
  bool busy = false;  // the thread is writing one
  failure failed;
  std::string failed_path;
  std::thread thread;
};

// Made once and never destroyed: the thread outlives every static destructor (it only ever waits
// once the queue is empty).
report_writer* g_writer = nullptr;

void writer_main(report_writer* w) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(w->mutex);
  for (;;) {
    w->work.wait(lock, [&] { return !w->files.empty(); });
    queued_file next = std::move(w->files.front());
    w->files.pop_front();
    // Nothing queued after a failure is written until the failure has been reported.
    if (w->failed.what == nullptr) {
      w->busy = true;
      lock.unlock();
      const failure f = try_write_text(next.path, next.text, output_sync::none);
      lock.lock();
      w->busy = false;
      if (f.what != nullptr) {
        w->failed = f;
        w->failed_path = next.path;
      }
    }
    if (w->files.empty()) w->idle.notify_all();
  }
}

// Takes the failure the writer met, once: it is reported once, and the writing goes on after it
// (only the way out of the run follows). Called with the mutex held.
failure take_failure(std::string& path) {
  const failure f = g_writer->failed;
  path = g_writer->failed_path;
  g_writer->failed = failure{};
  return f;
}

// Waits until every queued file is written; the first failure, if any.
failure writer_drain(std::string& path) {
  if (g_writer == nullptr) return failure{};
  std::unique_lock<std::mutex> lock(g_writer->mutex);
  g_writer->idle.wait(lock, [] { return g_writer->files.empty() && !g_writer->busy; });
  return take_failure(path);
}

}  // namespace

void output_open(output_file& out, const std::string& path) {
  fail_on(try_open(out, path), path);
}

void output_close(output_file& out, output_sync sync) {
  fail_on(try_close(out, sync), out.path);
}

namespace {

// A second name, beside it, for each file the set replaces: a rename then only moves names, and
// the old file's blocks are freed after the last rename (freeing a large file inside the renames
// would widen the moment in which a kill leaves some files of each run). A name that cannot be
// made only loses that speed-up; a kill leaves them as temporaries the next run removes.
std::vector<std::string> hold_replaced(std::span<output_file* const> files) {
  std::vector<std::string> held;
  for (const output_file* out : files) {
    if (out->temp_path == out->path) continue;  // written directly: nothing is replaced
    const std::string name = temporary_name(
        out->path, kv_mix64(static_cast<uint64_t>(clock_ns()) ^ held.size() << 56));
    if (link(out->path.c_str(), name.c_str()) == 0) held.push_back(name);
  }
  return held;
}

}  // namespace

void output_commit_set(std::span<output_file* const> files) {
  const std::vector<std::string> held = hold_replaced(files);
  for (output_file* out : files) fail_on(try_commit(*out), out->path);
  std::vector<std::string> synced;
  for (const output_file* out : files) {
    if (out->temp_path == out->path) continue;  // written directly: no rename to keep
    const std::string folder = folder_of(out->path);
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    fail_on(sync_folder(folder), folder);
    synced.push_back(folder);
  }
  for (const std::string& name : held) unlink(name.c_str());
}

void output_remove_stale_temporaries(const std::string& beside,
                                     const std::function<bool(std::string_view)>& ours) {
  const std::string folder = folder_of(beside);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;  // the writes that follow say what is wrong, if anything
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(listing)) {
    // ".NAME.XXXXXX": a dot, the name, a dot and six letters or digits.
    const std::string_view name(entry->d_name);
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') continue;
    const std::string_view suffix = name.substr(name.size() - 6);
    if (!std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    if (ours(name.substr(1, name.size() - 8))) stale.emplace_back(name);
  }
  for (const std::string& name : stale) unlinkat(dirfd(listing), name.c_str(), 0);
  closedir(listing);
}

void output_check_name(const std::string& path) {
  bool direct = false;
  fail_on(check_name(path, direct), path);
}

void output_write_text(const std::string& path, std::string_view text, output_sync sync) {
  fail_on(try_write_text(path, text, sync), path);
}

void output_queue_text(const std::string& path, std::string text) {
  if (g_writer == nullptr) {
    g_writer = new report_writer;
    try {
      g_writer->thread = std::thread(writer_main, g_writer);
      g_writer->thread.detach();
    } catch (const std::system_error&) {
      kv_error("Error creating thread for the reports. Too many threads?");
      kv_quit(1);
    }
  }
  failure f;
  std::string failed_path;
  {
    std::lock_guard<std::mutex> lock(g_writer->mutex);
    f = take_failure(failed_path);
    // A version still waiting is superseded: only the newest is written, so that a disk that
    // falls behind never holds up the run's end with versions no one will read.
    std::deque<queued_file>& files = g_writer->files;
    const auto older = std::find_if(files.begin(), files.end(),
                                    [&](const queued_file& q) { return q.path == path; });
    if (older != files.end()) files.erase(older);
    if (f.what == nullptr) files.push_back(queued_file{path, std::move(text)});
  }
  fail_on(f, failed_path);
  g_writer->work.notify_one();
}

void output_queue_wait() {
  std::string path;
  const failure f = writer_drain(path);
  fail_on(f, path);
}

void output_queue_drain() {
  std::string ignored;
  writer_drain(ignored);
}

namespace {

// The record a second signal leaves, in two fixed buffers: the main thread fills the one not in
// use and then switches, so the handler always finds a whole text. Too long a text is not kept
// (the record then stays as last written).
constexpr std::size_t kLastWordsBytes = std::size_t{1} << 18;

struct last_words {
  char path[kNameBytes];
  char temp[kNameBytes];  // its own temporary, made fresh by the handler
  char text[kLastWordsBytes];
  std::size_t head = 0;   // bytes before the ending's place
  std::size_t total = 0;  // bytes in all
};

last_words g_last_words[2];
std::atomic<int> g_last_words_at{-1};  // the buffer in use; -1 for none

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void output_set_last_words(const std::string& path, std::string_view head, std::string_view tail) {
  const int next = g_last_words_at.load() == 0 ? 1 : 0;
  last_words& w = g_last_words[next];
  // Its own temporary: the one of the record's last version may be half-written.
  const std::string temp = temporary_name(path, kv_mix64(static_cast<uint64_t>(clock_ns()) ^
                                                         static_cast<uint64_t>(getpid()) << 40));
  if (path.empty() || temp.size() >= kNameBytes || head.size() + tail.size() > kLastWordsBytes) {
    g_last_words_at.store(-1);
    return;
  }
  std::memcpy(w.path, path.c_str(), path.size() + 1);
  std::memcpy(w.temp, temp.c_str(), temp.size() + 1);
  std::memcpy(w.text, head.data(), head.size());
  std::memcpy(w.text + head.size(), tail.data(), tail.size());
  w.head = head.size();
  w.total = head.size() + tail.size();
  g_last_words_at.store(next);
}

void output_write_last_words(const char* ending) {
  const int at = g_last_words_at.load();
  if (at < 0) return;
  const last_words& w = g_last_words[at];
  const char* temp = w.temp;
  const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const bool written = write_all(fd, w.text, w.head) &&
                       write_all(fd, ending, std::strlen(ending)) &&
                       write_all(fd, w.text + w.head, w.total - w.head) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(temp, w.path) != 0) unlink(temp);
}

namespace {

// Standard output through a relay, when it is a pipe or a socket: the process writes into a pipe
// of its own that never blocks (a full one loses the bytes), and a thread hands them to the real
// output, blocking there in its place. The thread is abandoned when the process ends.
struct stdout_relay {
  int real_fd = -1;  // the standard output as the process got it
  int read_fd = -1;  // the relay pipe's end the thread reads
  std::atomic<bool> busy{false};     // the thread holds bytes it has not yet handed on
  std::atomic<bool> dropped{false};  // bytes were lost: the real output went away
  std::atomic<uint64_t> delivered{0};
};

stdout_relay* g_relay = nullptr;  // made once, never destroyed (its thread may be blocked)

void relay_main(stdout_relay* relay) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    pollfd ready{relay->read_fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0) continue;  // EINTR
    // Marked before the read, so that a waiter that finds the pipe empty finds the thread busy
    // until the bytes are out.
    relay->busy.store(true);
    const ssize_t got = read(relay->read_fd, buffer.data(), buffer.size());
    if (got == 0) {  // every writer closed: nothing more will come
      relay->busy.store(false);
      return;
    }
    for (ssize_t done = 0; got > 0 && done < got;) {
      const ssize_t n =
          write(relay->real_fd, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        relay->dropped.store(true);  // a reader that went away: the rest goes nowhere
        break;
      }
      done += n;
      relay->delivered.fetch_add(static_cast<uint64_t>(n));
    }
    relay->busy.store(false);
  }
}

// Whether everything written to standard output so far has been handed on.
bool relay_drained(const stdout_relay& relay) {
  int pending = 0;
  if (ioctl(STDOUT_FILENO, FIONREAD, &pending) != 0) return true;
  return pending == 0 && !relay.busy.load();
}

}  // namespace

void output_relay_stdout() {
  struct stat st {};
  if (g_relay != nullptr || fstat(STDOUT_FILENO, &st) != 0) return;
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);  // room for a reader's pause; the default otherwise
  const int real_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (real_fd < 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
    close(ends[0]);
    close(ends[1]);
    if (real_fd >= 0) close(real_fd);
    return;
  }
  auto* relay = new stdout_relay;
  relay->real_fd = real_fd;
  relay->read_fd = ends[0];
  try {
    std::thread(relay_main, relay).detach();
  } catch (const std::system_error&) {
    close(ends[0]);
    close(ends[1]);
    close(real_fd);
    delete relay;
    return;  // standard output stays as it was
  }
  std::fflush(stdout);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  g_relay = relay;
}

bool output_stdout_wait(bool (*give_up)(), double stalled_seconds) {
  std::fflush(stdout);
  if (g_relay == nullptr) return true;
  uint64_t seen = g_relay->delivered.load();
  auto last_progress = std::chrono::steady_clock::now();
  while (!relay_drained(*g_relay)) {
    if (give_up != nullptr && give_up()) return false;
    const auto now = std::chrono::steady_clock::now();
    const uint64_t delivered = g_relay->delivered.load();
    if (delivered != seen) {
      seen = delivered;
      last_progress = now;
    } else if (stalled_seconds >= 0.0 &&
               std::chrono::duration<double>(now - last_progress).count() >= stalled_seconds) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool output_stdout_lost() {
  return std::ferror(stdout) != 0 || (g_relay != nullptr && g_relay->dropped.load());
}

void output_remove_temporaries() {
  for (name_slot& slot : g_temporaries) {
    if (slot.live.load() == 1) unlink(slot.name);
  }
  if (g_lock_name.live.exchange(0) == 1) unlink(g_lock_name.name);
}

void output_lock(const std::string& lock_path, const std::string& prefix,
                 const std::string& command_line) {
  if (lock_path.size() >= kNameBytes) output_failed("Couldn't open file", lock_path, ENAMETOOLONG);
  int fd = -1;
  for (;;) {
    fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP)
      output_failed(failure{"Couldn't open file", ELOOP, kLinkReason}, lock_path);
    if (fd < 0) output_failed("Couldn't open file", lock_path, errno);
    // Another name of the same file (a hard link) would have its bytes replaced by the lock's.
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && (!S_ISREG(opened.st_mode) || opened.st_nlink > 1)) {
      close(fd);
      output_failed(failure{"Couldn't open file", EEXIST,
                            "has other names or is no regular file: remove it"},
                    lock_path);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error != EWOULDBLOCK) output_failed("Couldn't open file", lock_path, error);
      char holder[512];
      const ssize_t got = pread(fd, holder, sizeof holder - 1, 0);
      std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
      while (length > 0 && (holder[length - 1] == '\n' || holder[length - 1] == '\0')) --length;
      holder[length] = '\0';
      close(fd);
      std::fflush(stdout);
      kv_error("The output prefix %s is in use by another run (%s)", prefix.c_str(),
               length > 0 ? holder : "process unknown");
      kv_quit(1);
    }
    // The holder before us may have removed the file between our open and our lock: then the
    // lock is on a file that no longer has the name, and the name must be opened again.
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && stat(lock_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      break;
    close(fd);
  }
  const std::string text =
      "process " + std::to_string(static_cast<long long>(getpid())) + ": " + command_line + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) < 0)
    output_failed("Error writing file", lock_path, errno);
  g_lock_fd = fd;
  slot_fill(g_lock_name, lock_path);
}

void output_unlock() {
  if (g_lock_name.live.exchange(0) == 1) unlink(g_lock_name.name);
  if (g_lock_fd >= 0) close(g_lock_fd);
  g_lock_fd = -1;
}

}  // namespace kovra
