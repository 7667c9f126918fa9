// A buffered reader of text files, plain and gzip-compressed alike, the one every file reader
// uses. Failures throw an error naming the file; a set stop flag throws as well.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/kovra.hpp"

namespace kovra {

// The longest line (or run of non-white-space bytes) a reader takes: far beyond any line of the
// formats read, and a bound on the memory a file without line ends can take.
inline constexpr std::size_t kTextLineLimit = std::size_t{64} << 20;

// A file opened for reading. Names ending in ".gz" are decompressed on the fly (one gzip member
// or several back to back; anything else after them is an error); everything else is read as it
// is. A zip archive is refused when opened: an error "File PATH is a zip archive: unzip it
// first". Data is read in large blocks; lines are returned whole up to line_limit bytes, and a
// longer one throws "Line longer than N bytes in file: PATH". Before each block the stop token's
// flag is looked at: when it is set (to signal N), reading throws "Stopped by signal N before the
// search began: no alignment was written." with exit status 128 + N.
struct text_reader {
  std::string path;  // as opened, for the message about a long line
  std::size_t line_limit = kTextLineLimit;
  stop_token stop;  // set by whoever opens the reader; no flag: never stops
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

// Throws the error a set stop flag gives a reader (above); returns while the flag is clear.
void reading_stop_check(const stop_token& stop);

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

}  // namespace kovra
