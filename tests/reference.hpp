// Simple serial references of pieces the search runs in a faster form, for the tests to compare
// against, and the one-call file writers and readers the tests use; nothing outside the tests
// calls them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.hpp"
#include "base/utils.hpp"
#include "io/alignment_files.hpp"
#include "io/text_reader.hpp"
#include "model/graph.hpp"
#include "model/permutation.hpp"
#include "search/agreement.hpp"
#include "search/genetic.hpp"

namespace kvtest {

// The order of a finished graph's vertices_by_name, greatest first: names as unsigned bytes, a
// prefix before its extensions (char_traits<char>::compare); -1, 0 or 1.
inline int vertex_cmp(const kovra::vertex& a, const kovra::vertex& b) {
  const int c = a.name.compare(b.name);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// result = a ∘ b; 1 on a size mismatch (result untouched), as right_division and inverse answer.
inline int product(kovra::permutation& result, const kovra::permutation& a,
                   const kovra::permutation& b) {
  const int32_t n = a.size;
  if (b.size != n || result.size != n) return 1;
  for (int32_t i = 0; i < n; ++i) result.map[i] = a.map[b.map[i]];
  return 0;
}

// One spin of the wheel over members 0..count-1 (weights score + 1, total fitness_sum + count)
// by a linear scan of the weights: what roulette_spin's bisection must agree with.
inline int32_t roulette(const kovra::population& p, int32_t count, float fitness_sum,
                        kovra::kv_rng& rng) {
  const int32_t r = kovra::kv_rand(rng);
  const double wheel = static_cast<double>(fitness_sum) + static_cast<double>(count);
  const double threshold = wheel * (static_cast<double>(r) / 32767.0);
  double cumulative = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    cumulative += static_cast<double>(p.alignments[i]->score) + 1.0;
    if (cumulative > threshold) return i;
  }
  return count - 1;
}

// The second parent as roulette_spin_second_parent draws it, spinning with the linear scan.
inline int32_t roulette_second_parent(const kovra::population& p, int32_t first,
                                      float fitness_sum, kovra::kv_rng& rng) {
  const int32_t count = p.population_size;
  if (count == 1) return first;
  for (int attempt = 0; attempt < kovra::kSecondParentDraws; ++attempt) {
    const int32_t second = roulette(p, count, fitness_sum, rng);
    if (second != first) return second;
  }
  int32_t second =
      static_cast<int32_t>(kovra::kv_rand_below(rng, static_cast<uint32_t>(count - 1)));
  if (second >= first) ++second;
  return second;
}


// The draws of g are values (kv_rng's script) until they run out.
inline void kv_rand_script(kovra::kv_rng& g, std::vector<uint32_t> values) {
  g.script = std::move(values);
  g.scripted_left = g.script.size();
}
// Draws made since the stream was seeded, scripted ones included.
inline uint64_t kv_rand_draws(const kovra::kv_rng& g) {
  return g.state.draws;
}

// The next run of non-white-space bytes of r (white space: " \t\n\v\f\r"), read through the
// reader's own calls; false at the end of the data. Valid until the next call on r.
inline bool text_reader_token(kovra::text_reader& r, std::string_view& token) {
  kovra::text_reader_skip_space(r);
  for (std::size_t want = 64;; want *= 2) {
    const std::string_view ahead = kovra::text_reader_peek(r, want);
    const auto end = std::find_if(ahead.begin(), ahead.end(), kovra::kv_is_space);
    if (end == ahead.end() && ahead.size() == want) continue;  // the token may go on
    if (end == ahead.begin()) return false;
    token = ahead.substr(0, static_cast<std::size_t>(end - ahead.begin()));
    r.begin += token.size();
    return true;
  }
}

// The texts of io/alignment_files and search/agreement as output files (output_write_text): whole
// or not at all, and a failed write ends the process as the run's outputs do.
inline void alignment_write(const kovra::alignment& a, const std::string& path) {
  kovra::output_write_text(path, kovra::alignment_text(a));
}

inline void alignment_common_subgraph_write(const kovra::alignment& a, const std::string& path,
                                            kovra::compute_aux_space& space) {
  kovra::output_write_text(path, kovra::alignment_common_subgraph_text(a, space));
}

inline void final_pairs_write(const std::string& path, const kovra::alignment& best,
                              std::span<const std::vector<int32_t>> round_bests,
                              std::span<const kovra::alignment* const> members) {
  kovra::output_write_text(path, kovra::final_pairs_text(best, round_bests, members));
}

}  // namespace kvtest
