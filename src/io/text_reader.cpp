// Buffered reading of plain and gzip-compressed text files, with a stop token polled at every
// block read.
#include "io/text_reader.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/utils.hpp"

namespace kovra {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// A gzip file being decompressed: the compressed bytes read ahead and zlib's stream over them.
struct gz_input {
  z_stream stream{};
  std::vector<unsigned char> in;  // compressed bytes from the file
  bool file_done = false;         // the file has no more bytes
  bool any = false;               // some compressed byte was read
  bool member_ended = false;      // the last member's trailer has been read
};

constexpr std::size_t kCompressedBlock = 1 << 18;

gz_input& gz_of(text_reader& r) {
  return *static_cast<gz_input*>(r.gz);
}

void set_failure(text_reader& r, std::string reason) {
  r.error = true;
  r.eof = true;
  r.reason = std::move(reason);
}

// Decompresses up to `want` bytes into `out`: members back to back, as gzip writes them when files
// are concatenated; anything after the last member but another member is an error, as is a stream
// that ends before its trailer. Returns the bytes made (0 at the end or on an error).
std::size_t gz_read(text_reader& r, char* out, std::size_t want) {
  gz_input& z = gz_of(r);
  z_stream& s = z.stream;
  s.next_out = reinterpret_cast<Bytef*>(out);
  s.avail_out = static_cast<uInt>(std::min<std::size_t>(want, 1u << 30));
  const uInt asked = s.avail_out;
  while (s.avail_out > 0) {
    if (s.avail_in == 0 && !z.file_done) {
      const std::size_t got = std::fread(z.in.data(), 1, z.in.size(), r.file);
      if (got == 0) {
        if (std::ferror(r.file)) {
          set_failure(r, std::strerror(errno));
          return 0;
        }
        z.file_done = true;
      }
      z.any = z.any || got > 0;
      s.next_in = z.in.data();
      s.avail_in = static_cast<uInt>(got);
      continue;
    }
    if (s.avail_in == 0) {  // and the file is done
      if (!z.member_ended && z.any) {
        set_failure(r, "the gzip stream ends early: a file cut short?");
        return 0;
      }
      break;
    }
    if (z.member_ended) {
      if (s.next_in[0] != 0x1f) {
        set_failure(r, "data after the end of the gzip stream");
        return 0;
      }
      inflateReset(&s);
      z.member_ended = false;
    }
    const int status = inflate(&s, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      z.member_ended = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      set_failure(r, s.msg != nullptr ? s.msg : "damaged compressed data");
      return 0;
    }
  }
  return asked - s.avail_out;
}

// Moves the unread bytes to the front and appends one block from the file. False when nothing
// more could be read.
bool refill(text_reader& r) {
  if (r.eof) return false;
  reading_stop_check(r.stop);  // a call asked to stop while it reads its inputs ends here
  if (r.begin > 0) {
    std::memmove(r.buffer.data(), r.buffer.data() + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
  }
  // The buffer keeps its size between refills (resizing would zero the new bytes each time); it
  // grows, doubling, only when a long line leaves less than half a block of room.
  if (r.buffer.size() - r.end < kBlock / 2) {
    // Everything unread is part of one line (or token) when the buffer must grow.
    if (r.end >= r.line_limit) {
      kv_fail("Line longer than %zu bytes in file: %s", r.line_limit, r.path.c_str());
    }
    kv_resize(r.buffer, std::max(kBlock, 2 * r.buffer.size()), "line buffer");
  }
  std::size_t want = r.buffer.size() - r.end;
  std::size_t got = 0;
  if (r.gz != nullptr) {
    got = gz_read(r, r.buffer.data() + r.end, want);
    if (got == 0) {
      r.eof = true;
      return false;
    }
  } else if (r.file != nullptr) {
    got = std::fread(r.buffer.data() + r.end, 1, want, r.file);
    if (got < want) {
      if (std::ferror(r.file)) {
        r.error = true;
        r.reason = std::strerror(errno);
      }
      if (got == 0) {
        r.eof = true;
        return false;
      }
    }
  } else {
    r.eof = true;
    return false;
  }
  r.end += got;
  return true;
}

// Ensures at least one unread byte; false at the end of the data.
bool fill(text_reader& r) {
  return r.begin < r.end || refill(r);
}

}  // namespace

void reading_stop_check(const stop_token& stop) {
  if (const int signal = stop_token_flag(stop)) {
    throw error(kv_format("Stopped by signal %d before the search began: no alignment was written.",
                          signal),
                128 + signal);
  }
}

text_reader::text_reader(text_reader&& other) noexcept
    : path(std::move(other.path)),
      line_limit(other.line_limit),
      stop(other.stop),
      file(std::exchange(other.file, nullptr)),
      gz(std::exchange(other.gz, nullptr)),
      buffer(std::move(other.buffer)),
      begin(std::exchange(other.begin, 0)),
      end(std::exchange(other.end, 0)),
      eof(std::exchange(other.eof, false)),
      error(std::exchange(other.error, false)),
      reason(std::move(other.reason)) {}

text_reader& text_reader::operator=(text_reader&& other) noexcept {
  if (this != &other) {
    text_reader_close(*this);
    path = std::move(other.path);
    line_limit = other.line_limit;
    stop = other.stop;
    file = std::exchange(other.file, nullptr);
    gz = std::exchange(other.gz, nullptr);
    buffer = std::move(other.buffer);
    other.buffer.clear();
    begin = std::exchange(other.begin, 0);
    end = std::exchange(other.end, 0);
    eof = std::exchange(other.eof, false);
    error = std::exchange(other.error, false);
    reason = std::move(other.reason);
  }
  return *this;
}

text_reader::~text_reader() {
  text_reader_close(*this);
}

namespace {

// Throws over data that starts as a zip archive: a local file header or, for an empty
// archive, the end of the central directory.
void refuse_zip(std::string_view head, const std::string& path) {
  if (head.starts_with(std::string_view("PK\x03\x04", 4)) ||
      head.starts_with(std::string_view("PK\x05\x06", 4))) {
    kv_fail("File %s is a zip archive: unzip it first", path.c_str());
  }
}

}  // namespace

bool text_reader_open(text_reader& r, const std::string& path) {
  text_reader_close(r);
  r.path = path;
  r.begin = r.end = 0;
  r.eof = r.error = false;
  r.reason.clear();
  r.file = std::fopen(path.c_str(), "rb");
  if (r.file == nullptr) return false;
  if (std::string_view(path).ends_with(".gz")) {
    auto z = std::make_unique<gz_input>();
    kv_resize(z->in, kCompressedBlock, "line buffer");
    // The first compressed block is read here, so that a zip archive of any name is told apart,
    // before the decompression state exists (a refusal leaves nothing to free).
    const std::size_t got = std::fread(z->in.data(), 1, z->in.size(), r.file);
    z->stream.next_in = z->in.data();
    z->stream.avail_in = static_cast<uInt>(got);
    z->any = got > 0;
    refuse_zip(std::string_view(reinterpret_cast<const char*>(z->in.data()), got), path);
    // 15 window bits, plus 16: a gzip header and trailer, nothing else.
    if (inflateInit2(&z->stream, 15 + 16) != Z_OK) {
      kv_fail("Error allocating line buffer. Not enough memory?");
    }
    r.gz = z.release();
  }
  while (r.end - r.begin < 4 && refill(r)) {
  }
  const std::string_view head(r.buffer.data() + r.begin, r.end - r.begin);
  refuse_zip(head, path);
  if (head.starts_with("\xEF\xBB\xBF")) r.begin += 3;
  return true;
}

void text_reader_close(text_reader& r) {
  if (r.gz != nullptr) {
    inflateEnd(&gz_of(r).stream);
    delete &gz_of(r);
  }
  if (r.file != nullptr) std::fclose(r.file);
  r.gz = nullptr;
  r.file = nullptr;
}

namespace {

// The bytes from r.begin through the line feed that `find` picks among the bytes not searched yet
// (memchr: the first, so one line; memrchr: the last, so a run of whole lines), or everything left
// at the end of the data.
template <class Find>
bool take_through_line_end(text_reader& r, std::string_view& out, Find find) {
  std::size_t scanned = r.begin;
  for (;;) {
    // The search must not see the null data() of a buffer that was never filled.
    const void* nl = scanned < r.end ? find(r.buffer.data() + scanned, r.end - scanned) : nullptr;
    if (nl != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(nl) - r.buffer.data());
      out = std::string_view(r.buffer.data() + r.begin, stop + 1 - r.begin);
      r.begin = stop + 1;
      return true;
    }
    std::size_t pending = r.end - r.begin;  // all of it searched already
    if (!refill(r)) {
      if (pending == 0) return false;
      out = std::string_view(r.buffer.data() + r.begin, pending);
      r.begin = r.end;
      return true;
    }
    scanned = r.begin + pending;
  }
}

}  // namespace

bool text_reader_line(text_reader& r, std::string_view& line) {
  return take_through_line_end(
      r, line, [](const char* p, std::size_t n) { return std::memchr(p, '\n', n); });
}

bool text_reader_lines(text_reader& r, std::string_view& lines) {
  return take_through_line_end(r, lines,
                               [](const char* p, std::size_t n) { return memrchr(p, '\n', n); });
}

void text_reader_skip_space(text_reader& r, long long* line_feeds) {
  while (fill(r)) {
    while (r.begin < r.end && kv_is_space(r.buffer[r.begin])) {
      if (line_feeds != nullptr && r.buffer[r.begin] == '\n') ++*line_feeds;
      ++r.begin;
    }
    if (r.begin < r.end) return;
  }
}

std::string_view text_reader_peek(text_reader& r, std::size_t most) {
  while (r.end - r.begin < most && refill(r)) {
  }
  if (r.begin == r.end) return {};
  return std::string_view(r.buffer.data() + r.begin, std::min(r.end - r.begin, most));
}

bool text_reader_at_end(text_reader& r) {
  return !fill(r);
}

// Skips white space, then brings the whole following run of non-white-space bytes into the buffer
// and returns its length (0 at the end of the data), consuming nothing of it.
static std::size_t next_token_length(text_reader& r) {
  text_reader_skip_space(r);
  std::size_t length = 0;
  for (;;) {
    while (r.begin + length < r.end && !kv_is_space(r.buffer[r.begin + length])) ++length;
    if (r.begin + length < r.end) break;
    if (!refill(r)) break;  // refill keeps the unread bytes, so length still counts from begin
  }
  return length;
}

// Makes sure the next `want` bytes (or all that remain) are in the buffer.
static void ensure(text_reader& r, std::size_t want) {
  while (r.end - r.begin < want && refill(r)) {
  }
}

bool text_reader_int(text_reader& r, long long& value) {
  text_reader_skip_space(r);
  ensure(r, 64);
  std::size_t i = r.begin;
  bool negative = false;
  if (i < r.end && (r.buffer[i] == '+' || r.buffer[i] == '-')) {
    negative = r.buffer[i] == '-';
    ++i;
  }
  if (i >= r.end || r.buffer[i] < '0' || r.buffer[i] > '9') return false;
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (;;) {
    if (i >= r.end) {
      // refill may move the unread bytes to the front even when it reads nothing more.
      const std::size_t consumed = i - r.begin;
      const bool more = refill(r);
      i = r.begin + consumed;
      if (!more || i >= r.end) break;
    }
    char c = r.buffer[i];
    if (c < '0' || c > '9') break;
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - 9) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    ++i;
  }
  r.begin = i;
  constexpr unsigned long long kMax = std::numeric_limits<long long>::max();
  if (overflow || magnitude > kMax) {
    value =
        negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  } else {
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  }
  return true;
}

bool text_reader_float(text_reader& r, float& value) {
  // strtof needs a terminated string, and a number can be written with any number of digits:
  // the whole run of non-white-space bytes is copied, into a stack buffer when it is short, as
  // numbers nearly always are.
  const std::size_t length = next_token_length(r);
  if (length == 0) return false;
  char small[64];
  std::string large;
  char* text = small;
  if (length >= sizeof small) {
    kv_allocate("number", [&] { large.assign(r.buffer.data() + r.begin, length); });
    text = large.data();
  } else {
    std::memcpy(small, r.buffer.data() + r.begin, length);
    small[length] = '\0';
  }
  char* stop = nullptr;
  float parsed = std::strtof(text, &stop);
  if (stop == text) return false;
  r.begin += static_cast<std::size_t>(stop - text);
  value = parsed;
  return true;
}

bool read_line(text_reader& r, std::string& line) {
  std::string_view raw;
  if (!text_reader_line(r, raw)) {
    line.clear();
    return false;
  }
  std::size_t stop = raw.size();
  while (stop > 0 && kv_is_space(raw[stop - 1])) --stop;
  if (stop == 0) {
    line.clear();
    return false;
  }
  line.assign(raw.data(), stop);
  return true;
}

}  // namespace kovra
