// The alignment files: the one reader of every alignment file a run or an evaluation is given
// (partial, either column order; alignment_read completes it at random), and the texts of the
// alignment and of its conserved subgraph as the output files hold them.
#include "io/alignment_files.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "base/utils.hpp"
#include "io/formats.hpp"
#include "io/network_files.hpp"
#include "io/text_reader.hpp"

namespace kovra {

namespace {

// Files that hold names separate their fields by tabs when a name holds a space, so that every
// name reads back whole; by spaces otherwise, as they always have.
char name_separator(const graph& a, const graph& b) {
  for (const graph* g : {&a, &b}) {
    for (const vertex& v : g->vertices_by_number) {
      if (v.name.find(' ') != std::string::npos) return '\t';
    }
  }
  return ' ';
}

constexpr const char* kAlignmentFormatError = "File format error in alignment file";

// One pair line of an alignment file, kept until every line is read: the column order is
// chosen from all of them.
struct pair_line {
  long long number = 0;  // 1-based line number
  std::string text;      // the line without its line end, for messages
  std::string first, second;
};

[[noreturn]] void refuse_unreadable(const std::string& path) {
  kv_fail("Couldn't open alignment file: %s", path.c_str());
}

// The fields of a line: comma-separated in a comma-separated file; else split at tabs alone when
// the line holds one (names may hold spaces then, as kovra writes them), at white space otherwise.
void line_fields(std::string_view line, bool commas, std::vector<std::string>& fields) {
  if (commas) {
    split_comma_fields(line, fields);
    return;
  }
  const bool tabs = line.find('\t') != std::string_view::npos;
  std::vector<std::string_view> views;
  kv_split_fields(line, tabs ? field_split::trimmed_tabs : field_split::words, views);
  kv_allocate("alignment", [&] { fields.assign(views.begin(), views.end()); });
}

bool names_a_vertex(const graph& g1, const graph& g2, std::string_view name) {
  return graph_find_vertex_number(g1, name) >= 0 || graph_find_vertex_number(g2, name) >= 0;
}

// A first column of row numbers before two names, as pandas writes its index: a whole number
// that names no vertex, followed by two names that do.
bool is_index_row(const std::vector<std::string>& fields, const graph& g1, const graph& g2) {
  if (fields.size() < 3 || fields[0].empty()) return false;
  if (!std::all_of(fields[0].begin(), fields[0].end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return !names_a_vertex(g1, g2, fields[0]) && names_a_vertex(g1, g2, fields[1]) &&
         names_a_vertex(g1, g2, fields[2]);
}

std::string pair_expected(bool commas, bool index) {
  return std::string(index ? "a row number, then " : "") + "two names (source and target)" +
         (commas ? " separated by commas" : "");
}

// The pair lines of an alignment file. Blank lines and lines starting with '#' are skipped; the
// first other line is a header when it names no vertex of either network in its first two
// fields, or when its first field is empty (the unnamed index column of a table pandas writes).
// A file whose name ends in ".csv", or whose first line holds a comma and no blank or tab, is
// comma-separated. Columns after the two names are not read; notes says so once.
std::vector<pair_line> read_pair_lines(const graph& g1, const graph& g2, const std::string& path,
                                       std::vector<std::string>& notes, const stop_token& stop) {
  text_reader r;
  r.stop = stop;
  if (!text_reader_open(r, path)) refuse_unreadable(path);
  std::vector<pair_line> pairs;
  std::vector<std::string> fields;
  std::string_view raw;
  long long number = 0, header = 0;  // header: the line taken as a header, 0 for none
  bool first = true, index = false, noted = false;
  bool commas = kv_format_name(path).ends_with(".csv");
  while (text_reader_line(r, raw)) {
    ++number;
    const std::string_view line = kv_without_line_end(raw);
    const std::string_view text = trimwhitespace(line);
    if (text.empty() || text[0] == '#') continue;
    if (first) {
      commas = commas || (text.find(',') != std::string_view::npos &&
                          text.find_first_of(" \t") == std::string_view::npos);
    }
    line_fields(line, commas, fields);
    if (first) {
      first = false;
      bool named = false;
      for (std::size_t k = 0; k < fields.size() && k < 2; ++k)
        named = named || names_a_vertex(g1, g2, fields[k]);
      index = fields[0].empty();
      if (index || !named) {
        header = number;
        continue;
      }
    }
    if (pairs.empty() && !index) index = is_index_row(fields, g1, g2);
    const std::size_t at = index ? 1 : 0;
    if (fields.size() < at + 2 || fields[at].empty() || fields[at + 1].empty())
      network_line_error(kAlignmentFormatError, path, number, line, pair_expected(commas, index));
    if (fields.size() > at + 2 && !noted) {
      noted = true;
      notes.push_back("alignment file " + path + ":" + std::to_string(number) +
                      ": the alignment file has a third column (\"" + shown_text(fields[at + 2]) +
                      "\"); only the source and target columns are read");
    }
    kv_allocate("alignment", [&] {
      pairs.push_back(
          {number, std::string(line), std::move(fields[at]), std::move(fields[at + 1])});
    });
  }
  if (r.error) refuse_unreadable(path);
  if (pairs.empty()) {
    // A first line of unknown names is taken for a header: say so, for it may be a pair.
    const std::string after =
        header > 0 ? ", after the header line " + std::to_string(header) : std::string();
    network_line_error(kAlignmentFormatError, path, number + 1, std::nullopt,
                       "pairs of names (source and target), one pair a line" + after);
  }
  return pairs;
}

// Whether the first column names the target vertices: with --target-first; otherwise when only
// that order fits every line, or more lines than the other. When both fit (the networks share
// their names), the file is read source-first and notes says so, unless every line pairs a name
// with itself (both orders then give the same mapping).
bool target_first(const graph& g1, const graph& g2, const std::vector<pair_line>& pairs,
                  const alignment_file_options& options, const std::string& path,
                  std::vector<std::string>& notes) {
  if (options.target_first) return true;
  std::size_t forward = 0, backward = 0;
  bool same = true;
  for (const pair_line& l : pairs) {
    forward +=
        graph_find_vertex_number(g1, l.first) >= 0 && graph_find_vertex_number(g2, l.second) >= 0;
    backward +=
        graph_find_vertex_number(g2, l.first) >= 0 && graph_find_vertex_number(g1, l.second) >= 0;
    same = same && l.first == l.second;
  }
  const std::string file = "alignment file " + path + ": ";
  if (forward == pairs.size() && backward == pairs.size()) {
    if (same) return false;
    notes.push_back(file +
                    "both column orders fit the networks; read as source-first (use "
                    "--target-first to read it the other way)");
    return false;
  }
  if (backward <= forward) return false;
  const char* fit = backward == pairs.size() ? "only the target-first column order fits"
                                             : "more lines fit the target-first column order";
  notes.push_back(file + fit + " the networks; read as target-first");
  return true;
}

// The mapping the pair lines give; a name of neither network or of the wrong one, a source
// vertex mapped twice and a target vertex used twice are refused, naming the line.
partial_alignment assign_pairs(const graph& g1, const graph& g2,
                               const std::vector<pair_line>& pairs, bool swapped,
                               const std::string& path) {
  partial_alignment p;
  std::vector<long long> source_line, target_line;  // the line that mapped the vertex, 0 for none
  kv_assign(p.image, static_cast<std::size_t>(g1.vertex_count), int32_t{-1}, "alignment");
  kv_assign(source_line, static_cast<std::size_t>(g1.vertex_count), 0LL, "alignment");
  kv_assign(target_line, static_cast<std::size_t>(g2.vertex_count), 0LL, "alignment");
  const std::string expected = swapped ? "a target protein name then a source protein name"
                                       : "a source protein name then a target protein name";
  for (const pair_line& l : pairs) {
    const std::string& source_name = swapped ? l.second : l.first;
    const std::string& target_name = swapped ? l.first : l.second;
    const int32_t s = graph_find_vertex_number(g1, source_name);
    const int32_t t = graph_find_vertex_number(g2, target_name);
    auto refuse = [&](const std::string& lead, const std::string& what) {
      network_line_error(lead.c_str(), path, l.number, l.text, what);
    };
    for (const auto& [name, found, role] :
         {std::tuple{&source_name, s, "source"}, std::tuple{&target_name, t, "target"}}) {
      if (found >= 0) continue;
      refuse(names_a_vertex(g1, g2, *name)
                 ? "Name " + shown_text(*name) + " is not in the " + role + " network"
                 : "Name " + shown_text(*name) + " is in neither network",
             expected);
    }
    const std::string once = "each source and each target protein on one line only";
    if (source_line[s] != 0) {
      refuse(p.image[s] == t ? "Pair " + shown_text(source_name) + " " + shown_text(target_name) +
                                   " is repeated from line " + std::to_string(source_line[s])
                             : "Source protein " + shown_text(source_name) + " is mapped on line " +
                                   std::to_string(source_line[s]) + " already",
             once);
    }
    if (target_line[t] != 0) {
      refuse("Target protein " + shown_text(target_name) + " is used on line " +
                 std::to_string(target_line[t]) + " already",
             once);
    }
    source_line[s] = l.number;
    target_line[t] = l.number;
    p.image[s] = t;
    ++p.mapped;
  }
  return p;
}

}  // namespace

partial_alignment partial_alignment_read(const graph& g1, const graph& g2, const std::string& path,
                                         const alignment_file_options& options,
                                         std::vector<std::string>* notes, const stop_token& stop) {
  std::vector<std::string> said;
  const std::vector<pair_line> pairs = read_pair_lines(g1, g2, path, said, stop);
  const bool swapped = target_first(g1, g2, pairs, options, path, said);
  partial_alignment p = assign_pairs(g1, g2, pairs, swapped, path);
  if (notes != nullptr) notes->insert(notes->end(), said.begin(), said.end());
  return p;
}

void alignment_read(alignment& a, const std::string& path, kv_rng& rng,
                    const alignment_file_options& options, const message_sink& messages) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const int32_t n1 = g1.vertex_count;
  std::vector<std::string> notes;
  const partial_alignment p = partial_alignment_read(g1, g2, path, options, &notes);
  for (const std::string& note : notes) kv_note(messages, note);
  if (p.mapped < n1) {
    const int32_t unmapped = n1 - p.mapped;
    kv_note(messages,
            kv_format("alignment file %s maps %d of the %d source proteins; the other %d %s "
                      "mapped at random",
                      path.c_str(), p.mapped, n1, unmapped, unmapped == 1 ? "is" : "are"));
  }
  alignment_fill(a, p, rng);
  kv_say(messages, "Alignment " + path + " read.");
}

void alignment_fill(alignment& a, const partial_alignment& p, kv_rng& rng) {
  const int32_t n1 = a.domain->vertex_count;
  const int32_t n2 = a.range->vertex_count;
  // The targets the file leaves unused, in increasing order, drawn in one shuffle: first for the
  // source vertices it leaves unmapped (in vertex order), then for the tail. A full file draws
  // its tail as it always has.
  std::vector<uint8_t> taken;
  kv_assign(taken, static_cast<std::size_t>(n2), uint8_t{0}, "vertex map");
  for (int32_t i = 0; i < n1; ++i)
    if (p.image[i] >= 0) taken[p.image[i]] = 1;
  const int32_t k = n2 - p.mapped;
  std::vector<int32_t> unused;
  kv_resize(unused, static_cast<std::size_t>(k), "vertex map");
  for (int32_t t = 0, at = 0; t < n2; ++t) {
    if (taken[t] == 0) unused[at++] = t;
  }
  permutation shuffle = permutation_calloc(k);
  knuth_shuffle(shuffle, rng);
  int32_t* map = a.perm.map.data();
  int32_t next = 0;
  for (int32_t i = 0; i < n1; ++i)
    map[i] = p.image[i] >= 0 ? p.image[i] : unused[evaluate(shuffle, next++)];
  for (int32_t t = n1; t < n2; ++t) map[t] = unused[evaluate(shuffle, next++)];
  a.computed = 0;
}

std::string alignment_text(const alignment& a) {
  const int32_t n1 = a.domain->vertex_count;
  const char separator = name_separator(*a.domain, *a.range);
  std::string text;
  kv_allocate("alignment", [&] {
    for (int32_t i = 0; i < n1; ++i) {
      ((text += a.domain->vertices_by_number[i].name) += separator) +=
          a.range->vertices_by_number[a.perm.map[i]].name;
      text += '\n';
    }
  });
  return text;
}

std::string alignment_common_subgraph_text(const alignment& a, compute_aux_space& space) {
  alignment_composite_graph(a, space);
  permutation inverse_perm = permutation_calloc(a.perm.size);
  inverse(inverse_perm, a.perm);
  const int32_t n2 = a.range->vertex_count;
  const int32_t* occupancy = space.occupancy.data();
  const std::vector<vertex>& sources = a.domain->vertices_by_number;
  const std::vector<vertex>& targets = a.range->vertices_by_number;
  const char* const interaction = name_separator(*a.domain, *a.range) == '\t' ? "\ti\t" : " i ";
  std::string text;
  kv_allocate("conserved subgraph", [&] {
    for (int32_t h = 0; h < n2; ++h) {
      const int32_t first = space.row_start[h];
      const int32_t stop = first + space.row_size[h];
      for (int32_t l = first; l < stop; ++l) {
        const int32_t x = space.neighbor[l];
        if (std::min(occupancy[h], occupancy[x]) <= 1 || space.multiplicity[l] <= 1) continue;
        (((text += sources[evaluate(inverse_perm, h)].name) += '=') += targets[h].name) +=
            interaction;
        (((text += sources[evaluate(inverse_perm, x)].name) += '=') += targets[x].name) += '\n';
      }
    }
  });
  return text;
}

}  // namespace kovra
