// The readers of database exports and tables, and the choice among every network format. The
// start of a file decides: a header line a database writes, a header line of column names, a
// PSI-MITAB row, or else the file's name (GW, SIF, edge list). Rows go to the graph builder that
// the other readers use; what a reader leaves out is counted and said.
#include "io/formats.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/utils.hpp"
#include "io/network_files.hpp"
#include "io/text_reader.hpp"

namespace kovra {

namespace {

constexpr std::size_t kSniffBytes = 1 << 16;
constexpr int32_t kMitabColumns = 15;

enum class network_kind {
  native,        // GW, SIF or edge list, by the file's name
  table,         // a table with a header line, or a .csv file
  string_links,  // STRING protein.links (plain, detailed or full)
  biogrid,       // BioGRID TAB3 (or TAB2)
  mitab,         // PSI-MITAB 2.5 to 2.7
};

// How a file's rows are read, as its first lines show.
struct network_layout {
  network_kind kind = network_kind::native;
  std::string label;                         // "BioGRID TAB3", "STRING links (detailed)", ...
  long long header_line = 0;                 // 1-based line number of the header line; 0 when none
  std::string header_text;                   // the header's fields, as "a, b, c", for the summary
  bool commas = false;                       // fields separated by commas (quotes allowed)
  int32_t a = 0, b = 1;                      // columns of the two identifiers
  int32_t score = -1;                        // column of the score; -1 when none
  bool score_optional = false;               // "-" stands for no score (BioGRID)
  int32_t type = -1;                         // Experimental System Type; MITAB interaction types
  int32_t method = -1;                       // MITAB: interaction detection methods
  int32_t negative = -1;                     // MITAB 2.6 and later: "true" on a negative result
  int32_t organism_a = -1, organism_b = -1;  // BioGRID organisms, MITAB taxa
  int32_t fields = 2;                        // fewest fields a data row must have
  std::string score_name, id_name;           // as the header spells them, for messages
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool same_words(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(a) == lower(b);
}

[[noreturn]] void refuse(const std::string& message) {
  throw error(message);
}

// The fields of one line, reused from line to line so that their buffers are too.
struct row {
  std::vector<std::string> field;
  std::size_t count = 0;
  std::vector<std::string_view> views;  // the splitter's fields before they are copied

  std::string& next() {
    if (count == field.size()) kv_allocate("line buffer", [&] { field.emplace_back(); });
    std::string& f = field[count++];
    f.clear();
    return f;
  }
  std::string_view operator[](std::size_t i) const { return field[i]; }
};

// Comma-separated fields; a field in double quotes may hold commas, and "" stands for a quote.
void split_commas(std::string_view line, row& out) {
  out.count = 0;
  std::size_t at = 0;
  for (;;) {
    std::string& f = out.next();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at < line.size() && line[at] == '"') {
      for (++at; at < line.size(); ++at) {
        if (line[at] == '"') {
          if (at + 1 < line.size() && line[at + 1] == '"') {
            f += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        f += line[at];
      }
      while (at < line.size() && line[at] != ',') ++at;
    } else {
      const std::size_t start = at;
      while (at < line.size() && line[at] != ',') ++at;
      f.assign(trimwhitespace(line.substr(start, at - start)));
    }
    if (at >= line.size()) return;
    ++at;
  }
}

// Tab-separated fields when `tabs` (every field, empty ones too, trimmed), else words.
void split_fields(std::string_view line, bool tabs, row& out) {
  kv_split_fields(line, tabs ? field_split::trimmed_tabs : field_split::words, out.views);
  out.count = 0;
  for (std::string_view field : out.views) out.next().assign(field);
}

void split_row(std::string_view line, const network_layout& layout, row& out) {
  if (layout.commas) {
    split_commas(line, out);
  } else {
    const bool tabs = layout.kind == network_kind::biogrid || layout.kind == network_kind::mitab ||
                      line.find('\t') != std::string_view::npos;
    split_fields(line, tabs, out);
  }
}

bool is_header_pair(std::string_view first, std::string_view second) {
  static const char* const kPairs[][2] = {{"source", "target"},
                                          {"node1", "node2"},
                                          {"protein1", "protein2"},
                                          {"gene1", "gene2"},
                                          {"interactor a", "interactor b"},
                                          {"interactor_a", "interactor_b"}};
  const std::string a = lower(first), b = lower(second);
  for (const auto& pair : kPairs) {
    if (a == pair[0] && b == pair[1]) return true;
  }
  return false;
}

bool is_score_name(std::string_view name) {
  const std::string n = lower(name);
  return n == "combined_score" || n == "score" || n == "weight";
}

std::string joined(const row& r) {
  std::string out;
  for (std::size_t i = 0; i < r.count; ++i) {
    if (i > 0) out += ", ";
    out += r[i];
  }
  return out;
}

// Column i of a header whose name, without case, is `name`; -1 when none is.
int32_t column(const row& header, std::string_view name) {
  for (std::size_t i = 0; i < header.count; ++i) {
    if (same_words(header[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

void sniff_biogrid(const row& header, long long line, const std::string& path,
                   const network_options& options, network_layout& layout) {
  layout.kind = network_kind::biogrid;
  layout.header_line = line;
  layout.organism_a = column(header, "Organism ID Interactor A");
  layout.organism_b = column(header, "Organism ID Interactor B");
  layout.label = "BioGRID TAB3";
  if (layout.organism_a < 0) {  // TAB2 names the same columns without "ID"
    layout.organism_a = column(header, "Organism Interactor A");
    layout.organism_b = column(header, "Organism Interactor B");
    layout.label = "BioGRID TAB2";
  }
  layout.type = column(header, "Experimental System Type");
  layout.score = column(header, "Score");
  layout.score_name = "Score";
  layout.score_optional = true;
  std::string id = options.id_column.empty() ? kDefaultIdColumn : options.id_column;
  for (const char* side : {" Interactor A", " Interactor B"}) {
    if (lower(id).ends_with(lower(side))) id.resize(id.size() - std::strlen(side));
  }
  layout.id_name = id;
  layout.a = column(header, id + " Interactor A");
  layout.b = column(header, id + " Interactor B");
  if (layout.a < 0 || layout.b < 0) {
    std::string offered;
    for (std::size_t i = 0; i < header.count; ++i) {
      std::string_view name = header[i];
      if (name.size() > 13 && same_words(name.substr(name.size() - 13), " Interactor A") &&
          !lower(name).starts_with("organism")) {
        if (!offered.empty()) offered += ", ";
        offered += name.substr(0, name.size() - 13);
      }
    }
    refuse("Network file " + path + " has no columns \"" + id + " Interactor A\" and \"" + id +
           " Interactor B\" for --id-column; its identifier columns are: " + offered + ".");
  }
  if (layout.type < 0 || layout.organism_a < 0 || layout.organism_b < 0) {
    network_line_error(kNetworkReadError, path, line, joined(header),
                       "a BioGRID header naming the Experimental System Type and Organism ID "
                       "columns");
  }
  layout.fields =
      1 + std::max({layout.a, layout.b, layout.type, layout.organism_a, layout.organism_b});
  if (options.min_score) layout.fields = std::max(layout.fields, layout.score + 1);
}

void set_mitab(network_layout& layout, std::size_t columns) {
  layout.kind = network_kind::mitab;
  layout.label = columns >= 42   ? "PSI-MITAB 2.7"
                 : columns >= 36 ? "PSI-MITAB 2.6"
                                 : "PSI-MITAB 2.5";
  layout.a = 0;
  layout.b = 1;
  layout.method = 6;
  layout.organism_a = 9;
  layout.organism_b = 10;
  layout.type = 11;
  layout.negative = columns >= 36 ? 35 : -1;
  layout.fields = kMitabColumns;
}

bool is_mitab_header(const row& header) {
  if (header.count < static_cast<std::size_t>(kMitabColumns)) return false;
  std::string first = lower(header[0]);
  first.erase(0, first.find_first_not_of("# "));
  return first == "id(s) interactor a" || first == "id interactor a" ||
         first == "unique identifier for interactor a";
}

bool is_taxon_field(std::string_view f) {
  return f == "-" || lower(f.substr(0, 6)) == "taxid:";
}

}  // namespace

void split_comma_fields(std::string_view line, std::vector<std::string>& fields) {
  row r;
  split_commas(line, r);
  kv_allocate("line buffer", [&] { fields.assign(r.field.begin(), r.field.begin() + r.count); });
}

namespace {

// The layout that the start of a file (`head`, its first bytes, byte-order mark left out) shows
// for a file of that name (".gz" left out). Refuses (throws) an --id-column that a BioGRID
// header does not have.
network_layout network_sniff(std::string_view head, std::string_view format_name,
                             const std::string& path, const network_options& options) {
  network_layout layout;
  const bool csv = format_name.ends_with(".csv");
  const bool native_name = format_name.ends_with(".gw") || format_name.ends_with(".sif");
  if (csv) {
    layout.kind = network_kind::table;
    layout.label = "comma-separated table";
    layout.commas = true;
  }
  row fields;
  long long number = 0;
  while (!head.empty()) {
    const std::size_t nl = head.find('\n');
    if (nl == std::string_view::npos && head.size() >= kSniffBytes) break;  // cut off: unknown
    const std::string_view line = kv_without_line_end(head.substr(0, nl));
    head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
    ++number;
    const std::string_view text = trimwhitespace(line);
    if (text.empty()) continue;
    split_fields(line, true, fields);
    if (lower(fields[0]) == "#biogrid interaction id") {
      sniff_biogrid(fields, number, path, options, layout);
      return layout;
    }
    if (is_mitab_header(fields)) {
      set_mitab(layout, fields.count);
      layout.header_line = number;
      return layout;
    }
    if (native_name) return layout;
    // A header of column names, maybe written as a comment ("#node1<tab>node2...").
    std::string_view names = text;
    if (names.starts_with('#')) names = trimwhitespace(names.substr(1));
    if (csv) {
      split_commas(names, fields);
    } else {
      split_fields(names, names.find('\t') != std::string_view::npos, fields);
    }
    if (fields.count >= 2 && is_header_pair(fields[0], fields[1])) {
      layout.kind = network_kind::table;
      layout.header_line = number;
      layout.header_text = joined(fields);
      layout.label =
          (csv ? "comma-separated table with a header line (" : "table with a header line (") +
          layout.header_text + ")";
      for (std::size_t i = 2; i < fields.count; ++i) {
        if (is_score_name(fields[i])) {
          layout.score = static_cast<int32_t>(i);
          layout.score_name = fields[i];
        }
      }
      if (lower(fields[0]) == "protein1" && lower(fields[1]) == "protein2" &&
          lower(fields[fields.count - 1]) == "combined_score" && !text.starts_with('#')) {
        layout.kind = network_kind::string_links;
        layout.label = fields.count == 3    ? "STRING links"
                       : fields.count <= 10 ? "STRING links (detailed)"
                                            : "STRING links (full)";
      }
      // Rows need their score only when it is asked for.
      if (options.min_score) layout.fields = std::max<int32_t>(2, layout.score + 1);
      return layout;
    }
    if (text.starts_with('#')) continue;  // a comment
    // The first data line: a PSI-MITAB row without its header, or whatever the name says.
    split_fields(line, true, fields);
    if (fields.count >= static_cast<std::size_t>(kMitabColumns) &&
        fields[0].find(':') != std::string_view::npos && is_taxon_field(fields[9]) &&
        is_taxon_field(fields[10])) {
      set_mitab(layout, fields.count);
    }
    return layout;
  }
  return layout;
}

struct row_counts {
  long long kept = 0;                  // rows given to the graph, repeats of a pair included
  long long genetic = 0;               // genetic interactions (BioGRID type, PSI-MI terms)
  long long negative = 0;              // PSI-MITAB rows saying that the pair does not interact
  long long organisms = 0;             // rows between two organisms (taxa)
  long long no_id = 0;                 // rows without an identifier ("-")
  long long self = 0;                  // rows of a protein with itself
  long long low_score = 0;             // rows below --min-score
  long long scored = 0;                // rows with a score, with --min-score
  long long unscored = 0;              // rows without one ("-"), kept
  double lowest = 0.0, highest = 0.0;  // of the scores seen
};

// PSI-MI terms of genetic interactions: the interaction type "genetic interaction" (MI:0208) and
// the types under it; and the detection method "genetic interference" (MI:0254) and the methods
// under it. A term of another id counts too when its name says as much.
constexpr const char* kGeneticTypes[] = {"MI:0208", "MI:0794", "MI:0795", "MI:0796",
                                         "MI:0797", "MI:0798", "MI:0799", "MI:0800",
                                         "MI:0801", "MI:0933", "MI:0934", "MI:0935"};
constexpr const char* kGeneticMethods[] = {"MI:0254", "MI:0255", "MI:0256", "MI:0257"};

// Whether every term of a PSI-MITAB field ("psi-mi:\"MI:0794\"(synthetic genetic interaction
// defined by inequality)|...") is one of `ids` or has `phrase` in its name; false for "-".
template <std::size_t N>
bool all_terms_among(std::string_view field, const char* const (&ids)[N], std::string_view phrase) {
  field = trimwhitespace(field);
  if (field.empty() || field == "-") return false;
  while (!field.empty()) {
    const std::size_t bar = field.find('|');
    const std::string_view term = field.substr(0, bar);
    field = bar == std::string_view::npos ? std::string_view() : field.substr(bar + 1);
    const std::size_t at = term.find("MI:");
    const std::string_view id = at == std::string_view::npos ? "" : term.substr(at, 7);
    const bool listed =
        std::any_of(std::begin(ids), std::end(ids), [id](const char* x) { return id == x; });
    if (!listed && lower(term).find(phrase) == std::string::npos) return false;
  }
  return true;
}

// A PSI-MITAB row of a genetic interaction: by its interaction types, or when it gives none, by
// its detection methods.
bool mitab_genetic(std::string_view types, std::string_view methods) {
  types = trimwhitespace(types);
  if (!types.empty() && types != "-") {
    return all_terms_among(types, kGeneticTypes, "genetic interaction");
  }
  return all_terms_among(methods, kGeneticMethods, "genetic interference");
}

// The first of several identifiers ("a|b"); empty for "-".
std::string_view first_identifier(std::string_view f) {
  f = trimwhitespace(f.substr(0, f.find('|')));
  return f == "-" ? std::string_view() : f;
}

// A PSI-MITAB identifier without its database ("uniprotkb:P04637" -> "P04637") and quotes.
std::string_view mitab_identifier(std::string_view f) {
  f = first_identifier(f);
  const std::size_t colon = f.find(':');
  if (colon != std::string_view::npos) f.remove_prefix(colon + 1);
  if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
  f = trimwhitespace(f);
  return f == "-" ? std::string_view() : f;
}

// The taxon of a PSI-MITAB taxid field ("taxid:9606(human)|taxid:9606(Homo sapiens)" -> "9606").
std::string_view taxon(std::string_view f) {
  f = f.substr(0, f.find('|'));
  if (lower(f.substr(0, 6)) == "taxid:") {
    f.remove_prefix(6);
    return f.substr(0, f.find('('));
  }
  return f;
}

std::string fields_expected(const network_layout& layout) {
  switch (layout.kind) {
    case network_kind::biogrid:
      return std::to_string(layout.fields) + " or more tab-separated columns, as the header says";
    case network_kind::mitab:
      return "15 or more tab-separated columns (PSI-MITAB)";
    default:
      if (layout.fields > 2) {
        return std::to_string(layout.fields) + " or more fields (" + layout.header_text + ")";
      }
      return layout.commas ? "two names (source and target) separated by a comma"
                           : "two names (source and target)";
  }
}

// What `layout` leaves out of a row before its identifiers are looked at: a count of `counts` to
// raise, or nullptr when the row is kept.
long long* row_left_out(const row& fields, const network_layout& layout,
                        const network_options& options, row_counts& counts) {
  if (layout.kind == network_kind::biogrid) {
    if (!options.keep_genetic && lower(fields[layout.type]) != "physical") return &counts.genetic;
    if (fields[layout.organism_a] != fields[layout.organism_b]) return &counts.organisms;
  } else if (layout.kind == network_kind::mitab) {
    if (layout.negative >= 0 && fields.count > static_cast<std::size_t>(layout.negative) &&
        lower(fields[layout.negative]) == "true") {
      return &counts.negative;
    }
    if (!options.keep_genetic && mitab_genetic(fields[layout.type], fields[layout.method])) {
      return &counts.genetic;
    }
    if (taxon(fields[layout.organism_a]) != taxon(fields[layout.organism_b])) {
      return &counts.organisms;
    }
  }
  return nullptr;
}

// Whether a row's score lets it through --min-score; a missing score ("-") where the format allows
// one lets it through. Throws on a score that is no number.
bool score_passes(const row& fields, const network_layout& layout, double threshold,
                  const std::string& path, long long number, std::string_view raw,
                  row_counts& counts) {
  const std::string& text_score = fields.field[static_cast<std::size_t>(layout.score)];
  if (layout.score_optional && (text_score == "-" || text_score.empty())) {
    ++counts.unscored;
    return true;
  }
  char* stop = nullptr;
  const double score = std::strtod(text_score.c_str(), &stop);
  if (text_score.empty() || *stop != '\0' || !std::isfinite(score)) {
    network_line_error(kNetworkReadError, path, number, raw,
                       "a number in the " + layout.score_name + " column");
  }
  counts.lowest = counts.scored == 0 ? score : std::min(counts.lowest, score);
  counts.highest = counts.scored == 0 ? score : std::max(counts.highest, score);
  ++counts.scored;
  if (score >= threshold) return true;
  ++counts.low_score;
  return false;
}

void read_rows(graph_builder& builder, text_reader& r, const std::string& path,
               const network_layout& layout, const network_options& options, row_counts& counts) {
  row fields;
  std::string_view raw;
  long long number = 0;
  const bool database = layout.kind == network_kind::biogrid || layout.kind == network_kind::mitab;
  while (text_reader_line(r, raw)) {
    ++number;
    if (number == layout.header_line) continue;
    const std::string_view line = kv_without_line_end(raw);
    const std::string_view text = trimwhitespace(line);
    if (text.empty() || text[0] == '#') continue;
    split_row(line, layout, fields);
    if (fields.count < static_cast<std::size_t>(layout.fields)) {
      network_line_error(kNetworkReadError, path, number, raw, fields_expected(layout));
    }
    if (long long* reason = row_left_out(fields, layout, options, counts)) {
      ++*reason;
      continue;
    }
    std::string_view a = fields[layout.a], b = fields[layout.b];
    if (layout.kind == network_kind::biogrid) {
      a = first_identifier(a);
      b = first_identifier(b);
    } else if (layout.kind == network_kind::mitab) {
      a = mitab_identifier(a);
      b = mitab_identifier(b);
    }
    if (a.empty() || b.empty()) {
      if (database) {
        ++counts.no_id;
        continue;
      }
      network_line_error(kNetworkReadError, path, number, raw, fields_expected(layout));
    }
    // A protein with itself stays a protein of the network, without an edge.
    if (a == b) {
      ++counts.self;
      graph_builder_add(builder, a, b);
      continue;
    }
    if (options.min_score && layout.score >= 0 &&
        !score_passes(fields, layout, *options.min_score, path, number, raw, counts)) {
      continue;
    }
    ++counts.kept;
    graph_builder_add(builder, a, b);
  }
  if (r.error) network_file_error(kNetworkReadError, r);
}

std::string number_text(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

std::string counted(long long n, const char* word) {
  return with_commas(n) + " " + word + (n == 1 ? "" : "s");
}

std::string summary_line(const std::string& path, const network_layout& layout,
                         const network_options& options, const row_counts& counts, const graph& g) {
  const char* what = "interaction";
  if (layout.kind == network_kind::biogrid || layout.kind == network_kind::mitab) {
    what = options.keep_genetic ? "physical and genetic interaction" : "physical interaction";
  } else if (layout.kind == network_kind::string_links) {
    what = "link";
  }
  std::string line = path + ": " + layout.label + ", " + counted(counts.kept, what) + " between " +
                     counted(g.vertex_count, "protein");
  const long long merged = counts.kept - g.edge_count;
  if (merged > 0) {
    line += " (" + counted(g.edge_count, "edge") + ", " + with_commas(merged) +
            (merged == 1 ? " repeat" : " repeats") + " merged)";
  }
  std::vector<std::string> left;
  if (counts.genetic > 0) left.push_back(with_commas(counts.genetic) + " genetic");
  if (counts.negative > 0) left.push_back(with_commas(counts.negative) + " negative");
  if (counts.organisms > 0) {
    left.push_back(with_commas(counts.organisms) +
                   (layout.kind == network_kind::mitab ? " between taxa" : " between organisms"));
  }
  if (counts.no_id > 0) {
    std::string id = "an identifier";
    if (!layout.id_name.empty()) {
      const bool vowel = std::strchr("AEIOUaeiou", layout.id_name[0]) != nullptr;
      id = (vowel ? "an " : "a ") + layout.id_name + " identifier";
    }
    left.push_back(with_commas(counts.no_id) + " without " + id);
  }
  if (counts.self > 0) left.push_back(counted(counts.self, "self-interaction"));
  if (counts.low_score > 0) {
    left.push_back(with_commas(counts.low_score) + " scored below " +
                   number_text(*options.min_score));
  }
  if (left.empty()) {
    line += "; nothing left out";
  } else {
    line += "; left out ";
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (i > 0) line += i + 1 == left.size() ? " and " : ", ";
      line += left[i];
    }
  }
  if (options.min_score && counts.scored == 0) {
    line += "; no scores: all interactions kept";
  } else if (options.min_score && counts.unscored > 0) {
    line += "; kept " + with_commas(counts.unscored) + " without a score";
  }
  return line + ".";
}

// Throws over a --min-score that does what no one asks for: leaves out every scored row, or,
// on a file scored to 1000 (STRING), none because it was written for a scale to 1.
void check_threshold(const std::string& path, const row_counts& counts, double threshold,
                     const graph& g) {
  if (counts.scored == 0) return;
  const std::string range =
      "scores from " + number_text(counts.lowest) + " to " + number_text(counts.highest);
  const std::string given = "Option --min-score " + number_text(threshold);
  if (threshold > counts.highest || (g.edge_count == 0 && counts.low_score > 0)) {
    refuse(given + " left no interactions in network file " + path + ", which has " + range + ".");
  }
  if (threshold < counts.lowest && threshold <= 1.0 && counts.highest > 1.0) {
    std::string text =
        given + " is below every score of network file " + path + ", which has " + range;
    if (counts.highest <= 1000.0) {
      text += " on a scale to 1000: give --min-score " + number_text(threshold * 1000.0) + " for " +
              number_text(threshold) + " on a scale to 1";
    }
    refuse(text + ".");
  }
}

// The words for a file's kind in messages: the layout's label, or the plain format's name.
std::string kind_name(const network_layout& layout, std::string_view format_name) {
  if (!layout.label.empty()) return layout.label;
  if (format_name.ends_with(".gw")) return "a GW file";
  if (format_name.ends_with(".sif")) return "a SIF file";
  return "an edge list";
}

}  // namespace

std::unique_ptr<graph> network_read(const std::string& path, const network_options& options,
                                    std::string& summary, const message_sink& messages,
                                    const stop_token& stop) {
  summary.clear();
  text_reader r;
  r.stop = stop;
  if (!text_reader_open(r, path)) refuse("Couldn't open network file: " + path);
  const network_layout layout =
      network_sniff(text_reader_peek(r, kSniffBytes), kv_format_name(path), path, options);
  std::unique_ptr<graph> g = graph_new();
  if (layout.kind == network_kind::native) {
    graph_read_by_name(*g, r, path);
    if (options.min_score) summary = path + ": no scores: all interactions kept.";
  } else {
    graph_builder builder(*g, path);
    row_counts counts;
    read_rows(builder, r, path, layout, options, counts);
    graph_builder_finish(builder);
    if (options.min_score) check_threshold(path, counts, *options.min_score, *g);
    summary = summary_line(path, layout, options, counts, *g);
  }
  text_reader_close(r);
  // The databases list a pair once per direction (STRING) or per experiment (BioGRID, IntAct):
  // repeats are their layout, not a mistake worth a warning.
  const bool database = layout.kind == network_kind::string_links ||
                        layout.kind == network_kind::biogrid || layout.kind == network_kind::mitab;
  graph_report_read(*g, path, messages, !database);
  if (!summary.empty()) kv_note(messages, summary);
  if (g->edge_count == 0) refuse("Network file " + path + " has no edges (wrong format?)");
  return g;
}

void network_options_check(const network_options& options, const std::string& source,
                           const std::string& target) {
  if (!options.min_score && !options.keep_genetic) return;
  bool genetic = false, scores = false;
  std::string kinds;
  for (const std::string* path : {&source, &target}) {
    text_reader r;
    if (!text_reader_open(r, *path)) return;  // network_read says so
    const std::string_view name = kv_format_name(*path);
    const network_layout layout =
        network_sniff(text_reader_peek(r, kSniffBytes), name, *path, options);
    genetic = genetic || layout.kind == network_kind::biogrid || layout.kind == network_kind::mitab;
    scores = scores || layout.score >= 0;
    kinds += (kinds.empty() ? "" : ", ") + *path + " is " + kind_name(layout, name);
  }
  if (options.keep_genetic && !genetic) {
    refuse(
        "Option --keep-genetic keeps the genetic interactions of BioGRID and PSI-MITAB files, "
        "and neither network file is one (" +
        kinds + ").");
  }
  if (options.min_score && !scores) {
    refuse(
        "Option --min-score filters files with scores (STRING links, BioGRID TAB3, a table "
        "with a combined_score, score or weight column), and neither network file has any (" +
        kinds + ").");
  }
}

}  // namespace kovra
