// Networks as interaction databases hand them out (STRING links, BioGRID TAB3, PSI-MITAB) and
// tables with a header line or commas, recognised by their first lines whatever the file's name,
// read into the same graph builder as the GW, SIF and edge-list formats; and network_read, the
// one entry of a run, which chooses among all of them.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/graph.hpp"

namespace kovra {

// What the command line asks of every network file.
struct network_options {
  std::optional<double> min_score;  // --min-score: keep rows whose score is at least this
  std::string id_column;            // --id-column: BioGRID identifier column; empty: symbols
  bool keep_genetic = false;        // --keep-genetic: BioGRID and PSI-MITAB genetic ones kept too
};

// The BioGRID identifier column used when --id-column is not given.
inline constexpr const char* kDefaultIdColumn = "Official Symbol";

// Reads one network file in whichever format it is, says "Graph %s read. ..." on messages.out as
// graph_read does and, for a database export or a table, one line on messages.note saying what was
// read and what was left out ("net.txt: BioGRID TAB3, 24,512 physical interactions between 5,214
// proteins; left out 81,044 genetic and 50 between organisms."), which it also returns (empty
// for the three plain formats, which with --min-score say "<path>: no scores: all interactions
// kept."). The summary counts the repeats of a pair merged into one edge and every reason a row
// was left out. --min-score applies to the files with scores; a threshold above every score of a
// file, or below every score of a file scored to 1000 while it looks written for a scale to 1, is
// refused with the file's range, as is a file without edges. Every failure throws an error, as a
// set stop flag does.
std::unique_ptr<graph> network_read(const std::string& path, const network_options& options,
                                    std::string& summary, const message_sink& messages = {},
                                    const stop_token& stop = {});

// The fields of a comma-separated line as the tables are read: a field in double quotes may hold
// commas and "" stands for a quote; the white space around a field is not part of it.
void split_comma_fields(std::string_view line, std::vector<std::string>& fields);

// Throws an error when an option for the readers would change neither network file: --keep-genetic
// when neither is a BioGRID or PSI-MITAB export, --min-score when neither has scores. Looks at the
// files' first lines only; a file that cannot be opened is left to network_read.
void network_options_check(const network_options& options, const std::string& source,
                           const std::string& target);

}  // namespace kovra
