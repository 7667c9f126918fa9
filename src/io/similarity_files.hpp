// The readers of similarity files, whose content tells their kind: a dense matrix, a list of
// pairs, or BLAST tabular output; and the scoring context made from similarity triples held in
// memory by the pair lists' rules. Every failure throws an error naming the file and line; a set
// stop flag throws as the text reader does.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/kovra.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"

namespace kovra {

// "pair list, 38,264 pairs cover 2,047 of 2,390 source proteins": the kind and what it covers.
std::string similarity_summary_text(const similarity_summary& summary, int32_t sources);
// The run record's lines on how the file's values and ids were taken ("similarity scale: ...",
// "similarity ids: ..."), each with its line end; empty when there is nothing to add.
std::string similarity_record_text(const similarity_summary& summary);

// Whether carrier_create would hold the similarities of path as a dense matrix (4 N1 N2 bytes)
// rather than as a table of the listed pairs; reads the first lines only.
bool carrier_holds_dense_matrix(const std::string& path, const graph& g1, const graph& g2,
                                bool sparse, const stop_token& stop = {});

// path may be null (no node similarity). The file's first lines tell its kind: two integers
// (the vertex counts, as a header) make a dense matrix (matrix_read); a "# BLAST" first line, a
// "# Fields:" line, or 12 tab-separated columns of which the last ten are numbers, the 11th
// looking like E-values and the 12th like bit scores (maybe followed by more), make BLAST tabular
// output (blast_read); anything else is a list of pairs (matrix_read_csv, or sparse_read_csv when
// sparse: pairs not listed count as 0 and lines naming no vertex of the networks are skipped).
// A list with a column that looks like E-values (BLAST output in other columns) is refused.
// The notes get what was read, how many source vertices it covers, and warnings (few covered,
// values above 1 with alpha < 1). Every failure throws an error naming the file (and the line),
// as a set stop flag does.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, measure_kind measure,
                                        float alpha, const char* path, bool sparse = false,
                                        const message_sink& messages = {},
                                        const stop_token& stop = {});
std::vector<float> matrix_read(const std::string& path, int32_t rows, int32_t cols,
                               const stop_token& stop = {});
// sparse: the same reading rules as sparse_read_csv, with the unlisted pairs stored as 0.
// summary, when given, receives the counts of what was read.
std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2,
                                   bool sparse = false, similarity_summary* summary = nullptr,
                                   const message_sink& messages = {}, const stop_token& stop = {});
// A pair listed more than once takes its last value; blank lines and lines whose source name is
// no vertex of g1 or whose target name is no vertex of g2 are skipped, and when any such named
// line was, the notes get "Skipped %d lines of %s that name no vertex of the networks.".
// When every line was skipped, or many more lines fit with the two names swapped than as they
// are, an error is thrown: the names cannot be the networks' names in that order. Ids of the form
// db|id|name are matched by the field that names the networks' proteins (summary says which).
sparse_scores sparse_read_csv(const std::string& path, const graph& g1, const graph& g2,
                              similarity_summary* summary = nullptr,
                              const message_sink& messages = {}, const stop_token& stop = {});
// BLAST tabular output (outfmt 6, or 7 with its "#" lines, whose "# Fields:" line tells where the
// ids and the bit score are; without one, columns 1, 2 and 12): the similarity of a pair is its
// best bit score divided by the largest best bit score among pairs of the two networks; pairs
// without a hit are 0 and hits naming no vertex of the networks are skipped, as in
// sparse_read_csv. A bit score that is not a finite number is refused.
sparse_scores blast_read(const std::string& path, const graph& g1, const graph& g2,
                         similarity_summary& summary, const stop_token& stop = {});

// A similarity held in memory: a source protein's name, a target protein's name, their value.
struct similarity_triple {
  std::string source, target;
  float value = 0.0f;
};
// The scoring context of similarity triples, taken as sparse_read_csv takes the lines of a list
// of pairs: names matched whole or by the field of db|id|name ids that names the networks'
// proteins; a triple naming no vertex of the networks skipped and counted ("Skipped N lines of
// NAME that name no vertex of the networks." on messages.note); a pair given again keeping its
// last value; pairs not given 0. Refused (an error naming `name` and the triple's number, from
// 1, as the line): a value outside [0, 1e30], no triple that fits, many more that fit swapped.
// The summary and the notes are the file's, `name` standing for its path.
std::unique_ptr<carrier> carrier_from_triples(const graph& g1, const graph& g2,
                                              measure_kind measure, float alpha,
                                              std::span<const similarity_triple> triples,
                                              const std::string& name = "similarity triples",
                                              const message_sink& messages = {});

}  // namespace kovra
