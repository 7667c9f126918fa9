// The command line's side of the library's channels (a message sink that prints) and the printing
// drivers of the --evaluate and --consensus modes over the library's tables.
#pragma once

#include <cstdio>

#include "base/kovra.hpp"
#include "eval/evaluate.hpp"

namespace kovra {

// The sink the command line hands the library: `out` lines on out_stream (standard output, or
// standard error for the modes whose standard output is a table), notes on standard error, each
// with a line end added.
message_sink terminal_sink(std::FILE* out_stream);
// terminal_sink(stdout), made once.
const message_sink& terminal_messages();

// The evaluation mode: one header line and one row per alignment file on standard output, each
// row printed as soon as its file is read; what the readers say goes to standard error.
void evaluate_run(const evaluate_options& options);
// The consensus mode: the pairs of the alignment files with their count and frequency (count /
// number of files), most frequent first, on standard output.
void consensus_run(const evaluate_options& options);

}  // namespace kovra
