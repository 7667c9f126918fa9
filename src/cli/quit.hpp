// How the command line ends: its messages on standard error and the end of the process, with a
// hook that completes the run record first. Only the command line's driver ends the process.
#pragma once

namespace kovra {

// Formats like printf, writes to standard error and appends a newline. Does not end the process.
void kv_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with the given status. Output streams are flushed as by exit().
[[noreturn]] void kv_quit(int status);

// A function kv_quit calls once, before it ends the process, with the exit status (the run driver
// completes its run record with it). nullptr removes it.
using kv_quit_hook = void (*)(int status);
void kv_set_quit_hook(kv_quit_hook hook);

}  // namespace kovra
