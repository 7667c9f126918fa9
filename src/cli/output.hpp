// Output files that appear whole or not at all, and the lock that gives one run its prefix.
// A file is written to a temporary of its own beside its name (".NAME.XXXXXX" in the same folder,
// created fresh by the open: never an existing file, never through a link), flushed, synced and
// closed, and only then renamed over its name, so a reader never sees a cut file under an output
// name. A name that is a symbolic link or a folder is refused; names that exist and are no
// regular files (devices, pipes) are written directly. Every failure removes the temporary,
// leaves whatever was under the name, prints "Couldn't open file: NAME (REASON)" or "Error
// writing file: NAME (REASON)" on standard error and ends the run with exit status 1. Everything
// runs on the calling (main) thread but the queued reports.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kovra {

// An output being written. Stays where it is while open (its stream refers to it).
struct output_file {
  std::string path;           // the name it is committed under
  std::string temp_path;      // where it is written until then (path itself when written directly)
  std::FILE* file = nullptr;  // buffered; its writes go to fd
  int fd = -1;
  int error = 0;  // errno of the first write that failed
  int slot = -1;  // its entry among the temporaries that output_remove_temporaries removes
};

// Whether closing a file waits for the disk. Every file is renamed into place whole either way, so
// no reader, and no ending of the process, sees it cut; without the wait only a crash of the
// system could lose its last version. The final files and the run record's last version wait; the
// reports, rewritten many times a run, do not (the wait costs milliseconds a file).
enum class output_sync { disk, none };

// Starts the file: writes go to out.file.
void output_open(output_file& out, const std::string& path);
// Flushes, syncs (unless told not to) and closes what was written: the file is staged, not yet
// under its name.
void output_close(output_file& out, output_sync sync = output_sync::disk);
// Renames the staged files over their names in the order given, then syncs their folders, so
// that the renames survive a crash of the system too.
void output_commit_set(std::span<output_file* const> files);
// Removes, from the folder of the name beside, the temporaries that an ending which left no time
// for cleaning (SIGKILL, a crash) left there: hidden names ".NAME.XXXXXX" whose NAME ours
// accepts. For a run that holds its prefix's lock, so that none is still being written.
void output_remove_stale_temporaries(const std::string& beside,
                                     const std::function<bool(std::string_view)>& ours);
// Refuses path, as output_open would, when it is a folder or a symbolic link: for the names
// checked before any work.
void output_check_name(const std::string& path);
// The whole text as the file path: open, write, close and commit.
void output_write_text(const std::string& path, std::string_view text,
                       output_sync sync = output_sync::disk);

// The reports' files, written in the order queued by a thread of their own (without waiting for
// the disk), so that the run goes on meanwhile; a file queued again before its earlier version
// was written is written once, in its new place. After a failed write the files queued later are
// dropped, and the next call of output_queue_text or output_queue_wait ends the run with its
// message.
void output_queue_text(const std::string& path, std::string text);
// Waits until every queued file is written.
void output_queue_wait();
// The same, ignoring any failure (on the way out of a failed run).
void output_queue_drain();

// When standard output is a pipe or a socket, puts a relay in front of it so that printing never
// blocks: what is printed goes to a pipe of the process's own, which a thread empties into the
// real output. When the reader stalls and that pipe is full (a megabyte), printed text is lost
// instead of stopping the run. Called once, by the command-line driver, before anything is
// printed that must not be lost.
void output_relay_stdout();
// Flushes standard output and waits until the relay has handed everything on. Gives up, false,
// when give_up (if any) says so or when the reader has taken nothing for stalled_seconds (never,
// when negative). True at once without a relay.
bool output_stdout_wait(bool (*give_up)(), double stalled_seconds);
// Whether printed text was lost: a failed write of standard output, or a reader that went away.
bool output_stdout_lost();

// Removes every temporary not yet committed and the prefix lock's file. Async-signal-safe: a
// signal handler that ends the process calls it, as does a fatal error.
void output_remove_temporaries();

// What the run record should say when a second signal ends the run at once: the text up to the
// ending's place and the rest. output_write_last_words writes it with the ending given, through
// a temporary of its own, and is async-signal-safe. An empty path keeps nothing.
void output_set_last_words(const std::string& path, std::string_view head, std::string_view tail);
void output_write_last_words(const char* ending);

// Takes the exclusive lock of a prefix, held until the process ends (the kernel releases it if
// the process dies): the file lock_path is created, locked and given "process PID: COMMAND".
// A lock_path that is a symbolic link, a hard link of another file or no regular file is
// refused ("Couldn't open file: ...") and left as it is.
// When another process holds it, prints "The output prefix PREFIX is in use by another run
// (process ...)" naming it and ends the run with exit status 1.
void output_lock(const std::string& lock_path, const std::string& prefix,
                 const std::string& command_line);
// Removes the lock's file at the end of the run (the lock goes with the process).
void output_unlock();

}  // namespace kovra
