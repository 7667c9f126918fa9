// The library's error type, its channels to the user and from outside (messages out, a stop
// request in), and the one 64-bit mixer of
// the streams and names. Library code throws `error` and never ends the process; the command
// line's driver prints the message and exits with its status.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kovra {

// What stops a library call: the message as the command line prints it (several lines joined by
// '\n', no final line end; it names the file and line where there is one) and the exit status the
// command line ends with (1, or 128 + N when stop signal N came while there was nothing to keep).
struct error : std::runtime_error {
  explicit error(const std::string& message, int exit_status = 1)
      : std::runtime_error(message), status(exit_status) {}
  int status;
};
// Throws an error with the message formatted like printf.
[[noreturn]] void kv_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same message text, formatted like printf, for a caller that builds a longer one.
std::string kv_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// n with a comma between groups of three digits: 24512 -> "24,512", -1234 -> "-1,234".
std::string with_commas(long long n);

// Where the library's lines for the user go, each without its line end: `out` what the command
// line prints on standard output ("Graph ... read."), `note` its warnings and notes on standard
// error. An empty function drops the lines.
struct message_sink {
  std::function<void(std::string_view line)> out;
  std::function<void(std::string_view line)> note;
};
void kv_say(const message_sink& to, std::string_view line);   // to.out, when set
void kv_note(const message_sink& to, std::string_view line);  // to.note, when set

// A request to stop, from outside the library: a flag that another thread or a signal handler
// sets (to the signal's number, or any value but 0), and a deadline. The long loops look at it
// between batches of work and end with the best they have; the readers throw an error.
struct stop_token {
  const std::atomic<int>* flag = nullptr;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};
// The flag's value when set, else 0; an atomic load.
int stop_token_flag(const stop_token& token);
// The flag is set or the deadline has passed (a clock reading only when a deadline is set).
bool stop_token_due(const stop_token& token);

// splitmix64's finaliser: a bijective 64-bit mix, the one every keyed stream and fresh name uses.
constexpr uint64_t kv_mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// A bounded draw by Lemire's multiply-and-reject: the high half of x * k (x 32 random bits) is
// uniform in 0..k-1 once the products whose low half falls below threshold (2^32 mod k, from
// kv_below_threshold) are drawn again. False when x must be drawn again.
inline bool kv_draw_below(uint32_t x, uint32_t k, uint32_t threshold, uint32_t& out) {
  const uint64_t m = static_cast<uint64_t>(x) * k;
  if (static_cast<uint32_t>(m) < threshold) return false;
  out = static_cast<uint32_t>(m >> 32);
  return true;
}
constexpr uint32_t kv_below_threshold(uint32_t k) {
  return static_cast<uint32_t>(-k) % k;
}

// The home slot of key in a hash table of 2^bits slots (Fibonacci hashing), the one slot rule of
// every hash table of keys.
constexpr std::size_t slot_of(uint64_t key, int32_t bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The program's version, as the build sets it.
const char* kv_version();

// The command line as given, one word after another, each word quoted for a POSIX shell when it
// holds anything but plain characters, so that it can be run again as it stands.
std::string kv_command_line(int argc, const char* const* argv);

// Number conversions of the command line. The whole text must be the number: a decimal with an
// optional sign, point and exponent ("0.5", "-3", "2e5"), nothing before or after it, so that
// "10x", "200,000", " 5" and "0,75" are refused (nullopt). A magnitude beyond the double range
// gives +-infinity, which every range check then refuses.
std::optional<double> kv_parse_number(std::string_view text);
// The same, when the number is a whole one ("2e5" is 200000, "1.5" is refused); magnitudes from
// 2^62 on saturate to +-2^62, so a range check can compare them without overflow.
std::optional<int64_t> kv_parse_integer(std::string_view text);
// The whole text is a decimal number in 0..4294967295 (no sign, no white space).
std::optional<uint32_t> kv_parse_seed(std::string_view text);

}  // namespace kovra
