// The readers of the network file formats named by their file's name: GW (LEDA), SIF and edge
// lists, each feeding the graph builder (model/graph), a graph built from name pairs held in
// memory by the edge lists' rules, and the messages every reader of lines shares (file:line,
// what was expected, what was found). Every failure throws an error naming the file and, where
// there is one, the line.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/kovra.hpp"
#include "io/text_reader.hpp"
#include "model/graph.hpp"

namespace kovra {

// The first words of every network error: GW files, and every other format.
inline constexpr const char* kNetworkFormatError = "File format error in network file";
inline constexpr const char* kNetworkReadError = "Error reading network file";
// Throws the error over a network file that could not be read: "<lead>: <path>", and the reason
// the reader gives (damaged gzip data, a system error) in parentheses.
[[noreturn]] void network_file_error(const char* lead, const text_reader& r);
// A line or a name as the messages show it: tabs and control bytes escaped, cut to 80 bytes
// ("..." then), so that a file without line ends cannot flood the terminal.
std::string shown_text(std::string_view text);
// Throws the error over one line of a file, the same way for every format:
// "<lead>: <path>:<line number>: expected <expected>, found "<line>"", the line without its line
// end, as shown_text shows it; "found the end of the file" without a line.
[[noreturn]] void network_line_error(const char* lead, const std::string& path,
                                     long long line_number, std::optional<std::string_view> line,
                                     const std::string& expected);

// The name without a trailing ".gz" (the name that chooses a file's format).
std::string_view kv_format_name(std::string_view path);

// Reads a network file in the format its name gives (".gw", ".sif", anything else an edge list;
// a trailing ".gz" is decompressed and ignored for the choice), says
// "Graph %s read. %d vertices, %d edges." (distinct edges) on messages.out and, when the file
// repeated pairs, "Network file %s lists %d edges more than once; each is counted once." on
// messages.note. A set stop flag throws as the reader does.
std::unique_ptr<graph> graph_read(const std::string& path, const message_sink& messages = {},
                                  const stop_token& stop = {});
// The reader graph_read chooses by the name, on a file open at its start, into an empty graph.
void graph_read_by_name(graph& g, text_reader& r, const std::string& path);
// The "Graph ... read" line and, with warn_repeats, the repeated-pairs note.
void graph_report_read(const graph& g, const std::string& path, const message_sink& messages,
                       bool warn_repeats = true);

// A network from pairs of names held in memory, by the edge lists' rules (a name met again is the
// same vertex, numbered by first occurrence; a pair with itself adds its vertex and no edge;
// pairs repeated in either orientation merge), with the edge lists' messages: `name` stands for
// the file in them. An empty name in a pair is refused as an edge-list line without two names.
std::unique_ptr<graph> graph_from_name_pairs(
    std::span<const std::pair<std::string, std::string>> pairs, const std::string& name,
    const message_sink& messages = {});

}  // namespace kovra
