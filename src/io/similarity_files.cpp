// The readers of similarity files (a dense matrix, a list of pairs, BLAST tabular output) and of
// similarity triples held in memory. Every reader either returns complete similarities whose
// every entry is finite and >= 0, or throws one error; a dense matrix is indexed in 64 bits, so
// only memory limits its N1 x N2 size.
#include "io/similarity_files.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <tuple>

#include "base/kovra.hpp"
#include "base/utils.hpp"
#include "io/text_reader.hpp"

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

// Parses a whole field as a number, as strtof reads it; false when any byte of it is not part of
// the number ("0.5abc"). scratch holds a NUL-terminated copy for strtof, its capacity reused.
bool whole_number(const char* first, const char* last, std::string& scratch, float& value) {
  if (first == last) return false;
  // from_chars rounds exactly as strtof does and is much faster; what it does not take (a sign
  // '+', hexadecimal, values beyond the float range) goes to strtof itself.
  if (*first != '+' && !(last - first > 1 && first[0] == '0' && (first[1] | 0x20) == 'x') &&
      !(last - first > 2 && first[0] == '-' && first[1] == '0' && (first[2] | 0x20) == 'x')) {
    if (short_decimal(first, last, value)) return true;
    auto [stop, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && stop == last) return true;
  }
  scratch.assign(first, static_cast<std::size_t>(last - first));
  char* stop = nullptr;
  value = std::strtof(scratch.c_str(), &stop);
  return stop == scratch.c_str() + scratch.size();
}

enum class field_read { number, missing, not_number };

// Reads the value field after pos. A line whose fields so far were not separated by a comma
// ("a<TAB>b<TAB>0,75") keeps commas inside the value, so that a decimal comma is refused rather
// than read as the number before it. field receives the field's text.
field_read csv_value(std::string_view line, std::size_t pos, std::string& scratch, float& value,
                     std::string_view& field) {
  bool comma = line.substr(0, pos).find(',') != std::string_view::npos;
  while (pos < line.size() && is_value_separator(line[pos])) comma |= line[pos++] == ',';
  std::size_t start = pos;
  while (pos < line.size() && !is_value_separator(line[pos])) ++pos;
  while (!comma && pos < line.size() && line[pos] == ',') {
    ++pos;
    while (pos < line.size() && !is_value_separator(line[pos])) ++pos;
  }
  field = line.substr(start, pos - start);
  if (field.empty()) return field_read::missing;
  return whole_number(field.data(), field.data() + field.size(), scratch, value)
             ? field_read::number
             : field_read::not_number;
}

// Values above this are refused: summed over a few million pairs they would still leave the
// float range, and no similarity measure gives them.
constexpr float kLargestSimilarity = 1e30f;

// The columns of BLAST tabular output: qseqid sseqid pident length mismatch gapopen qstart qend
// sstart send evalue bitscore, separated by tabs.
constexpr int kBlastColumns = 12;

// Whether a line (not a "#" line) has the shape of a BLAST tabular hit: 12 tab-separated fields
// of which the 3rd to the 11th are numbers, maybe followed by more ("-outfmt '6 std qlen'"). The
// 12th, the bit score, may be any word: the reader then says what is wrong with it.
bool blast_shaped(std::string_view line) {
  std::vector<std::string_view> fields;
  kv_split_fields(kv_without_line_end(line), field_split::tabs, fields);
  if (fields.size() < static_cast<std::size_t>(kBlastColumns)) return false;
  for (int k = 2; k < kBlastColumns - 1; ++k) {
    if (!kv_parse_number(fields[k])) return false;
  }
  return !fields[kBlastColumns - 1].empty();
}

// Where the ids and the bit score of BLAST hits are (0-based): outfmt 6's default columns unless
// a "# Fields:" line names others; -1 for a column that line does not name.
struct blast_columns {
  int query = 0, subject = 1, bits = kBlastColumns - 1;
  int count = kBlastColumns;  // the columns a hit has at least
};
// The most columns a hit's ids and bit score may lie in.
constexpr int kMaxBlastColumns = 64;

// The columns a "# Fields:" line names, as outfmt 7 writes them ("query acc.ver, subject
// acc.ver, % identity, ..., evalue, bit score") or legacy -m 9 does ("Query id, Subject id, ...").
blast_columns blast_fields_parse(std::string_view line) {
  auto is_id = [](const std::string& name, std::string_view role) {
    if (!std::string_view(name).starts_with(role)) return false;
    const std::string_view kind = std::string_view(name).substr(role.size());
    for (std::string_view id : {"id", "acc.", "acc.ver", "acc", "gi", "seqid", "seq-id"}) {
      if (kind == id) return true;
    }
    return false;
  };
  blast_columns c{-1, -1, -1, 0};
  line.remove_prefix(std::string_view("# Fields:").size());
  for (std::size_t at = 0; at <= line.size(); ++c.count) {
    std::size_t comma = line.find(',', at);
    if (comma == std::string_view::npos) comma = line.size();
    std::string name(trimwhitespace(line.substr(at, comma - at)));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (c.query < 0 && is_id(name, "query ")) c.query = c.count;
    if (c.subject < 0 && is_id(name, "subject ")) c.subject = c.count;
    if (c.bits < 0 && (name == "bit score" || name == "bitscore")) c.bits = c.count;
    at = comma + 1;
  }
  return c;
}

// The '|'-separated field of an id, counted from 1 ("P38903", field 2 of "sp|P38903|2A5D_YEAST"),
// or the whole id for field 0 and for an id with fewer fields.
inline std::string_view id_field(std::string_view id, int field) {
  if (field == 0) return id;
  std::size_t at = 0;
  for (int k = 1; k < field; ++k) {
    at = id.find('|', at);
    if (at == std::string_view::npos) return id;
    ++at;
  }
  const std::size_t end = id.find('|', at);
  return id.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// What the first lines of a file hold in one column: enough to tell E-values and bit scores
// from similarities.
struct column_stats {
  long long numbers = 0;  // lines where the column is a number
  long long tiny = 0;     // of them: above 0 and below 1e-3, or written as "3e-45"
  double most = 0.0;      // the largest number
  std::string example;    // the first tiny one, and its line
  long long example_line = 0;
};
constexpr int kStatColumns = 16;    // columns looked at
constexpr int kSampleLines = 1000;  // lines looked at to tell a file's kind and its ids

void column_stats_add(column_stats& s, std::string_view text, long long line) {
  const std::optional<double> value = kv_parse_number(text);
  if (!value) return;
  s.most = s.numbers++ == 0 ? *value : std::max(s.most, *value);
  const bool exponent =
      text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
  if (!(*value > 0.0 && (*value < 1e-3 || exponent))) return;
  if (s.tiny++ == 0) {
    s.example.assign(text);
    s.example_line = line;
  }
}

// E-values as BLAST writes them: every one below 1e-3, or many written as "3e-45" (a similarity
// is seldom that small). Zeros count for neither side: a dense list holds many.
bool evalue_like(const column_stats& s) {
  return s.tiny > 0 && (4 * s.tiny >= s.numbers || s.most < 1e-3);
}
// Bit scores: no E-values, and not all below 1 (a hit's bit score is seldom under 20).
bool bitscore_like(const column_stats& s) {
  return !evalue_like(s) && (s.numbers == 0 || s.most >= 1.0);
}

// A scoring context without similarities yet.
std::unique_ptr<carrier> carrier_new(measure_kind measure, float alpha) {
  std::unique_ptr<carrier> c = kv_new<carrier>("auxiliary space");
  c->alpha = alpha;
  c->measure = measure;
  return c;
}

// Opens a similarity file for reading, or throws.
void open_matrix(text_reader& r, const std::string& path, const stop_token& stop) {
  r.stop = stop;
  if (!text_reader_open(r, path)) kv_fail("Error opening matrix file: %s", path.c_str());
}

[[noreturn]] void fail_total(long long total, int32_t rows, int32_t cols, const std::string& path) {
  kv_fail("Need %lld = %d*%d elements in matrix file: %s", total, rows, cols, path.c_str());
}

[[noreturn]] void fail_read(const std::string& path) {
  kv_fail("Error reading matrix file: %s", path.c_str());
}

// Whether text is a decimal number within the double range: a float read of it that is not
// finite was too large ("1e300"), not "inf" or "nan".
bool finite_decimal(std::string_view text) {
  const std::optional<double> value = kv_parse_number(text);
  return value && std::isfinite(*value);
}

// Throws for a value outside [0, 1e30]; line is the 1-based line number.
[[noreturn]] void fail_value(float value, long long line, const std::string& path) {
  if (value < 0.0f) {
    kv_fail("Disallowed negative number in matrix file (line = %lld): %s", line, path.c_str());
  }
  // A non-finite similarity would make every blended score non-finite and stall selection.
  if (!std::isfinite(value)) {
    kv_fail("Disallowed non-finite number in matrix file (line = %lld): %s", line, path.c_str());
  }
  kv_fail("Disallowed number above 1e30 in matrix file (line = %lld): %s", line, path.c_str());
}

// The check every value of a list takes, one comparison pair on the way of a good value (NaN
// fails both).
inline void check_value(float value, long long line, const std::string& path) {
  if (!(value >= 0.0f && value <= kLargestSimilarity)) fail_value(value, line, path);
}

[[noreturn]] void fail_not_number(long long line, int field, std::string_view text,
                                  const std::string& path) {
  kv_fail("Error in matrix file (line = %lld, field %d \"%.*s\" is not a number): %s", line, field,
          static_cast<int>(text.size()), text.data(), path.c_str());
}

// Names from the lines of a list that named no vertex of the networks, kept to explain a file
// of which no line did.
struct unmatched_names {
  static constexpr std::size_t kKept = 64;
  std::vector<std::pair<std::string, std::string>> pairs;  // (source, target) as the file has them
  void add(std::string_view source, std::string_view target) {
    if (pairs.size() < kKept) pairs.emplace_back(source, target);
  }
};

// Where a name of the file and a name of the network differ by a prefix: the prefix the file's
// name has before a network's name (after a '.' or between '|'), or, as "+prefix", the prefix of
// the network's names (up to a '.' or '|') that the file's name lacks. Empty when neither.
std::string prefix_difference(std::string_view name, const graph& g) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] != '.' && name[at] != '|') continue;
    std::string_view rest = name.substr(at + 1);
    if (name[at] == '|') rest = rest.substr(0, rest.find('|'));
    if (!rest.empty() && graph_find_vertex_number(g, rest) >= 0)
      return std::string(name.substr(0, at + 1));
  }
  if (g.vertex_count == 0) return "";
  const std::string& first = graph_find_vertex_name(g, 0);
  const std::size_t cut = first.find_first_of(".|");
  if (cut == std::string::npos) return "";
  const std::string prefix = first.substr(0, cut + 1);
  if (graph_find_vertex_number(g, prefix + std::string(name)) >= 0) return "+" + prefix;
  return "";
}

// The sentence that tells a line's names from the networks' names when a prefix or the order of
// the columns does; empty when neither does.
std::string explain_names(std::string_view source, std::string_view target, const graph& g1,
                          const graph& g2) {
  for (const auto& [name, g] : {std::pair{source, &g1}, std::pair{target, &g2}}) {
    const std::string prefix = prefix_difference(name, *g);
    if (prefix.empty()) continue;
    if (prefix[0] == '+') {
      return kv_format("The networks' names start with \"%s\", which the file's names lack.",
                       prefix.c_str() + 1);
    }
    return kv_format("The file's names start with \"%s\", which the networks' names lack.",
                     prefix.c_str());
  }
  if (graph_find_vertex_number(g1, target) >= 0 && graph_find_vertex_number(g2, source) >= 0)
    return "Its first column names target proteins and its second source proteins: swap them.";
  return "";
}

// Throws when no line of the list named a vertex of both networks: the names show, side by side,
// what the file calls a protein and what the networks do, and what tells them apart when a
// prefix or the order of the columns does.
[[noreturn]] void refuse_no_match(const std::string& path, const unmatched_names& names,
                                  const graph& g1, const graph& g2) {
  const auto& [source, target] = names.pairs.front();
  std::string message = kv_format(
      "No line of %s names a vertex of both networks: it names \"%s\" and \"%s\", the source "
      "network has \"%s\", the target network \"%s\".",
      path.c_str(), source.c_str(), target.c_str(),
      g1.vertex_count > 0 ? graph_find_vertex_name(g1, 0).c_str() : "",
      g2.vertex_count > 0 ? graph_find_vertex_name(g2, 0).c_str() : "");
  for (const auto& [s, t] : names.pairs) {
    const std::string why = explain_names(s, t, g1, g2);
    if (why.empty()) continue;
    message += "\n" + why;
    break;
  }
  throw error(message);
}

}  // namespace

namespace {

bool plain_integer(std::string_view text, long long& value) {
  std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (at == text.size() || text.size() > 18) return false;
  value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
  }
  if (text[0] == '-') value = -value;
  return true;
}

// Whether the first line of a file starts a dense matrix: two integers alone (the header), or
// the two vertex counts followed by values.
bool matrix_header(std::string_view line, const graph& g1, const graph& g2) {
  std::string_view tokens[3];
  int count = 0;
  for (std::size_t at = 0; count < 3;) {
    while (at < line.size() && kv_is_space(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !kv_is_space(line[at])) ++at;
    tokens[count++] = line.substr(start, at - start);
  }
  long long rows = 0, cols = 0;
  return count >= 2 && plain_integer(tokens[0], rows) && plain_integer(tokens[1], cols) &&
         (count == 2 || (rows == g1.vertex_count && cols == g2.vertex_count));
}

// What the first lines of a similarity file tell: its kind and what its value columns hold.
struct similarity_scan {
  similarity_kind kind = similarity_kind::pairs;
  long long data_lines = 0;  // lines looked at that are neither blank nor "#" lines
  column_stats column[kStatColumns];
};

// The kind of a similarity file, from its first lines: a header line of two integers (or a first
// line that starts with the two vertex counts) is a dense matrix; a "# BLAST" first line, a
// "# Fields:" line, or a first line of BLAST tabular shape whose 11th column looks like E-values
// and 12th like bit scores is BLAST output; anything else is a list of pairs, which gives the
// messages for whatever it holds.
similarity_scan similarity_scan_read(const std::string& path, const graph& g1, const graph& g2,
                                     const stop_token& stop) {
  text_reader r;
  open_matrix(r, path, stop);
  similarity_scan scan;
  bool blast = false, blast_shape = false;
  std::string_view line;
  for (long long number = 1; number <= kSampleLines && text_reader_line(r, line); ++number) {
    if (r.error) fail_read(path);
    if (number == 1) {
      if (line.starts_with("# BLAST")) blast = true;
      if (!blast && matrix_header(line, g1, g2)) {
        scan.kind = similarity_kind::matrix;
        return scan;
      }
    }
    const std::string_view text = kv_without_line_end(line);
    if (text.starts_with("#")) {
      blast |= text.starts_with("# Fields:");
      continue;
    }
    if (trimwhitespace(text).empty()) continue;
    if (scan.data_lines++ == 0) blast_shape = blast_shaped(text);
    std::size_t pos = 0;
    for (int k = 0; k < kStatColumns; ++k) {
      const std::string_view field = csv_name(text, pos);
      if (field.empty()) break;
      if (k >= 2) column_stats_add(scan.column[k], field, number);
    }
  }
  if (r.error) fail_read(path);
  if (blast || (blast_shape && evalue_like(scan.column[kBlastColumns - 2]) &&
                bitscore_like(scan.column[kBlastColumns - 1])))
    scan.kind = similarity_kind::blast;
  return scan;
}

// Throws when a list of pairs has a column that looks like E-values: BLAST output in other
// columns than the default ones, whose third column is then no similarity.
void refuse_evalue_columns(const similarity_scan& scan, const std::string& path) {
  auto usual = [&scan](int k) { return 2 * scan.column[k].numbers >= scan.data_lines; };
  for (int k = 2; k < kStatColumns; ++k) {
    const column_stats& e = scan.column[k];
    if (!usual(k) || !evalue_like(e)) continue;
    char bits[48] = "";
    for (int b : {k + 1, k - 1}) {
      if (b < 2 || b >= kStatColumns || scan.column[b].numbers == 0 || !usual(b) ||
          !bitscore_like(scan.column[b]))
        continue;
      std::snprintf(bits, sizeof bits, " and column %d like bit scores", b + 1);
      break;
    }
    kv_fail(
        "%s: column %d looks like E-values (\"%s\" on line %lld)%s; a list of pairs takes its "
        "similarities from column 3: give bit scores, or use -outfmt 6 with the default columns.",
        path.c_str(), k + 1, e.example.c_str(), e.example_line, bits);
  }
}

similarity_kind similarity_file_kind(const std::string& path, const graph& g1, const graph& g2,
                                     const stop_token& stop) {
  const similarity_scan scan = similarity_scan_read(path, g1, g2, stop);
  if (scan.kind == similarity_kind::pairs) refuse_evalue_columns(scan, path);
  return scan.kind;
}

// The ids of a file's two name columns that hold a '|', from its first lines: only they can
// tell the fields of an id apart.
struct id_sample {
  std::vector<std::string> source, target;
};

// The ids of the whole lines of head, the start of the data, read as a list (or as BLAST hits).
id_sample id_sample_take(std::string_view head, bool blast) {
  id_sample ids;
  blast_columns columns;
  std::vector<std::string_view> fields;
  for (int k = 0; k < kSampleLines && !head.empty(); ++k) {
    const std::size_t end = std::min(head.find('\n'), head.size());
    const std::string_view text = kv_without_line_end(head.substr(0, end));
    head.remove_prefix(std::min(end + 1, head.size()));
    if (blast && text.starts_with("# Fields:")) columns = blast_fields_parse(text);
    if (blast && (text.starts_with("#") || columns.query < 0 || columns.subject < 0)) continue;
    std::string_view source, target;
    if (blast) {
      kv_split_fields(text, field_split::tabs, fields);
      if (std::max(columns.query, columns.subject) >= static_cast<int>(fields.size())) continue;
      source = fields[columns.query];
      target = fields[columns.subject];
    } else {
      std::size_t pos = 0;
      source = csv_name(text, pos);
      target = csv_name(text, pos);
    }
    if (source.find('|') != std::string_view::npos) ids.source.emplace_back(source);
    if (target.find('|') != std::string_view::npos) ids.target.emplace_back(target);
  }
  return ids;
}

constexpr int kIdFields = 6;  // the '|'-separated fields of an id that are tried

// The field of a column's ids (0: the whole id) that names the most proteins of either network,
// so that a file of the other orientation is still recognised; example gets an id that has it.
int id_field_choose(const std::vector<std::string>& ids, const graph_name_table& names1,
                    const graph& g1, const graph_name_table& names2, const graph& g2,
                    std::string& example) {
  int best = 0;
  long long best_found = -1;
  for (int field = 0; field <= kIdFields && !ids.empty(); ++field) {
    long long found = 0;
    for (const std::string& id : ids) {
      const std::string_view name = id_field(id, field);
      found += graph_name_table_find(names1, g1, name) >= 0 ||
               graph_name_table_find(names2, g2, name) >= 0;
    }
    if (found > best_found) {
      best = field;
      best_found = found;
    }
  }
  for (const std::string& id : ids) {
    if (best > 0 && id_field(id, best).size() < id.size()) {
      example = id;
      break;
    }
  }
  return best;
}

// "the source column by field 2 of its ids ("P38903" of "sp|P38903|2A5D_YEAST")", for each
// column whose ids are matched by a field; empty when the whole ids are.
std::string id_fields_text(const similarity_summary& summary) {
  std::string text;
  for (const auto& [role, field, example] :
       {std::tuple{"source", summary.source_field, &summary.source_example},
        std::tuple{"target", summary.target_field, &summary.target_example}}) {
    if (field == 0) continue;
    const std::string_view name = id_field(*example, field);
    char part[256];
    std::snprintf(part, sizeof part, "the %s column by field %d of its ids (\"%.*s\" of \"%.*s\")",
                  role, field, static_cast<int>(std::min<std::size_t>(name.size(), 80)),
                  name.data(), static_cast<int>(std::min<std::size_t>(example->size(), 80)),
                  example->data());
    text += text.empty() ? part : std::string("; ") + part;
  }
  return text;
}

std::string coverage_text(const similarity_summary& summary, int32_t sources) {
  return with_commas(summary.pairs) + (summary.pairs == 1 ? " pair covers " : " pairs cover ") +
         with_commas(summary.covered) + " of " + with_commas(sources) +
         (sources == 1 ? " source protein" : " source proteins");
}

// The networks' name tables and the id fields a file's names are matched by.
struct name_lookup {
  const graph* g1;
  const graph* g2;
  graph_name_table names1, names2;
  int source_field = 0, target_field = 0;
  int32_t source(std::string_view id) const {
    return graph_name_table_find(names1, *g1, id_field(id, source_field));
  }
  int32_t target(std::string_view id) const {
    return graph_name_table_find(names2, *g2, id_field(id, target_field));
  }
  // Whether the first id names a target protein and the second a source protein.
  bool swapped(std::string_view source_id, std::string_view target_id) const {
    return !source_id.empty() && !target_id.empty() &&
           graph_name_table_find(names2, *g2, id_field(source_id, source_field)) >= 0 &&
           graph_name_table_find(names1, *g1, id_field(target_id, target_field)) >= 0;
  }
};

// The bytes at the start of a file that its ids are sampled from.
constexpr std::size_t kSampleBytes = std::size_t{1} << 16;

// Builds the tables and chooses the id fields of the names (into summary too) from a sample of
// the ids; name_lookup_make samples the first lines of r, which it leaves unread.
name_lookup name_lookup_of(const id_sample& ids, const graph& g1, const graph& g2,
                           similarity_summary& summary) {
  name_lookup n{&g1, &g2, graph_name_table_build(g1), graph_name_table_build(g2)};
  n.source_field = summary.source_field =
      id_field_choose(ids.source, n.names1, g1, n.names2, g2, summary.source_example);
  n.target_field = summary.target_field =
      id_field_choose(ids.target, n.names1, g1, n.names2, g2, summary.target_example);
  return n;
}

name_lookup name_lookup_make(text_reader& r, const graph& g1, const graph& g2, bool blast,
                             similarity_summary& summary) {
  std::string_view head = text_reader_peek(r, kSampleBytes);
  if (head.size() == kSampleBytes) head = head.substr(0, head.rfind('\n') + 1);  // whole lines
  return name_lookup_of(id_sample_take(head, blast), g1, g2, summary);
}

// How many more of a file's lines may fit the networks with their names swapped than as they
// are before the file is taken for one written the other way round.
constexpr long long kSwappedFactor = 4;

// Throws when many more lines fit with their two names swapped than as they are: the
// file names the target's proteins first (BLAST run with the target as the query).
void refuse_swapped(const std::string& path, long long fitting, long long swapped, bool blast) {
  if (swapped <= kSwappedFactor * fitting) return;
  const std::string message = kv_format(
      "%s fits the networks with its two name columns swapped: %s line%s a target and then a "
      "source protein, %s line%s a source and then a target protein.",
      path.c_str(), with_commas(swapped).c_str(), swapped == 1 ? " names" : "s name",
      with_commas(fitting).c_str(), fitting == 1 ? "" : "s");
  throw error(message + "\n" +
              (blast ? "Its first column names target proteins and its second source proteins: "
                       "swap them, or run BLAST with the source proteins as the query."
                     : "Its first column names target proteins and its second source proteins: "
                       "swap them."));
}

// What the notes say about the file read: its kind where that needs saying, the pairs and the
// source proteins they cover, and the warnings that point at a mistake.
void report_similarity(const similarity_summary& summary, const std::string& path, const graph& g1,
                       float alpha, const message_sink& messages) {
  if (summary.kind == similarity_kind::blast) {
    kv_note(messages,
            kv_format("%s: BLAST tabular, %s hit%s, %s pair%s; similarity = best bit score / %.1f",
                      path.c_str(), with_commas(summary.lines).c_str(), summary.lines == 1 ? "" : "s",
                      with_commas(summary.pairs).c_str(), summary.pairs == 1 ? "" : "s",
                      summary.largest));
  }
  const std::string ids = id_fields_text(summary);
  if (!ids.empty()) kv_note(messages, path + ": matched " + ids);
  if (summary.kind == similarity_kind::pairs && summary.repeated > 0) {
    kv_note(messages, kv_format("%s: %s %s a pair given before; each pair keeps its last value.",
                                path.c_str(), with_commas(summary.repeated).c_str(),
                                summary.repeated == 1 ? "line repeats" : "lines repeat"));
  }
  if (summary.kind != similarity_kind::matrix) {
    kv_note(messages, coverage_text(summary, g1.vertex_count));
    if (10.0 * summary.covered < g1.vertex_count) {
      kv_note(messages,
              "Warning: " + path + " has pairs for fewer than 10 % of the source proteins.");
    }
  }
  // BLAST scores are divided by their largest, so only the other kinds can go beyond 1.
  if (alpha < 1.0f && summary.kind != similarity_kind::blast && summary.largest > 1.0) {
    kv_note(messages,
            kv_format("Warning: the largest similarity in %s is %g; the blend with -a expects "
                      "values from 0 to 1.",
                      path.c_str(), summary.largest));
  }
}

}  // namespace

bool carrier_holds_dense_matrix(const std::string& path, const graph& g1, const graph& g2,
                                bool sparse, const stop_token& stop) {
  const similarity_kind kind = similarity_file_kind(path, g1, g2, stop);
  return kind == similarity_kind::matrix || (kind == similarity_kind::pairs && !sparse);
}

std::string similarity_summary_text(const similarity_summary& summary, int32_t sources) {
  return std::string(similarity_kind_name(summary.kind)) + ", " + coverage_text(summary, sources);
}

std::string similarity_record_text(const similarity_summary& summary) {
  std::string text;
  if (summary.kind == similarity_kind::blast && summary.largest > 0.0) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "similarity scale: bit scores divided by %.1f (the largest among pairs of the "
                  "two networks)\n",
                  summary.largest);
    text += line;
  }
  const std::string ids = id_fields_text(summary);
  if (!ids.empty()) text += "similarity ids: " + ids + "\n";
  return text;
}

std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, measure_kind measure,
                                        float alpha, const char* path, bool sparse,
                                        const message_sink& messages, const stop_token& stop) {
  std::unique_ptr<carrier> c = carrier_new(measure, alpha);
  c->use_node_score = path != nullptr ? 1 : 0;
  if (path == nullptr) return c;
  std::string file(path);
  c->columns = g2.vertex_count;
  similarity_summary& summary = c->summary;
  switch (similarity_file_kind(file, g1, g2, stop)) {
    case similarity_kind::matrix:
      c->node_matrix = matrix_read(file, g1.vertex_count, g2.vertex_count, stop);
      summary.pairs = static_cast<long long>(c->node_matrix.size());
      summary.covered = g2.vertex_count > 0 ? g1.vertex_count : 0;
      for (float value : c->node_matrix) summary.largest = std::max<double>(summary.largest, value);
      break;
    case similarity_kind::blast:
      c->sparse = true;
      c->scores = blast_read(file, g1, g2, summary, stop);
      break;
    case similarity_kind::pairs:
      if (sparse) {
        c->sparse = true;
        c->scores = sparse_read_csv(file, g1, g2, &summary, messages, stop);
      } else {
        c->node_matrix = matrix_read_csv(file, g1, g2, false, &summary, messages, stop);
      }
      break;
  }
  report_similarity(summary, file, g1, alpha, messages);
  return c;
}

std::vector<float> matrix_read(const std::string& path, int32_t rows, int32_t cols,
                               const stop_token& stop) {
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  const long long total_shown = static_cast<long long>(total);
  std::vector<float> matrix;
  kv_assign(matrix, total, 0.0f, "matrix");

  text_reader r;
  open_matrix(r, path, stop);
  long long file_rows = 0;
  long long file_cols = 0;
  if (!text_reader_int(r, file_rows) || !text_reader_int(r, file_cols)) fail_read(path);
  if (file_rows != rows || file_cols != cols) {
    kv_fail("Need %lld = %dx%d, not %lldx%lld, elements in matrix file: %s", total_shown, rows,
            cols, file_rows, file_cols, path.c_str());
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
      kv_fail("Error (i = %lld) reading matrix file: %s", static_cast<long long>(i), path.c_str());
    }
    if (value < 0.0f) {
      kv_fail("Disallowed negative number in matrix file: %s", path.c_str());
    }
    // A non-finite similarity would make every blended score non-finite and stall selection.
    if (!std::isfinite(value)) {
      kv_fail("Disallowed non-finite number in matrix file: %s", path.c_str());
    }
    if (value > kLargestSimilarity) {
      kv_fail("Disallowed number above 1e30 in matrix file: %s", path.c_str());
    }
    if (i == total) fail_total(total_shown, rows, cols, path);
    matrix[i] = value;
    ++i;
  }
  text_reader_close(r);
  return matrix;
}

namespace {

// What a forgiving list of pairs met: the pairs stored, and the lines skipped because they name
// no vertex of the networks (how many would fit swapped, and the first names, to explain a list
// of which no line fits).
struct pair_tally {
  unmatched_names unmatched;
  long long stored = 0, skipped = 0, swapped = 0;

  void skip(const name_lookup& names, std::string_view source, std::string_view target) {
    unmatched.add(source, target);
    swapped += names.swapped(source, target);
    ++skipped;
  }
  // The end of the list: the counts into summary (the caller sets the distinct pairs and the
  // repeats), a list of which no line or many more lines swapped fit refused, the skipped lines
  // said.
  void finish(const std::string& path, const graph& g1, const graph& g2,
              similarity_summary& summary, const message_sink& messages) const {
    summary.lines = stored + skipped;
    summary.pairs = stored;
    if (stored == 0 && skipped > 0) refuse_no_match(path, unmatched, g1, g2);
    refuse_swapped(path, stored, swapped, false);
    if (skipped > 0) {
      kv_note(messages, kv_format("Skipped %lld %s of %s that %s no vertex of the networks.",
                                  skipped, skipped == 1 ? "line" : "lines", path.c_str(),
                                  skipped == 1 ? "names" : "name"));
    }
  }
};

// Reads every line of a list of pairs and passes (source, target, value) of each to store, which
// answers whether the pair is new. forgiving: blank lines and lines naming no vertex of the
// networks are skipped (and the named ones counted and reported at the end) instead of ending
// the run. summary receives the counts.
template <class Store>
void read_csv_lines(const std::string& path, const graph& g1, const graph& g2, bool forgiving,
                    similarity_summary& summary, const message_sink& messages,
                    const stop_token& stop, Store&& store) {
  text_reader r;
  open_matrix(r, path, stop);
  summary.kind = similarity_kind::pairs;
  const name_lookup names = name_lookup_make(r, g1, g2, false, summary);
  pair_tally tally;
  std::string scratch;      // the value field, NUL-terminated for strtof
  std::string last_source;  // the previous line's source name and its number
  int32_t last_number = -1;
  std::string_view lines;
  long long line_number = 1;  // 64 bits: sparse files of billions of lines stay countable
  while (text_reader_lines(r, lines)) {
    // The last piece before a read error may be cut anywhere; blame the file, not the line.
    if (r.error) fail_read(path);
    const char* const end = lines.data() + lines.size();
    for (const char* p = lines.data(); p < end;) {
      std::string_view source, target, field;
      float value = 0.0f;
      field_read value_read = field_read::number;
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
        value_read = csv_value(line, pos, scratch, value, field);
      }
      p = next;
      // Files usually list a source's pairs together: repeat the last lookup while it applies.
      if (source != last_source) {
        last_number = source.empty() ? -1 : names.source(source);
        last_source.assign(source);
      }
      int32_t s = last_number;
      int32_t t = s < 0 || target.empty() ? -1 : names.target(target);
      if (s < 0 || t < 0) {
        if (forgiving) {
          tally.skip(names, source, target);
          ++line_number;
          continue;
        }
        const std::string why = explain_names(source, target, g1, g2);
        throw error(kv_format("Unknown vertex name in matrix file (line = %lld): %s", line_number,
                              path.c_str()) +
                    (why.empty() ? "" : "\n" + why));
      }
      if (value_read == field_read::missing) {
        kv_fail("Error in matrix file (line = %lld): %s", line_number, path.c_str());
      }
      if (value_read == field_read::not_number) fail_not_number(line_number, 3, field, path);
      check_value(value, line_number, path);
      // The distinct pairs, their coverage and their largest value are counted by the caller
      // from what was stored, which costs the loop nothing.
      store(s, t, value);
      ++tally.stored;
      ++line_number;
    }
  }
  if (r.error) fail_read(path);
  text_reader_close(r);
  tally.finish(path, g1, g2, summary, messages);
}

}  // namespace

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2,
                                   bool sparse, similarity_summary* summary,
                                   const message_sink& messages, const stop_token& stop) {
  const int32_t rows = g1.vertex_count;
  const int32_t cols = g2.vertex_count;
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<float> matrix;
  // -1 marks a pair no line has given yet; in sparse mode such pairs become 0 at the end.
  kv_assign(matrix, total, -1.0f, "matrix");
  similarity_summary counts;
  read_csv_lines(path, g1, g2, sparse, counts, messages, stop,
                 [&](int32_t s, int32_t t, float value) {
                   matrix[static_cast<std::size_t>(s) * static_cast<std::size_t>(cols) +
                          static_cast<std::size_t>(t)] = value;
                 });
  long long distinct = static_cast<long long>(total);
  if (!sparse) {
    const auto given =
        std::count_if(matrix.begin(), matrix.end(), [](float v) { return v >= 0.0f; });
    if (given < static_cast<std::ptrdiff_t>(total)) {
      // A list of pairs usually names only the pairs with a hit: say how to read it so.
      throw error(
          kv_format("Need %lld = %d*%d elements in matrix file: %s", static_cast<long long>(total),
                    rows, cols, path.c_str()) +
          kv_format("\nIt gives %td of them; with -z, the pairs it does not list count 0.", given));
    }
    counts.covered = cols > 0 ? rows : 0;
  } else {
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
      float* row = matrix.data() + i * static_cast<std::size_t>(cols);
      const long long given = std::count_if(row, row + cols, [](float v) { return v >= 0.0f; });
      for (float* entry = row; entry < row + cols; ++entry) *entry = std::max(*entry, 0.0f);
      counts.covered += given > 0 ? 1 : 0;
      distinct -= cols - given;
    }
  }
  float largest = 0.0f;
  for (float entry : matrix) largest = std::max(largest, entry);
  counts.largest = largest;
  counts.repeated = counts.pairs - distinct;
  counts.pairs = distinct;
  if (summary != nullptr) *summary = counts;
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

// The pair's slot, added (with value 0) when the pair has none; fresh says whether it was.
sparse_slot& sparse_slot_of(sparse_scores& s, int32_t i, int32_t t, bool& fresh) {
  if (2 * (s.used + 1) > s.slot.size()) sparse_grow(s);
  const std::size_t mask = s.slot.size() - 1;
  const uint64_t key = sparse_key(i, t);
  std::size_t at = sparse_home(s, key);
  while (s.slot[at].key != kFreeSparseSlot && s.slot[at].key != key) at = (at + 1) & mask;
  fresh = s.slot[at].key == kFreeSparseSlot;
  if (fresh) {
    ++s.used;
    s.slot[at] = {key, 0.0f};
  }
  return s.slot[at];
}

// The distinct pairs of s (the lines stored less them are repeats), the source vertices they
// cover and their largest value, into counts.
void sparse_summary_count(const sparse_scores& s, const graph& g1, similarity_summary& counts) {
  counts.repeated = counts.pairs - static_cast<long long>(s.used);
  counts.pairs = static_cast<long long>(s.used);
  std::vector<char> covered;
  kv_assign(covered, static_cast<std::size_t>(g1.vertex_count), char{0}, "matrix");
  for (const sparse_slot& slot : s.slot) {
    if (slot.key == kFreeSparseSlot) continue;
    char& row = covered[static_cast<std::size_t>(slot.key >> 32)];
    counts.covered += row == 0 ? 1 : 0;
    row = 1;
    counts.largest = std::max<double>(counts.largest, slot.value);
  }
}

}  // namespace

sparse_scores sparse_read_csv(const std::string& path, const graph& g1, const graph& g2,
                              similarity_summary* summary, const message_sink& messages,
                              const stop_token& stop) {
  sparse_scores s;
  sparse_grow(s);  // a free slot ends every lookup, also in a table of no pairs
  similarity_summary counts;
  read_csv_lines(path, g1, g2, true, counts, messages, stop,
                 [&s](int32_t i, int32_t t, float value) {
                   bool fresh = false;
                   sparse_slot_of(s, i, t, fresh).value = value;
                 });
  if (summary != nullptr) {
    sparse_summary_count(s, g1, counts);
    *summary = counts;
  }
  return s;
}

std::unique_ptr<carrier> carrier_from_triples(const graph& g1, const graph& g2,
                                              measure_kind measure, float alpha,
                                              std::span<const similarity_triple> triples,
                                              const std::string& name,
                                              const message_sink& messages) {
  std::unique_ptr<carrier> c = carrier_new(measure, alpha);
  c->use_node_score = 1;
  c->columns = g2.vertex_count;
  c->sparse = true;
  sparse_scores& s = c->scores;
  sparse_grow(s);
  similarity_summary& summary = c->summary;
  summary.kind = similarity_kind::pairs;
  id_sample ids;
  for (std::size_t k = 0; k < triples.size() && k < kSampleLines; ++k) {
    if (triples[k].source.find('|') != std::string::npos) ids.source.push_back(triples[k].source);
    if (triples[k].target.find('|') != std::string::npos) ids.target.push_back(triples[k].target);
  }
  const name_lookup names = name_lookup_of(ids, g1, g2, summary);
  pair_tally tally;
  for (std::size_t k = 0; k < triples.size(); ++k) {
    const similarity_triple& x = triples[k];
    const int32_t i = x.source.empty() ? -1 : names.source(x.source);
    const int32_t t = i < 0 || x.target.empty() ? -1 : names.target(x.target);
    if (i < 0 || t < 0) {
      tally.skip(names, x.source, x.target);
      continue;
    }
    check_value(x.value, static_cast<long long>(k) + 1, name);
    bool fresh = false;
    sparse_slot_of(s, i, t, fresh).value = x.value;
    ++tally.stored;
  }
  tally.finish(name, g1, g2, summary, messages);
  sparse_summary_count(s, g1, summary);
  report_similarity(summary, name, g1, alpha, messages);
  return c;
}

namespace {

// The columns a "# Fields:" line names; the run ends when it names no ids or no bit score.
blast_columns blast_fields_use(std::string_view text, long long line, const std::string& path) {
  const blast_columns c = blast_fields_parse(text);
  const char* missing = c.query < 0     ? "query id"
                        : c.subject < 0 ? "subject id"
                        : c.bits < 0    ? "bit score"
                                        : nullptr;
  if (missing != nullptr) {
    kv_fail("Error in matrix file (line = %lld, the \"# Fields:\" line names no %s column): %s",
            line, missing, path.c_str());
  }
  if (std::max({c.query, c.subject, c.bits}) >= kMaxBlastColumns) {
    kv_fail(
        "Error in matrix file (line = %lld, the \"# Fields:\" line puts the ids or the bit "
        "score beyond column %d): %s",
        line, kMaxBlastColumns, path.c_str());
  }
  return c;
}

// A hit's bit score: a finite number from 0 to 1e30, or the run ends naming the line and field.
float blast_bit_score(std::string_view text, long long line, int field, std::string& scratch,
                      const std::string& path) {
  float value = 0.0f;
  if (!whole_number(text.data(), text.data() + text.size(), scratch, value))
    fail_not_number(line, field, text, path);
  if (!std::isfinite(value)) {
    if (!finite_decimal(text)) {
      kv_fail("Error in matrix file (line = %lld, field %d \"%.*s\" is not a finite number): %s",
              line, field, static_cast<int>(text.size()), text.data(), path.c_str());
    }
    // Beyond the float range ("1e300"): refused below as too large (or as negative).
    value = std::copysign(std::numeric_limits<float>::max(), value);
  }
  check_value(value, line, path);
  return value;
}

}  // namespace

sparse_scores blast_read(const std::string& path, const graph& g1, const graph& g2,
                         similarity_summary& summary, const stop_token& stop) {
  text_reader r;
  open_matrix(r, path, stop);
  summary = similarity_summary{};
  summary.kind = similarity_kind::blast;
  sparse_scores s;
  sparse_grow(s);
  const name_lookup names = name_lookup_make(r, g1, g2, true, summary);
  std::vector<char> covered;
  kv_assign(covered, static_cast<std::size_t>(g1.vertex_count), char{0}, "matrix");
  unmatched_names unmatched;
  std::string scratch;
  std::string_view line;
  blast_columns at;  // where the ids and the bit score are
  long long line_number = 0;
  long long columns = 0;  // of the first hit
  long long swapped = 0;  // hits that fit with their ids swapped
  float largest = 0.0f;   // among the hits of pairs of the networks
  std::vector<std::string_view> fields;
  while (text_reader_line(r, line)) {
    ++line_number;
    if (r.error) fail_read(path);
    const std::string_view text = kv_without_line_end(line);
    if (text.empty()) continue;
    if (text[0] == '#') {  // outfmt 7's comment lines
      if (text.starts_with("# Fields:")) at = blast_fields_use(text, line_number, path);
      continue;
    }
    kv_split_fields(text, field_split::tabs, fields);
    // Every hit has the columns of the first, the named ones and any added after them.
    const long long count = 1 + std::count(text.begin(), text.end(), '\t');
    if (columns == 0) columns = count < at.count ? at.count : count;
    if (count != columns) {
      kv_fail("Error in matrix file (line = %lld, %lld fields where the first hit has %lld): %s",
              line_number, count, columns, path.c_str());
    }
    const float value = blast_bit_score(fields[at.bits], line_number, at.bits + 1, scratch, path);
    ++summary.lines;
    const int32_t i = names.source(fields[at.query]);
    const int32_t t = i < 0 ? -1 : names.target(fields[at.subject]);
    if (i < 0 || t < 0) {
      unmatched.add(fields[at.query], fields[at.subject]);
      swapped += names.swapped(fields[at.query], fields[at.subject]);
      continue;
    }
    bool fresh = false;
    sparse_slot& slot = sparse_slot_of(s, i, t, fresh);
    if (fresh) {
      ++summary.pairs;
    } else {
      ++summary.repeated;
    }
    slot.value = std::max(slot.value, value);  // the best of a pair's HSPs
    largest = std::max(largest, value);
    summary.covered += covered[static_cast<std::size_t>(i)] == 0;
    covered[static_cast<std::size_t>(i)] = 1;
  }
  if (r.error) fail_read(path);
  text_reader_close(r);
  if (summary.pairs == 0 && !unmatched.pairs.empty()) refuse_no_match(path, unmatched, g1, g2);
  refuse_swapped(path, summary.pairs + summary.repeated, swapped, true);
  summary.largest = largest;
  if (largest > 0.0f) {
    for (sparse_slot& slot : s.slot) {
      if (slot.key != kFreeSparseSlot) slot.value /= largest;
    }
  }
  return s;
}

}  // namespace kovra
