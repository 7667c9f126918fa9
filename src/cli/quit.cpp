#include "cli/quit.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kovra {

namespace {
std::atomic<kv_quit_hook> quit_hook{nullptr};
}  // namespace

void kv_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void kv_set_quit_hook(kv_quit_hook hook) {
  quit_hook.store(hook);
}

void kv_quit(int status) {
  // Taken out before it runs, so that a failure inside the hook cannot call it again.
  if (kv_quit_hook hook = quit_hook.exchange(nullptr)) hook(status);
  std::exit(status);
}

}  // namespace kovra
