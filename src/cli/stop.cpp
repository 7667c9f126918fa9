// The stop flag, set by the signal handler and read by every long loop, and the deadline of the
// time budget. Both are lock-free atomics: the handler runs on the main thread (the workers block
// the stop signals), the loops on any thread.
#include "cli/stop.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>

#include "base/kovra.hpp"
#include "cli/output.hpp"

namespace kovra {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_late{0};          // a stop signal taken after stop_hold

constexpr char kFirstSignalMessage[] =
    "Stopping after the current step; the best alignment so far will be written (signal again to "
    "stop now)\n";

extern "C" void on_stop_signal(int signal_number) {
  if (g_signal.load() != 0) {
    output_remove_temporaries();
    // "ended: signal N at once", N below 100.
    char ending[] = "ended: signal NN at once\n";
    char* at = ending + 14;
    if (signal_number >= 10) *at++ = static_cast<char>('0' + signal_number / 10 % 10);
    *at++ = static_cast<char>('0' + signal_number % 10);
    const char rest[] = " at once\n";
    for (const char c : rest) *at++ = c;
    output_write_last_words(ending);
    _exit(128 + signal_number);
  }
  g_signal.store(signal_number);
  // Nothing to do about a message that cannot be written.
  const ssize_t ignored = write(STDERR_FILENO, kFirstSignalMessage, sizeof kFirstSignalMessage - 1);
  (void)ignored;
}

void stop_signals_set(sigset_t& set) {
  sigemptyset(&set);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, number);
}

}  // namespace

void stop_catch_signals() {
  static_assert(std::atomic<int>::is_always_lock_free);
  g_signal.store(0);
  g_late.store(0);
  // A run before this one in the same process held them at its end.
  sigset_t stops;
  stop_signals_set(stops);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int stop_signal() {
  return g_signal.load(std::memory_order_relaxed);
}

int stop_hold() {
  sigset_t stops;
  stop_signals_set(stops);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // One that came as they were blocked, before its handler ran, counts as the first.
  const timespec now{0, 0};
  const int pending = sigtimedwait(&stops, nullptr, &now);
  if (pending > 0 && g_signal.load() == 0) {
    g_signal.store(pending);
    const ssize_t ignored =
        write(STDERR_FILENO, kFirstSignalMessage, sizeof kFirstSignalMessage - 1);
    (void)ignored;
  }
  return g_signal.load();
}

int stop_late() {
  std::atomic<int>& late = g_late;
  if (late.load() == 0) {
    sigset_t stops;
    stop_signals_set(stops);
    const timespec now{0, 0};
    const int pending = sigtimedwait(&stops, nullptr, &now);
    if (pending > 0) late.store(pending);
  }
  return late.load();
}

stop_token stop_token_of_signals() {
  stop_token token;
  token.flag = &g_signal;
  return token;
}


}  // namespace kovra
