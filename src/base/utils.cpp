// Text utilities shared by every reader and writer: checked allocation, the line end, the field
// splitter and trimming.
#include "base/utils.hpp"

namespace kovra {

bool kv_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view kv_without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void kv_split_fields(std::string_view line, field_split how,
                     std::vector<std::string_view>& fields) {
  fields.clear();
  if (how == field_split::words) {
    for (std::size_t at = 0; at < line.size();) {
      while (at < line.size() && kv_is_space(line[at])) ++at;
      const std::size_t start = at;
      while (at < line.size() && !kv_is_space(line[at])) ++at;
      if (at > start)
        kv_allocate("line buffer", [&] { fields.push_back(line.substr(start, at - start)); });
    }
    return;
  }
  for (std::size_t start = 0;;) {
    std::size_t stop = line.find('\t', start);
    if (stop == std::string_view::npos) stop = line.size();
    std::string_view field = line.substr(start, stop - start);
    if (how == field_split::trimmed_tabs) field = trimwhitespace(field);
    kv_allocate("line buffer", [&] { fields.push_back(field); });
    if (stop == line.size()) return;
    start = stop + 1;
  }
}

std::string_view trimwhitespace(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && kv_is_space(text[first])) ++first;
  if (first == text.size()) return text.substr(text.size());
  std::size_t last = text.size();
  while (kv_is_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace kovra
