// Text utilities shared by every reader and writer: checked allocation, the line end, the one
// field splitter and trimming.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/kovra.hpp"

namespace kovra {

// Runs an allocating step; when it fails, throws an error "Error allocating <what>. Not enough
// memory?" (exit status 1).
template <class Step>
void kv_allocate(const char* what, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    kv_fail("Error allocating %s. Not enough memory?", what);
  } catch (const std::length_error&) {
    kv_fail("Error allocating %s. Not enough memory?", what);
  }
}

// A new value-initialised T, failing as kv_allocate does.
template <class T>
std::unique_ptr<T> kv_new(const char* what) {
  std::unique_ptr<T> made;
  kv_allocate(what, [&] { made = std::make_unique<T>(); });
  return made;
}

template <class T>
void kv_resize(std::vector<T>& v, std::size_t n, const char* what) {
  kv_allocate(what, [&] { v.resize(n); });
}
template <class T>
void kv_assign(std::vector<T>& v, std::size_t n, const T& value, const char* what) {
  kv_allocate(what, [&] { v.assign(n, value); });
}
template <class T>
void kv_reserve(std::vector<T>& v, std::size_t n, const char* what) {
  kv_allocate(what, [&] { v.reserve(n); });
}

// The line without its line end: a final line feed and every carriage return before it.
std::string_view kv_without_line_end(std::string_view line);

// How kv_split_fields cuts a line: at every tab (empty fields kept, nothing trimmed), at every
// tab with the white space around each field trimmed, or into words (runs of bytes that are not
// white space, " \t\n\v\f\r").
enum class field_split { tabs, trimmed_tabs, words };
// The fields of line in order, as views into it; fields is cleared first (its room is kept).
void kv_split_fields(std::string_view line, field_split how, std::vector<std::string_view>& fields);

// The text without its leading and trailing white space.
std::string_view trimwhitespace(std::string_view text);

bool kv_is_space(char c);  // one of " \t\n\v\f\r"

}  // namespace kovra
