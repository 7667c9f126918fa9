// Printing the library's lines and tables as the command line shows them.
#include "cli/modes.hpp"

#include <string_view>

namespace kovra {

namespace {

void print_line(std::FILE* stream, std::string_view line) {
  // Written by size, since a string_view need not end in a null byte.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

}  // namespace

message_sink terminal_sink(std::FILE* out_stream) {
  // The lambda keeps only the pointer, so out_stream must stay open as long as the sink is used.
  return {[out_stream](std::string_view line) { print_line(out_stream, line); },
          [](std::string_view line) { print_line(stderr, line); }};
}

const message_sink& terminal_messages() {
  static const message_sink sink = terminal_sink(stdout);
  return sink;
}

void evaluate_run(const evaluate_options& options) {
  // The table is standard output: what the readers say goes to standard error.
  const message_sink messages = terminal_sink(stderr);
  const evaluation_files files = evaluation_files_read(options, messages);
  std::fflush(stderr);
  std::puts(evaluation_header().c_str());
  for (const std::string& path : options.alignment_paths) {
    // Each alignment lives for one pass of the loop, while the files read above serve every row.
    const partial_alignment p =
        evaluation_alignment_read(files, path, options.target_first, messages);
    print_line(stdout, evaluation_row_text(evaluate_row(files.view(), path, p.image)));
    // Into a pipe or a file stdout is block-buffered, so without this finished rows would wait for
    // later ones.
    std::fflush(stdout);
  }
}

void consensus_run(const evaluate_options& options) {
  // The whole listing is built before the header prints, so one flush after the last row is
  // enough.
  const consensus_listing listing = consensus_table(options, terminal_sink(stderr));
  std::fflush(stderr);
  std::puts(listing.header.c_str());
  for (const consensus_row& row : listing.rows) print_line(stdout, consensus_row_text(row));
  std::fflush(stdout);
}

}  // namespace kovra
