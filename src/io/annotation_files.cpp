// The readers of GO annotation files and the side each file is given to.
#include "io/annotation_files.hpp"

#include <algorithm>

#include "base/utils.hpp"
#include "io/network_files.hpp"

namespace kovra {

namespace {

[[noreturn]] void fail_open(const std::string& path) {
  kv_fail("Couldn't open annotation file: %s", path.c_str());
}

// "GO:" and seven digits; -1 for anything else.
int32_t go_number(std::string_view text) {
  // Ten characters are the prefix plus seven digits, so the value is at most 9999999: it fits
  // int32_t and can't be mistaken for the -1 of a refusal.
  if (text.size() != 10 || !text.starts_with("GO:")) return -1;
  int32_t value = 0;
  for (char c : text.substr(3)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Appends without looking for repeats, so a list is neither sorted nor unique until sort_terms has
// run. An empty name, such as a blank symbol column, gets no entry.
void add_term(go_annotations& a, std::string_view name, int32_t term) {
  if (name.empty()) return;
  kv_allocate("annotations", [&] { a.terms[std::string(name)].push_back(term); });
}

// std::unique drops only neighbouring repeats, so the sort must come first: 7, 3, 7 becomes 3, 7,
// 7 and then 3, 7.
void sort_terms(go_annotations& a) {
  for (auto& [name, terms] : a.terms) {
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  }
}

}  // namespace

void go_annotations_read(go_annotations& a, const std::string& path, char aspect,
                         const stop_token& stop) {
  text_reader r;
  r.stop = stop;
  if (!text_reader_open(r, path)) fail_open(path);
  std::vector<std::string_view> fields, words;
  std::string_view raw;
  int32_t number = 0;
  // Captures number and raw by reference, so the error shows the line being read when it is
  // called.
  auto format_error = [&](const char* expected) {
    network_line_error("File format error in annotation file", path, number, raw, expected);
  };
  while (text_reader_line(r, raw)) {
    ++number;
    if (raw.starts_with('!')) continue;
    kv_split_fields(kv_without_line_end(raw), field_split::tabs, fields);
    if (fields.size() >= 15) {  // a GAF row (2.x has 17 columns; the last two are optional)
      const int32_t term = go_number(fields[4]);
      // Checked before the NOT and aspect filters, so a malformed identifier stops the read even
      // in a row they would skip.
      if (term < 0) format_error("a GO identifier (GO:0000001) in column 5 of a GAF row");
      // A search, not a comparison, because a qualifier can join several values, as in
      // "NOT|contributes_to".
      if (fields[3].find("NOT") != std::string_view::npos) continue;
      if (aspect != 0 && (fields[8].size() != 1 || fields[8][0] != aspect)) continue;
      add_term(a, fields[1], term);
      if (fields[2] != fields[1]) add_term(a, fields[2], term);
      continue;
    }
    kv_split_fields(raw, field_split::words, words);
    if (words.empty() || words[0].starts_with('#')) continue;
    if (words.size() != 2 || go_number(words[1]) < 0)
      format_error("a GAF row of 15 to 17 tab-separated columns, or a protein and a GO identifier");
    // Tested after the format check: a malformed line gets the format error, and blank or '#'
    // lines never trigger this one.
    if (aspect != 0) {
      kv_fail("Option --aspect needs GAF annotations, not a list (line = %d): %s", number,
              path.c_str());
    }
    add_term(a, words[0], go_number(words[1]));
  }
  // The loop also ends when reading fails, so without this test a partly read file would pass for
  // a whole one.
  if (r.error) fail_open(path);
  sort_terms(a);
}

namespace {

// Adds every term of from to into (the lists stay sorted, every term once).
void go_annotations_merge(go_annotations& into, const go_annotations& from) {
  for (const auto& entry : from.terms) {
    kv_allocate("annotations", [&] {
      std::vector<int32_t>& list = into.terms[entry.first];
      list.insert(list.end(), entry.second.begin(), entry.second.end());
    });
  }
  sort_terms(into);
}

}  // namespace

// Counts names, not proteins or terms: an accession and a symbol that are both in g count twice.
// Names whose rows were all filtered out have no entry and don't count.
int32_t go_annotations_named(const go_annotations& a, const graph& g) {
  int32_t named = 0;
  for (const auto& [name, terms] : a.terms) named += graph_find_vertex_number(g, name) >= 0;
  return named;
}

namespace {

// The side of the networks whose proteins a file names more of (annotation_side).
annotation_side go_annotations_side(int32_t source_named, int32_t target_named) {
  // Must come before the equality test, which 0 and 0 would also pass.
  if (source_named == 0 && target_named == 0) return annotation_side::neither;
  if (source_named == target_named) return annotation_side::both;
  return source_named > target_named ? annotation_side::source : annotation_side::target;
}

}  // namespace

void side_annotations_add(side_annotations& sides, const std::string& path, char aspect,
                          std::optional<annotation_side> given, const graph& g1, const graph& g2,
                          const message_sink& messages, const stop_token& stop) {
  go_annotations file;
  // Read into a local object first, so a file that fails or is refused leaves sides unchanged.
  go_annotations_read(file, path, aspect, stop);
  const int32_t in_source = go_annotations_named(file, g1);
  const int32_t in_target = go_annotations_named(file, g2);
  // A given side wins whatever the counts, even 0 and 0; they then serve only the note.
  const annotation_side side = given ? *given : go_annotations_side(in_source, in_target);
  if (side == annotation_side::neither || side == annotation_side::both) {
    kv_fail(
        "Annotation file %s names %d of the source network's proteins and %d of the target "
        "network's: expected most of its names in one network (or give it with "
        "--annotations-source or --annotations-target)",
        path.c_str(), in_source, in_target);
  }
  const bool source = side == annotation_side::source;
  kv_note(messages,
          kv_format("%s: GO annotations of the %s network (it names %d source and %d target "
                    "proteins)",
                    path.c_str(), source ? "source" : "target", in_source, in_target));
  go_annotations_merge(source ? sides.source : sides.target, file);
}

}  // namespace kovra
