// The agreement of a search's final alignments: the pairs' shares and the stability.
#include "search/agreement.hpp"

#include <cmath>
#include <cstdio>

#include "base/utils.hpp"

namespace kovra {

std::string evaluate_cell(double value) {
  if (!std::isfinite(value)) return "NA";
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string final_pairs_text(const alignment& best,
                             std::span<const std::vector<int32_t>> round_bests,
                             std::span<const alignment* const> members) {
  std::string text = "source\ttarget\tround_share\tpopulation_share\n";
  const graph& g1 = *best.domain;
  const graph& g2 = *best.range;
  for (int32_t i = 0; i < g1.vertex_count; ++i) {
    const int32_t t = best.perm.map[i];
    int32_t rounds = 0, agreeing = 0;
    for (const std::vector<int32_t>& r : round_bests) rounds += r[i] == t;
    for (const alignment* m : members) agreeing += m->perm.map[i] == t;
    const std::string round_share =
        evaluate_cell(static_cast<double>(rounds) / static_cast<double>(round_bests.size()));
    const std::string member_share =
        evaluate_cell(static_cast<double>(agreeing) / static_cast<double>(members.size()));
    kv_allocate("pair agreement", [&] {
      (((((text += g1.vertices_by_number[i].name) += '\t') += g2.vertices_by_number[t].name) +=
        '\t') += round_share) += '\t';
      (text += member_share) += '\n';
    });
  }
  return text;
}

double rounds_stability(std::span<const std::vector<int32_t>> round_bests,
                        std::span<const double> scores, std::span<const int32_t> starts) {
  const auto best_of = [&](int32_t unlike) {
    int32_t found = -1;
    for (std::size_t r = 0; r < round_bests.size(); ++r) {
      if (unlike >= 0 && starts[r] == starts[static_cast<std::size_t>(unlike)]) continue;
      if (found < 0 || scores[r] > scores[static_cast<std::size_t>(found)])
        found = static_cast<int32_t>(r);
    }
    return found;
  };
  const int32_t first = best_of(-1);
  const int32_t second = first < 0 ? -1 : best_of(first);
  if (second < 0) return -1.0;
  const std::vector<int32_t>& a = round_bests[static_cast<std::size_t>(first)];
  const std::vector<int32_t>& b = round_bests[static_cast<std::size_t>(second)];
  std::size_t alike = 0;
  for (std::size_t i = 0; i < a.size(); ++i) alike += a[i] == b[i];
  return a.empty() ? 1.0 : static_cast<double>(alike) / static_cast<double>(a.size());
}

// ---- The modes ----

}  // namespace kovra
