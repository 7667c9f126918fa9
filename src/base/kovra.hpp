// Process-wide error reporting, and the one 64-bit mixer of the streams and names.
// Every fatal path prints one message through kv_error and ends with kv_quit(1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// splitmix64's finaliser: a bijective 64-bit mix, the one every keyed stream and fresh name uses.
constexpr uint64_t kv_mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Formats like printf, writes to standard error and appends a newline. Does not end the process.
void kv_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with the given status. Output streams are flushed as by exit().
// A test or fuzz harness may install a handler that leaves by other means (it must not return).
[[noreturn]] void kv_quit(int status);
using kv_quit_handler = void (*)(int status);
void kv_set_quit_handler(kv_quit_handler handler);  // nullptr restores the default (exit)

// The program's version, as the build sets it.
const char* kv_version();

// The command line as given, one word after another, each word quoted for a POSIX shell when it
// holds anything but plain characters, so that it can be run again as it stands.
std::string kv_command_line(int argc, const char* const* argv);

// A function kv_quit calls once, before it ends the process, with the exit status (the run driver
// completes its run record with it). nullptr removes it.
using kv_quit_hook = void (*)(int status);
void kv_set_quit_hook(kv_quit_hook hook);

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
