// The library's error and channels, and the command line's number conversions.
#include "base/kovra.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kovra {

namespace {
std::string format_text(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}
}  // namespace

void kv_fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = format_text(format, args);
  va_end(args);
  throw error(message);
}

std::string kv_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  return text;
}

std::string with_commas(long long n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && digits[k - 1] != '-' && (digits.size() - k) % 3 == 0) text.push_back(',');
    text.push_back(digits[k]);
  }
  return text;
}

void kv_say(const message_sink& to, std::string_view line) {
  if (to.out) to.out(line);
}

void kv_note(const message_sink& to, std::string_view line) {
  if (to.note) to.note(line);
}

int stop_token_flag(const stop_token& token) {
  return token.flag != nullptr ? token.flag->load(std::memory_order_relaxed) : 0;
}

bool stop_token_due(const stop_token& token) {
  if (stop_token_flag(token) != 0) return true;
  return token.deadline != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() >= token.deadline;
}

const char* kv_version() {
  return KOVRA_VERSION;
}

std::string kv_command_line(int argc, const char* const* argv) {
  std::string line;
  for (int k = 0; k < argc; ++k) {
    if (k > 0) line.push_back(' ');
    const std::string_view word(argv[k]);
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_./=:,+-@%") == std::string_view::npos;
    if (plain) {
      line.append(word);
      continue;
    }
    line.push_back('\'');
    for (char c : word) {
      if (c == '\'')
        line.append("'\\''");
      else
        line.push_back(c);
    }
    line.push_back('\'');
  }
  return line;
}

std::optional<double> kv_parse_number(std::string_view text) {
  // Only the bytes of a decimal number: strtod would also take leading white space, "inf",
  // "nan" and hexadecimal, none of which a user means by a count or a weight.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
    return std::nullopt;
  const std::string copy(text);  // NUL-terminated for strtod
  char* stop = nullptr;
  const double value = std::strtod(copy.c_str(), &stop);
  if (stop != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> kv_parse_integer(std::string_view text) {
  const std::optional<double> value = kv_parse_number(text);
  if (!value || std::floor(*value) != *value) return std::nullopt;  // fractions; NaN cannot occur
  constexpr double limit = 4611686018427387904.0;                   // 2^62
  if (*value >= limit) return int64_t{1} << 62;
  if (*value <= -limit) return -(int64_t{1} << 62);
  return static_cast<int64_t>(*value);
}

std::optional<uint32_t> kv_parse_seed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Checked digit by digit, so leading zeros are fine and value never exceeds 10 * 2^32.
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace kovra
