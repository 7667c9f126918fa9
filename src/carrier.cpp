// The scoring context and the two node-similarity matrix readers. Both readers either return a
// complete matrix whose every entry is finite and >= 0, or end the run with one message; the
// matrix is indexed in 64 bits, so only memory limits its N1 x N2 size.
#include "carrier.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kovra.hpp"
#include "utils.hpp"

namespace kovra {

namespace {

// Fields 1 and 2 of a CSV line end at these bytes; line ends are deliberately not among them.
bool is_name_separator(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == ',';
}

// Field 3 also skips and ends at carriage returns and line feeds.
bool is_value_separator(char c) {
  return is_name_separator(c) || c == '\r' || c == '\n';
}

// Reads one name field starting at pos: skips leading separators, then takes the bytes up to the
// next separator or the end of the line. pos is left on the byte that ended the field.
std::string_view csv_name(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && is_name_separator(line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !is_name_separator(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

// A field that is a plain decimal of at most 7 digits ("0.125", "42"), the usual similarity
// value, is read exactly: the digits and the power of ten are both exact floats, and one
// correctly rounded division gives the float from_chars and strtof give. False for any other
// text (signs, exponents, more digits, trailing bytes), which the general parsers then take.
bool short_decimal(const char* first, const char* last, float& value) {
  static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  uint32_t digits = 0;
  int count = 0, fraction = -1;  // fraction: digits after the point, -1 before any point
  for (const char* p = first; p < last; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (++count > 7) return false;
      digits = digits * 10 + static_cast<uint32_t>(*p - '0');
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  value = static_cast<float>(digits) / kPow10[fraction > 0 ? fraction : 0];
  return true;
}

// Byte classes of the one-pass line scan below: one table load per byte.
enum : uint8_t { kNameSeparator = 1, kLineFeed = 2, kReturn = 4 };
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (char c : {' ', '\t', '"', ','}) t[static_cast<unsigned char>(c)] = kNameSeparator;
  t['\n'] = kLineFeed;
  t['\r'] = kReturn;
  return t;
}();
uint8_t byte_class(char c) {
  return kByteClass[static_cast<unsigned char>(c)];
}

// The common line shape (name, separators, name, separators, plain decimal, line feed) cut
// straight out of a run of lines in one pass. A line feed must follow p in the run: every scan
// stops at one, so none needs a bound. Returns the start of the next line, or nullptr when the
// line at p has any other shape and must take the general path.
const char* csv_common_line(const char* p, std::string_view& source, std::string_view& target,
                            float& value) {
  // A name that reaches the line end leaves no room for the fields after it.
  auto name = [&p](std::string_view& out) {
    while (byte_class(*p) == kNameSeparator) ++p;
    const char* start = p;
    while ((byte_class(*p) & (kNameSeparator | kLineFeed)) == 0) ++p;
    out = std::string_view(start, static_cast<std::size_t>(p - start));
    return *p != '\n';
  };
  if (!name(source) || !name(target)) return nullptr;
  while ((byte_class(*p) & (kNameSeparator | kReturn)) != 0) ++p;
  const char* first = p;
  while (byte_class(*p) == 0) ++p;
  if (*p != '\n' || !short_decimal(first, p, value)) return nullptr;
  return p + 1;
}

// Parses the value field at pos with strtof semantics. The line view is not NUL-terminated, so
// the field (only the field) is copied into scratch, whose capacity is reused across lines.
bool csv_value(std::string_view line, std::size_t pos, std::string& scratch, float& value) {
  while (pos < line.size() && is_value_separator(line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !is_value_separator(line[pos])) ++pos;
  if (pos == start) return false;
  // from_chars rounds exactly as strtof does and is much faster; what it does not take (a sign
  // '+', hexadecimal, values beyond the float range) goes to strtof itself.
  const char* first = line.data() + start;
  const char* last = line.data() + pos;
  if (*first != '+' && !(last - first > 1 && first[0] == '0' && (first[1] | 0x20) == 'x') &&
      !(last - first > 2 && first[0] == '-' && first[1] == '0' && (first[2] | 0x20) == 'x')) {
    if (short_decimal(first, last, value)) return true;
    auto [stop, ec] = std::from_chars(first, last, value);
    if (ec == std::errc()) return true;
  }
  scratch.assign(first, static_cast<std::size_t>(last - first));
  char* stop = nullptr;
  value = std::strtof(scratch.c_str(), &stop);
  return stop != scratch.c_str();
}

[[noreturn]] void fail_total(long long total, int32_t rows, int32_t cols, const std::string& path) {
  kv_error("Need %lld = %d*%d elements in matrix file: %s", total, rows, cols, path.c_str());
  kv_quit(1);
}

[[noreturn]] void fail_read(const std::string& path) {
  kv_error("Error reading matrix file: %s", path.c_str());
  kv_quit(1);
}

}  // namespace

const char* measure_name(measure_kind measure) {
  switch (measure) {
    case measure_kind::ec:
      return "EC";
    case measure_kind::ics:
      return "ICS";
    case measure_kind::s3:
      break;
  }
  return "S3";
}

std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, measure_kind measure,
                                        float alpha, const char* path, bool sparse) {
  std::unique_ptr<carrier> c(new (std::nothrow) carrier);
  if (!c) {
    kv_error("Error allocating auxiliary space. Not enough memory?");
    kv_quit(1);
  }
  c->alpha = alpha;
  c->measure = measure;
  c->use_node_score = path != nullptr ? 1 : 0;
  if (path == nullptr) return c;
  std::string file(path);
  c->columns = g2.vertex_count;
  if (kv_format_name(file).ends_with(".csv")) {
    if (sparse) {
      c->sparse = true;
      c->scores = sparse_read_csv(file, g1, g2);
    } else {
      c->node_matrix = matrix_read_csv(file, g1, g2);
    }
  } else {
    c->node_matrix = matrix_read(file, g1.vertex_count, g2.vertex_count);
  }
  return c;
}

std::vector<float> matrix_read(const std::string& path, int32_t rows, int32_t cols) {
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  const long long total_shown = static_cast<long long>(total);
  std::vector<float> matrix;
  kv_assign(matrix, total, 0.0f, "matrix");

  text_reader r;
  if (!text_reader_open(r, path)) {
    kv_error("Error opening matrix file: %s", path.c_str());
    kv_quit(1);
  }
  long long file_rows = 0;
  long long file_cols = 0;
  if (!text_reader_int(r, file_rows) || !text_reader_int(r, file_cols)) fail_read(path);
  if (file_rows != rows || file_cols != cols) {
    kv_error("Need %lld = %dx%d, not %lldx%lld, elements in matrix file: %s", total_shown, rows,
             cols, file_rows, file_cols, path.c_str());
    kv_quit(1);
  }

  std::size_t i = 0;
  for (;;) {
    text_reader_skip_space(r);
    if (text_reader_at_end(r)) {
      // A failed read looks like an early end; say so rather than blame the element count.
      if (r.error) fail_read(path);
      if (i == total) break;
      fail_total(total_shown, rows, cols, path);
    }
    float value = 0.0f;
    if (!text_reader_float(r, value)) {
      if (r.error) fail_read(path);
      kv_error("Error (i = %lld) reading matrix file: %s", static_cast<long long>(i), path.c_str());
      kv_quit(1);
    }
    if (value < 0.0f) {
      kv_error("Disallowed negative number in matrix file: %s", path.c_str());
      kv_quit(1);
    }
    // A non-finite similarity would make every blended score non-finite and stall selection.
    if (!std::isfinite(value)) {
      kv_error("Disallowed non-finite number in matrix file: %s", path.c_str());
      kv_quit(1);
    }
    if (i == total) fail_total(total_shown, rows, cols, path);
    matrix[i] = value;
    ++i;
  }
  text_reader_close(r);
  return matrix;
}

namespace {

// Reads every line of a CSV matrix file and passes (source, target, value) of each to store.
// forgiving: blank lines and lines naming no vertex of the networks are skipped (and the named
// ones counted and reported at the end) instead of ending the run.
template <class Store>
void read_csv_lines(const std::string& path, const graph& g1, const graph& g2, bool forgiving,
                    Store&& store) {
  text_reader r;
  if (!text_reader_open(r, path)) {
    kv_error("Error opening matrix file: %s", path.c_str());
    kv_quit(1);
  }
  const graph_name_table names1 = graph_name_table_build(g1);
  const graph_name_table names2 = graph_name_table_build(g2);
  std::string scratch;      // the value field, NUL-terminated for strtof
  std::string last_source;  // the previous line's source name and its number
  int32_t last_number = -1;
  std::string_view lines;
  long long line_number = 1;  // 64 bits: sparse files of billions of lines stay countable
  long long skipped = 0;
  while (text_reader_lines(r, lines)) {
    // The last piece before a read error may be cut anywhere; blame the file, not the line.
    if (r.error) fail_read(path);
    const char* const end = lines.data() + lines.size();
    for (const char* p = lines.data(); p < end;) {
      std::string_view source, target;
      float value = 0.0f;
      bool value_read = true;
      // Only the very last line of the data can lack its line feed.
      const char* next = lines.back() == '\n' ? csv_common_line(p, source, target, value) : nullptr;
      if (next == nullptr) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        next = nl != nullptr ? static_cast<const char*>(nl) + 1 : end;
        const std::string_view line(p, static_cast<std::size_t>(next - p));
        if (forgiving && trimwhitespace(line).empty()) {
          p = next;
          ++line_number;
          continue;
        }
        std::size_t pos = 0;
        source = csv_name(line, pos);
        target = csv_name(line, pos);
        value_read = csv_value(line, pos, scratch, value);
      }
      p = next;
      // Files usually list a source's pairs together: repeat the last lookup while it applies.
      if (source != last_source) {
        last_number = source.empty() ? -1 : graph_name_table_find(names1, g1, source);
        last_source.assign(source);
      }
      int32_t s = last_number;
      int32_t t = s < 0 || target.empty() ? -1 : graph_name_table_find(names2, g2, target);
      if (s < 0 || t < 0) {
        if (forgiving) {
          ++skipped;
          ++line_number;
          continue;
        }
        kv_error("Unknown vertex name in matrix file (line = %lld): %s", line_number, path.c_str());
        kv_quit(1);
      }
      if (!value_read) {
        kv_error("Error in matrix file (line = %lld): %s", line_number, path.c_str());
        kv_quit(1);
      }
      if (value < 0.0f) {
        kv_error("Disallowed negative number in matrix file (line = %lld): %s", line_number,
                 path.c_str());
        kv_quit(1);
      }
      if (!std::isfinite(value)) {
        kv_error("Disallowed non-finite number in matrix file (line = %lld): %s", line_number,
                 path.c_str());
        kv_quit(1);
      }
      store(s, t, value);
      ++line_number;
    }
  }
  if (r.error) fail_read(path);
  text_reader_close(r);
  if (skipped > 0) {
    kv_error("Skipped %lld lines of %s that name no vertex of the networks.", skipped,
             path.c_str());
  }
}

}  // namespace

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2,
                                   bool sparse) {
  const int32_t rows = g1.vertex_count;
  const int32_t cols = g2.vertex_count;
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<float> matrix;
  // -1 marks a pair no line has given yet; in sparse mode such pairs simply stay 0.
  kv_assign(matrix, total, sparse ? 0.0f : -1.0f, "matrix");
  read_csv_lines(path, g1, g2, sparse, [&](int32_t s, int32_t t, float value) {
    matrix[static_cast<std::size_t>(s) * static_cast<std::size_t>(cols) +
           static_cast<std::size_t>(t)] = value;
  });
  if (!sparse) {
    for (float entry : matrix) {
      if (entry < 0.0f) fail_total(static_cast<long long>(total), rows, cols, path);
    }
  }
  return matrix;
}

namespace {

void sparse_grow(sparse_scores& s) {
  std::vector<sparse_slot> old;
  old.swap(s.slot);
  s.bits = old.empty() ? 4 : s.bits + 1;
  kv_assign(s.slot, std::size_t{1} << s.bits, sparse_slot{}, "matrix");
  const std::size_t mask = s.slot.size() - 1;
  for (const sparse_slot& e : old) {
    if (e.key == kFreeSparseSlot) continue;
    std::size_t at = sparse_home(s, e.key);
    while (s.slot[at].key != kFreeSparseSlot) at = (at + 1) & mask;
    s.slot[at] = e;
  }
}

// Sets the pair's value; a pair set again takes the new value.
void sparse_set(sparse_scores& s, int32_t i, int32_t t, float value) {
  if (2 * (s.used + 1) > s.slot.size()) sparse_grow(s);
  const std::size_t mask = s.slot.size() - 1;
  const uint64_t key = sparse_key(i, t);
  std::size_t at = sparse_home(s, key);
  while (s.slot[at].key != kFreeSparseSlot && s.slot[at].key != key) at = (at + 1) & mask;
  if (s.slot[at].key == kFreeSparseSlot) ++s.used;
  s.slot[at] = {key, value};
}

}  // namespace

sparse_scores sparse_read_csv(const std::string& path, const graph& g1, const graph& g2) {
  sparse_scores s;
  sparse_grow(s);  // a free slot ends every lookup, also in a table of no pairs
  read_csv_lines(path, g1, g2, true,
                 [&s](int32_t i, int32_t t, float value) { sparse_set(s, i, t, value); });
  return s;
}

}  // namespace kovra
