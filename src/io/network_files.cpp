// The readers of GW, SIF and edge-list files, and the messages every line reader shares. Readers
// only collect names and edges into the graph builder; the builder establishes every order and
// index once.
#include "io/network_files.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/utils.hpp"

namespace kovra {

std::string_view kv_format_name(std::string_view path) {
  if (path.ends_with(".gz")) path.remove_suffix(3);
  return path;
}

namespace {

constexpr const char* kFormatError = kNetworkFormatError;
constexpr const char* kReadError = kNetworkReadError;
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
// A count read from a file header reserves at most this many entries; more room is made only as
// lines are actually read, so a huge announced count cannot exhaust memory by itself.
constexpr std::size_t kMaxHeaderReserve = std::size_t{1} << 16;

// A failure with no line to show: the file could not be read at all.
[[noreturn]] void fail(const char* lead, const std::string& path) {
  kv_fail("%s: %s", lead, path.c_str());
}

struct char_class {
  bool table[256] = {};
  explicit char_class(const char* chars) {
    for (const char* c = chars; *c != '\0'; ++c) table[static_cast<unsigned char>(*c)] = true;
  }
  bool operator()(char c) const { return table[static_cast<unsigned char>(c)]; }
};

const char_class kWhite(" \t\n\v\f\r");
const char_class kSifSeparator(" \r\t\n");

// Cuts `line` into the next run of non-separator bytes starting at `at`; empty when none is left.
std::string_view next_word(std::string_view line, std::size_t& at, const char_class& separator) {
  while (at < line.size() && separator(line[at])) ++at;
  std::size_t start = at;
  while (at < line.size() && !separator(line[at])) ++at;
  return line.substr(start, at - start);
}

// The first two non-empty fields of a line: split at tabs (runs of tabs count as one, as runs of
// blanks do between words) or into words.
std::pair<std::string_view, std::string_view> first_two_fields(
    std::string_view text, bool tabs, std::vector<std::string_view>& fields) {
  kv_split_fields(text, tabs ? field_split::trimmed_tabs : field_split::words, fields);
  std::string_view found[2];
  int count = 0;
  for (std::size_t k = 0; k < fields.size() && count < 2; ++k)
    if (!fields[k].empty()) found[count++] = fields[k];
  return {found[0], found[1]};
}

// The number of the line that starts `offset` bytes into the file's data (its byte-order mark
// left out), found by reading the file again: readers count lines only when they report one.
long long line_number_at(const std::string& path, std::size_t offset) {
  text_reader again;
  if (!text_reader_open(again, path)) return 0;
  long long line = 1;
  std::string_view lines;
  while (offset > 0 && text_reader_lines(again, lines)) {
    const std::size_t take = std::min(offset, lines.size());
    line += std::count(lines.data(), lines.data() + take, '\n');
    offset -= take;
  }
  return line;
}

// A GW count: an integer in 0..2^31-1 after white space, which is skipped with the white space
// after it. `feeds` counts the line feeds consumed so far.
int32_t read_gw_count(text_reader& r, const std::string& path, long long& feeds, const char* what) {
  text_reader_skip_space(r, &feeds);
  std::string here;
  kv_allocate("line buffer", [&] {
    const std::string_view ahead = text_reader_peek(r, 200);
    here.assign(ahead.substr(0, ahead.find('\n')));
  });
  long long value = 0;
  if (!text_reader_int(r, value) || value < 0 || value > kMaxCount) {
    std::string expected = std::string("the ") + what + ", a whole number from 0 to 2147483647";
    std::optional<std::string_view> found;
    if (!here.empty()) found = here;
    network_line_error(kFormatError, path, feeds + 1, found, expected);
  }
  text_reader_skip_space(r, &feeds);
  return static_cast<int32_t>(value);
}

// The value of a GW edge-line piece, read like atoi; out-of-range magnitudes clamp (and are then
// refused as positions by the caller).
long long piece_value(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && kWhite(piece[i])) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  long long value = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
    value = std::min(value * 10 + (piece[i] - '0'), 1LL << 40);
  }
  return negative ? -value : value;
}

// The name on a GW vertex line: everything between the line's first "|{" and its last "}|";
// empty (refused by the caller) on a line without them or a name holding a carriage return.
std::string_view gw_vertex_name(std::string_view line) {
  line = kv_without_line_end(line);
  const std::size_t open = line.find("|{");
  const std::size_t close = line.rfind("}|");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) {
    return {};
  }
  const std::string_view name = line.substr(open + 2, close - open - 2);
  return name.find('\r') == std::string_view::npos ? name : std::string_view();
}

std::string counted(long long n, const char* what) {
  return std::to_string(n) + " " + what;
}

}  // namespace

std::string shown_text(std::string_view text) {
  constexpr std::size_t kShown = 80;
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char escaped[8];
    if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (text.size() > kShown) shown += "...";
  return shown;
}

void network_file_error(const char* lead, const text_reader& r) {
  if (r.reason.empty()) fail(lead, r.path);
  kv_fail("%s: %s (%s)", lead, r.path.c_str(), r.reason.c_str());
}

void network_line_error(const char* lead, const std::string& path, long long line_number,
                        std::optional<std::string_view> line, const std::string& expected) {
  std::string found = "the end of the file";
  if (line) found = "\"" + shown_text(kv_without_line_end(*line)) + "\"";
  kv_fail("%s: %s:%lld: expected %s, found %s", lead, path.c_str(), line_number, expected.c_str(),
          found.c_str());
}

namespace {

void gw_read_vertices(graph_builder& b, text_reader& r, const std::string& path, long long& feeds) {
  graph& g = b.g;
  std::string_view line;
  for (int k = 0; k < 4; ++k) {
    if (!text_reader_line(r, line)) {
      if (r.error) network_file_error(kFormatError, r);
      network_line_error(kFormatError, path, feeds + 1, std::nullopt,
                         "four header lines (LEDA.GRAPH, node type, edge type, direction)");
    }
    ++feeds;
  }
  const int32_t n = read_gw_count(r, path, feeds, "vertex count");
  kv_reserve(g.vertices_by_number, std::min<std::size_t>(n, kMaxHeaderReserve),
             "vertex set by name/number");
  kv_reserve(g.vertices_by_name, std::min<std::size_t>(n, kMaxHeaderReserve),
             "vertex set by name/number");
  const long long first_line = feeds + 1;
  for (int32_t i = 0; i < n; ++i) {
    if (!text_reader_line(r, line)) {
      if (r.error) network_file_error(kFormatError, r);
      network_line_error(
          kFormatError, path, feeds + 1, std::nullopt,
          counted(n, n == 1 ? "vertex line, one |{name}|" : "vertex lines, one |{name}| each"));
    }
    ++feeds;
    const std::string_view name = gw_vertex_name(line);
    if (name.data() == nullptr) {
      network_line_error(kFormatError, path, feeds, line,
                         "a vertex line |{name}| (a name between \"|{\" and \"}|\", without a "
                         "carriage return)");
    }
    const int32_t number = graph_builder_vertex(b, name);
    if (number != i) {
      std::string expected;
      kv_allocate("line buffer", [&] {
        expected = "a name of its own (vertex \"" + std::string(name) + "\" is on line " +
                   std::to_string(first_line + number) + " already)";
      });
      network_line_error(kFormatError, path, feeds, line, expected);
    }
  }
  if (r.error) network_file_error(kFormatError, r);
}

void gw_read_edges(graph_builder& b, text_reader& r, const std::string& path, long long& feeds) {
  const int32_t m = read_gw_count(r, path, feeds, "edge count");
  const int32_t n = static_cast<int32_t>(b.g.vertices_by_number.size());
  kv_reserve(b.g.edges, std::min<std::size_t>(m, kMaxHeaderReserve), "edge set");
  const char_class space(" ");
  std::string_view line;
  for (int32_t j = 0; j < m; ++j) {
    if (!text_reader_line(r, line)) {
      if (r.error) network_file_error(kFormatError, r);
      network_line_error(kFormatError, path, feeds + 1, std::nullopt,
                         counted(m, m == 1 ? "edge line" : "edge lines"));
    }
    ++feeds;
    std::size_t at = 0;
    std::string_view first = next_word(line, at, space);
    std::string_view second = next_word(line, at, space);
    long long a = piece_value(first), c = piece_value(second);
    if (second.empty() || a < 1 || a > n || c < 1 || c > n) {
      network_line_error(kFormatError, path, feeds, line,
                         "two vertex positions from 1 to " + std::to_string(n));
    }
    // File order is kept: no swapping, self-loops stay; a pair given again (either way round) is
    // merged into the first listed.
    graph_builder_edge(b, static_cast<int32_t>(a - 1), static_cast<int32_t>(c - 1));
  }
  if (r.error) network_file_error(kFormatError, r);
}

// The edge-list lines of a run of whole lines that holds a tab, one by one: a line with a tab is
// split at tabs alone, any other at white space. `offset` is the run's offset in the data.
void edge_list_tab_lines(graph_builder& builder, std::string_view lines, std::size_t offset,
                         const std::string& path, std::vector<std::string_view>& fields) {
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t stop = lines.find('\n', at);
    stop = stop == std::string_view::npos ? lines.size() : stop + 1;
    const std::string_view line = lines.substr(at, stop - at);
    const std::size_t start = at;
    at = stop;
    const std::string_view text = trimwhitespace(line);
    if (text.empty() || text[0] == '#') continue;
    const bool tabs = text.find('\t') != std::string_view::npos;
    const auto [first, second] = first_two_fields(text, tabs, fields);
    if (second.empty()) {
      network_line_error(
          kReadError, path, line_number_at(path, offset + start), line,
          tabs ? "two names separated by a tab" : "two names separated by white space");
    }
    graph_builder_add(builder, first, second);
  }
}

// GW: header, vertex count and vertex lines (a name given twice is refused), then edge count and
// edge lines; edges keep the file's orientation and self-loops.
void graph_gw_read(graph& g, text_reader& r, const std::string& path) {
  graph_builder builder(g, path);
  long long feeds = 0;
  gw_read_vertices(builder, r, path, feeds);
  gw_read_edges(builder, r, path, feeds);
  graph_builder_finish(builder);
}

// Edge lists and SIF: a line with a tab is split at tabs alone, any other at white space (SIF:
// at blanks, tabs and line ends, so that a vertical tab stays inside a name).
void graph_edge_list_read(graph& g, text_reader& r, const std::string& path) {
  graph_builder builder(g, path);
  // Lines are cut straight out of runs of whole lines: one pass finds the words and the line
  // ends together. Each line is: blanks, first word, blanks, second word, anything. A run that
  // holds a tab is read line by line, the lines with a tab split at tabs alone.
  std::vector<std::string_view> fields;
  std::string_view lines;
  std::size_t offset = 0;  // of `lines` in the data
  while (text_reader_lines(r, lines)) {
    const char* p = lines.data();
    const char* const end = p + lines.size();
    auto skip_line = [&p, end] {
      const void* nl = p < end ? std::memchr(p, '\n', static_cast<std::size_t>(end - p)) : nullptr;
      p = nl != nullptr ? static_cast<const char*>(nl) + 1 : end;
    };
    if (std::memchr(p, '\t', lines.size()) != nullptr) {
      edge_list_tab_lines(builder, lines, offset, path, fields);
      offset += lines.size();
      continue;
    }
    auto skip_blanks = [&p, end] {
      while (p < end && *p != '\n' && kWhite(*p)) ++p;
    };
    auto word = [&p, end] {
      const char* start = p;
      while (p < end && !kWhite(*p)) ++p;
      return std::string_view(start, static_cast<std::size_t>(p - start));
    };
    while (p < end) {
      const char* start = p;
      skip_blanks();
      std::string_view first = word();
      if (first.empty() || first[0] == '#') {
        skip_line();
        continue;
      }
      skip_blanks();
      std::string_view second = word();
      if (second.empty()) {
        skip_line();
        network_line_error(
            kReadError, path,
            line_number_at(path, offset + static_cast<std::size_t>(start - lines.data())),
            std::string_view(start, static_cast<std::size_t>(p - start)),
            "two names separated by white space");
      }
      graph_builder_add(builder, first, second);
      if (p < end && *p == '\n') {
        ++p;
      } else {
        skip_line();
      }
    }
    offset += lines.size();
  }
  if (r.error) network_file_error(kReadError, r);
  graph_builder_finish(builder);
}

void graph_sif_read(graph& g, text_reader& r, const std::string& path) {
  graph_builder builder(g, path);
  std::string line;
  std::vector<std::string_view> tokens;
  long long number = 0;
  for (;;) {
    if (!read_line(r, line)) {
      if (r.error) network_file_error(kReadError, r);
      if (text_reader_at_end(r)) break;
      ++number;
      continue;  // a blank line
    }
    ++number;
    // Cytoscape's rule: a line with a tab is split at tabs alone, so names may hold spaces.
    if (line.find('\t') != std::string::npos) {
      kv_split_fields(line, field_split::trimmed_tabs, tokens);
      std::erase_if(tokens, [](std::string_view t) { return t.empty(); });
    } else {
      tokens.clear();
      std::size_t at = 0;
      for (std::string_view t; !(t = next_word(line, at, kSifSeparator)).empty();)
        kv_allocate("line buffer", [&] { tokens.push_back(t); });
    }
    if (tokens.empty() || tokens[0][0] == '#') continue;
    if (tokens.size() < 3) {
      network_line_error(kReadError, path, number, line,
                         "a source, an interaction type and one or more targets");
    }
    for (std::size_t k = 2; k < tokens.size(); ++k)
      graph_builder_add(builder, tokens[0], tokens[k]);
  }
  graph_builder_finish(builder);
}

}  // namespace

void graph_read_by_name(graph& g, text_reader& r, const std::string& path) {
  std::string_view name = kv_format_name(path);
  if (name.ends_with(".gw")) {
    graph_gw_read(g, r, path);
  } else if (name.ends_with(".sif")) {
    graph_sif_read(g, r, path);
  } else {
    graph_edge_list_read(g, r, path);
  }
}

void graph_report_read(const graph& g, const std::string& path, const message_sink& messages,
                       bool warn_repeats) {
  kv_say(messages, kv_format("Graph %s read. %d vertices, %d edges.", path.c_str(), g.vertex_count,
                             g.edge_count));
  if (warn_repeats && g.repeated_edges > 0) {
    kv_note(messages,
            kv_format("Network file %s lists %d edge%s more than once; each is counted once.",
                      path.c_str(), g.repeated_edges, g.repeated_edges == 1 ? "" : "s"));
  }
}

std::unique_ptr<graph> graph_read(const std::string& path, const message_sink& messages,
                                  const stop_token& stop) {
  text_reader r;
  r.stop = stop;
  if (!text_reader_open(r, path)) fail("Couldn't open network file", path);
  std::unique_ptr<graph> g = graph_new();
  graph_read_by_name(*g, r, path);
  text_reader_close(r);
  graph_report_read(*g, path, messages);
  return g;
}

std::unique_ptr<graph> graph_from_name_pairs(
    std::span<const std::pair<std::string, std::string>> pairs, const std::string& name,
    const message_sink& messages) {
  std::unique_ptr<graph> g = graph_new();
  {
    graph_builder builder(*g, name);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const auto& [source, target] = pairs[k];
      if (source.empty() || target.empty()) {
        network_line_error(kReadError, name, static_cast<long long>(k) + 1,
                           source + (target.empty() ? "" : "\t" + target),
                           "two names separated by a tab");
      }
      graph_builder_add(builder, source, target);
    }
    graph_builder_finish(builder);
  }
  graph_report_read(*g, name, messages);
  return g;
}

}  // namespace kovra
