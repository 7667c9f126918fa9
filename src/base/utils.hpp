// Text utilities shared by every reader and writer: checked allocation, a buffered line reader
// that reads plain and gzip-compressed files alike.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/kovra.hpp"

namespace kovra {

// Runs an allocating step; when it fails, ends the run with
// "Error allocating <what>. Not enough memory?" and exit status 1.
template <class Step>
void kv_allocate(const char* what, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    kv_error("Error allocating %s. Not enough memory?", what);
    kv_quit(1);
  } catch (const std::length_error&) {
    kv_error("Error allocating %s. Not enough memory?", what);
    kv_quit(1);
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

// The longest line (or run of non-white-space bytes) a reader takes: far beyond any line of the
// formats read, and a bound on the memory a file without line ends can take.
inline constexpr std::size_t kTextLineLimit = std::size_t{64} << 20;

// A file opened for reading. Names ending in ".gz" are decompressed on the fly (one gzip member
// or several back to back; anything else after them is an error); everything else is read as it
// is. A zip archive is refused when opened: "File PATH is a zip archive: unzip it first", exit
// status 1. Data is read in large blocks; lines are returned whole up to line_limit bytes, and a
// longer one ends the run with "Line longer than N bytes in file: PATH" and exit status 1.
struct text_reader {
  std::string path;  // as opened, for the message about a long line
  std::size_t line_limit = kTextLineLimit;
  std::FILE* file = nullptr;
  void* gz = nullptr;  // the decompression state when the name ends in ".gz"
  std::vector<char> buffer;
  std::size_t begin = 0;  // first unread byte in buffer
  std::size_t end = 0;    // one past the last valid byte in buffer
  bool eof = false;       // the underlying file has no more data
  bool error = false;     // the underlying file reported a read error (or corrupt compressed data)
  std::string reason;     // with error, why: zlib's word on damaged data, or the system's

  // One owner per open file: a copy would close it twice. A move hands the file over and leaves
  // the source closed.
  text_reader() = default;
  text_reader(const text_reader&) = delete;
  text_reader& operator=(const text_reader&) = delete;
  text_reader(text_reader&& other) noexcept;
  text_reader& operator=(text_reader&& other) noexcept;
  ~text_reader();
};

// Opens path for reading; false when it cannot be opened (the caller reports it). A UTF-8
// byte-order mark at the start of the data is skipped: it is never part of the first word.
bool text_reader_open(text_reader& r, const std::string& path);
void text_reader_close(text_reader& r);
// Next raw line, its line feed included when there is one; false at the end of the data.
// The view stays valid until the next call on r.
bool text_reader_line(text_reader& r, std::string_view& line);
// Next run of whole lines (text_reader_line's lines, back to back: every one ends with its line
// feed but maybe the very last of the data); false at the end of the data. Valid until the next
// call on r.
bool text_reader_lines(text_reader& r, std::string_view& lines);
// Next run of non-white-space bytes (white space: " \t\n\v\f\r"); false at the end of the data.
bool text_reader_token(text_reader& r, std::string_view& token);
// Skips white space, then reads an optionally signed decimal integer as scanf's %d would.
// False when no integer can be read; values beyond the long long range are clamped to it.
bool text_reader_int(text_reader& r, long long& value);
// Skips white space, then reads a floating-point number as scanf's %f would; false when none.
bool text_reader_float(text_reader& r, float& value);
// Skips white space (line ends included), adding the line feeds skipped to *line_feeds if given.
void text_reader_skip_space(text_reader& r, long long* line_feeds = nullptr);
// The next `most` unread bytes (all that are left when fewer are), consuming nothing. Valid until
// the next call on r.
std::string_view text_reader_peek(text_reader& r, std::size_t most);
// True at the end of the data (after trying to read more).
bool text_reader_at_end(text_reader& r);

// Next whole line without its trailing white space; false when the line is blank or white space
// only, or when the end of the data has been reached (tell them apart with r.eof / r.error).
bool read_line(text_reader& r, std::string& line);

// The text without its leading and trailing white space.
std::string_view trimwhitespace(std::string_view text);

bool kv_is_space(char c);  // one of " \t\n\v\f\r"

}  // namespace kovra
