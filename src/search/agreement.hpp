// How the alignments a search ends with agree: the pairs of the best that the round bests and
// the final members share, and how alike the best of two different starts end (the stability).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/alignment.hpp"

namespace kovra {

// For every source vertex of best, "source target round_share population_share": the share of
// the round bests and of the members that map the source vertex to the same target (the
// _final_pairs.tsv text).
std::string final_pairs_text(const alignment& best,
                             std::span<const std::vector<int32_t>> round_bests,
                             std::span<const alignment* const> members);

// How alike independent lines of search end: the share of source vertices that the best of the
// round bests (by score, the earlier of equals) and the best of those from another start map to
// the same target; -1 when no two come from different starts. starts[r] names round r's start.
double rounds_stability(std::span<const std::vector<int32_t>> round_bests,
                        std::span<const double> scores, std::span<const int32_t> starts);

// A number for a table cell, as "%f" prints it, or "NA" when it is not finite (a quotient
// without a denominator), which pandas and R read as missing.
std::string evaluate_cell(double value);

}  // namespace kovra
