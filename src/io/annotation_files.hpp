// GO annotation files: GAF 2.x rows or "protein GO:nnnnnnn" lines, read into term lists per
// protein name, and the choice of the network each file belongs to. Failures throw an error
// naming the file and line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/kovra.hpp"
#include "model/graph.hpp"

namespace kovra {

// GO terms per protein name, each list sorted with every term once (GO:0005634 is 5634).
struct go_annotations {
  std::unordered_map<std::string, std::vector<int32_t>> terms;
};

// Adds the annotations of a file: GAF 2.x (tab-separated, '!' comment lines, 17 columns; each
// row's GO id, column 5, goes to both its accession, column 2, and its symbol, column 3; rows
// whose qualifier has NOT are left out) or a list of "protein GO:nnnnnnn" lines. A name ending in
// ".gz" is decompressed. aspect 'P', 'F' or 'C' keeps only the GAF rows of that aspect (column
// 9; a list then is an error); 0 keeps all.
void go_annotations_read(go_annotations& a, const std::string& path, char aspect,
                         const stop_token& stop = {});

// How many of the names an annotation file gives terms to are proteins of g.
int32_t go_annotations_named(const go_annotations& a, const graph& g);

// The network an annotation file belongs to: the one that holds more of the names it annotates.
// A file of one species names the proteins of that species' network; names the two networks
// share (one symbol in two species) must not carry one species' terms to the other.
enum class annotation_side { source, target, neither, both };

// The GO terms of the two networks' proteins, each network's from its own files.
struct side_annotations {
  go_annotations source, target;
};

// Reads one annotation file into the side it is given for or, without one, the side that holds
// more of its names; a file that names proteins of neither network, or as many of each, is
// refused. Says in a note where each file went.
void side_annotations_add(side_annotations& sides, const std::string& path, char aspect,
                          std::optional<annotation_side> given, const graph& g1, const graph& g2,
                          const message_sink& messages = {}, const stop_token& stop = {});

}  // namespace kovra
