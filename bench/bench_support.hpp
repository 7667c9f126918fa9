// What the benchmarks share.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Sends standard output to /dev/null for its lifetime: the readers print one line per file,
// which would mix into the benchmark's own report.
struct quiet_stdout {
  int saved = -1;
  quiet_stdout() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~quiet_stdout() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  quiet_stdout(const quiet_stdout&) = delete;
  quiet_stdout& operator=(const quiet_stdout&) = delete;
};
