// Pairs of networks with a planted alignment, for measuring how much of it a search recovers.
// The target is a Chung-Lu graph with power-law expected degrees, optionally clustered into
// modules; the source is the subgraph induced by a random share of the target's proteins with a
// share of its edges replaced by random ones. Names are shared, so the planted alignment is the
// identity by name. Every draw comes from one stream keyed by the seed: same seed, same pair.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/permutation.hpp"

namespace kovra {

struct planted_pair_params {
  int32_t n = 1000;             // target proteins
  double mean_degree = 12.0;    // of the target's expected degrees
  double exponent = 2.3;        // of the power law of the expected degrees
  double cap_share = 0.1;       // no degree above cap_share * n; 0: no cap
  int32_t module_size = 25;     // 0: no modules
  double module_share = 0.7;    // share of edge draws whose second endpoint stays in the module
  double kept_share = 0.75;     // share of the target's proteins the source keeps
  double rewired_share = 0.10;  // share of the induced edges replaced by random ones
  uint64_t seed = 1;
};

using planted_edge = std::pair<int32_t, int32_t>;  // (smaller, larger) target protein numbers

struct planted_pair {
  int32_t n = 0;                // target proteins, numbered 0 .. n-1
  std::vector<double> weight;   // expected degree of each target protein
  std::vector<int32_t> module;  // module of each target protein (all 0 without modules)
  std::vector<int32_t> label;   // protein i is named "p<label[i]>"; a permutation
  std::vector<planted_edge> target_edges;
  std::vector<int32_t> kept;               // target proteins the source holds, ascending
  std::vector<planted_edge> source_edges;  // between kept proteins, in target numbers
  int64_t induced_edges = 0;               // target edges among the kept proteins
  int64_t conserved_edges = 0;             // source edges that are target edges
  int64_t module_edges = 0;                // target edges inside a module (0 without modules)
  int32_t degree_cap = 0;                  // 0: none
  bool complete = true;                    // false when the draws gave up before all edges
};

// The stream behind a pair: xoshiro256** seeded through splitmix64.
struct planted_rng {
  uint64_t s[4];
};

inline planted_rng planted_rng_seed(uint64_t seed) {
  planted_rng g;
  for (uint64_t& word : g.s) {
    seed += 0x9e3779b97f4a7c15ULL;
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    word = z ^ (z >> 31);
  }
  return g;
}

inline double planted_uniform(planted_rng& g) {  // in [0, 1)
  return static_cast<double>(kv_rand_step(g.s) >> 11) * 0x1.0p-53;
}

inline uint32_t planted_below(planted_rng& g, uint32_t k) {  // in 0 .. k-1, k >= 1
  // Rejection keeps the draw exactly uniform.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % k;
  uint64_t x;
  do {
    x = kv_rand_step(g.s);
  } while (x >= limit);
  return static_cast<uint32_t>(x % k);
}

template <class T>
void planted_shuffle(planted_rng& g, std::vector<T>& v) {
  for (std::size_t i = v.size(); i > 1; --i) {
    std::swap(v[i - 1], v[planted_below(g, static_cast<uint32_t>(i))]);
  }
}

// Index of the item a draw in [0, total) falls on, given inclusive prefix sums.
inline std::size_t planted_pick(const std::vector<double>& prefix, std::size_t first,
                                std::size_t last, double draw) {
  const auto it = std::upper_bound(prefix.begin() + static_cast<std::ptrdiff_t>(first),
                                   prefix.begin() + static_cast<std::ptrdiff_t>(last), draw);
  const std::size_t at = static_cast<std::size_t>(it - prefix.begin());
  return at < last ? at : last - 1;
}

inline uint64_t planted_key(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Power-law weights (i+1)^(-1/(exponent-1)) scaled to the mean degree; those above the cap are
// set to it and the others scaled up again until the mean holds with none above the cap.
inline std::vector<double> planted_weights(const planted_pair_params& p, double cap) {
  std::vector<double> w(static_cast<std::size_t>(p.n));
  for (int32_t i = 0; i < p.n; ++i) w[i] = std::pow(i + 1.0, -1.0 / (p.exponent - 1.0));
  const double total = p.mean_degree * p.n;
  std::vector<bool> capped(w.size(), false);
  for (int round = 0; round <= p.n; ++round) {
    double fixed = 0.0, free = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) (capped[i] ? fixed : free) += w[i];
    if (free <= 0.0) break;
    const double scale = (total - fixed) / free;
    bool more = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (capped[i]) continue;
      w[i] *= scale;
      if (cap > 0.0 && w[i] > cap) {
        w[i] = cap;
        capped[i] = true;
        more = true;
      }
    }
    if (!more) break;
  }
  return w;
}

inline planted_pair planted_pair_make(const planted_pair_params& p) {
  planted_pair r;
  r.n = p.n;
  planted_rng g = planted_rng_seed(p.seed);
  const std::size_t n = static_cast<std::size_t>(p.n);
  r.degree_cap = p.cap_share > 0.0 ? static_cast<int32_t>(std::floor(p.cap_share * p.n)) : 0;
  r.weight = planted_weights(p, r.degree_cap);

  // Modules: the proteins in random order, cut into runs of module_size.
  std::vector<int32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>(i);
  planted_shuffle(g, order);
  r.module.assign(n, 0);
  const std::size_t size = p.module_size > 0 ? static_cast<std::size_t>(p.module_size) : n;
  std::vector<std::size_t> module_first;  // into order, one per module, then n
  for (std::size_t at = 0; at < n; at += size) module_first.push_back(at);
  module_first.push_back(n);
  for (std::size_t m = 0; m + 1 < module_first.size(); ++m) {
    for (std::size_t at = module_first[m]; at < module_first[m + 1]; ++at) {
      r.module[order[at]] = static_cast<int32_t>(m);
    }
  }
  // Prefix sums of the weights in module order: a run of them draws within one module.
  std::vector<double> prefix(n), all(n);
  for (std::size_t m = 0; m + 1 < module_first.size(); ++m) {
    double sum = 0.0;
    for (std::size_t at = module_first[m]; at < module_first[m + 1]; ++at) {
      sum += r.weight[order[at]];
      prefix[at] = sum;
    }
  }
  double total = 0.0;
  for (std::size_t at = 0; at < n; ++at) all[at] = total += r.weight[order[at]];

  // Edges: first endpoint by weight, second by weight in its module (a module_share of the
  // draws) or anywhere. A draw giving a loop, a repeat or an endpoint at the cap is dropped; as
  // draws inside a module meet repeats more often, less than module_share of the edges stay
  // inside.
  const int64_t wanted = std::llround(p.mean_degree * p.n / 2.0);
  std::vector<int32_t> degree(n, 0);
  std::unordered_set<uint64_t> present;
  present.reserve(static_cast<std::size_t>(wanted) * 2);
  r.target_edges.reserve(static_cast<std::size_t>(wanted));
  const int64_t attempts = 50 * wanted + 1000;
  for (int64_t a = 0; a < attempts && static_cast<int64_t>(r.target_edges.size()) < wanted; ++a) {
    if (n < 2) break;
    const int32_t u = order[planted_pick(all, 0, n, planted_uniform(g) * total)];
    int32_t v;
    if (p.module_size > 0 && planted_uniform(g) < p.module_share) {
      const std::size_t m = static_cast<std::size_t>(r.module[u]);
      const std::size_t first = module_first[m], last = module_first[m + 1];
      v = order[planted_pick(prefix, first, last, planted_uniform(g) * prefix[last - 1])];
    } else {
      v = order[planted_pick(all, 0, n, planted_uniform(g) * total)];
    }
    if (u == v) continue;
    if (r.degree_cap > 0 && (degree[u] >= r.degree_cap || degree[v] >= r.degree_cap)) continue;
    if (!present.insert(planted_key(u, v)).second) continue;
    ++degree[u];
    ++degree[v];
    r.target_edges.emplace_back(std::min(u, v), std::max(u, v));
    r.module_edges += p.module_size > 0 && r.module[u] == r.module[v];
  }
  r.complete = static_cast<int64_t>(r.target_edges.size()) == wanted;

  // Source: a uniform random share of the proteins and the edges among them.
  std::vector<int32_t> pick(n);
  for (std::size_t i = 0; i < n; ++i) pick[i] = static_cast<int32_t>(i);
  planted_shuffle(g, pick);
  const std::size_t keep = static_cast<std::size_t>(std::llround(p.kept_share * p.n));
  r.kept.assign(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(std::min(keep, n)));
  std::sort(r.kept.begin(), r.kept.end());
  std::vector<bool> is_kept(n, false);
  for (int32_t v : r.kept) is_kept[v] = true;
  std::vector<planted_edge> induced;
  for (const planted_edge& e : r.target_edges) {
    if (is_kept[e.first] && is_kept[e.second]) induced.push_back(e);
  }
  r.induced_edges = static_cast<int64_t>(induced.size());

  // Rewiring: drop a random share of the induced edges, then add as many new ones between kept
  // proteins drawn by degree + 1 (after the drop), with no loop and no repeat.
  const std::size_t rewired = std::min(
      induced.size(), static_cast<std::size_t>(std::llround(p.rewired_share * r.induced_edges)));
  planted_shuffle(g, induced);
  r.source_edges.assign(induced.begin() + static_cast<std::ptrdiff_t>(rewired), induced.end());
  std::vector<double> kept_prefix(r.kept.size());
  {
    std::vector<int32_t> source_degree(n, 0);
    for (const planted_edge& e : r.source_edges) {
      ++source_degree[e.first];
      ++source_degree[e.second];
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < r.kept.size(); ++i) {
      kept_prefix[i] = sum += source_degree[r.kept[i]] + 1.0;
    }
  }
  // A dropped edge drawn again would undo its rewiring, so every induced edge counts as taken.
  std::unordered_set<uint64_t> taken;
  taken.reserve(induced.size() * 2);
  for (const planted_edge& e : induced) taken.insert(planted_key(e.first, e.second));
  const int64_t added_attempts = 50 * static_cast<int64_t>(rewired) + 1000;
  std::size_t added = 0;
  for (int64_t a = 0; a < added_attempts && added < rewired && r.kept.size() >= 2; ++a) {
    const double kept_total = kept_prefix.back();
    const int32_t u =
        r.kept[planted_pick(kept_prefix, 0, r.kept.size(), planted_uniform(g) * kept_total)];
    const int32_t v =
        r.kept[planted_pick(kept_prefix, 0, r.kept.size(), planted_uniform(g) * kept_total)];
    if (u == v || !taken.insert(planted_key(u, v)).second) continue;
    r.source_edges.emplace_back(std::min(u, v), std::max(u, v));
    ++added;
  }
  if (added < rewired) r.complete = false;
  for (const planted_edge& e : r.source_edges) {
    r.conserved_edges += present.count(planted_key(e.first, e.second));
  }

  r.label.resize(n);
  for (std::size_t i = 0; i < n; ++i) r.label[i] = static_cast<int32_t>(i);
  planted_shuffle(g, r.label);
  return r;
}

// S3 of the planted alignment: conserved / (|E1| + |E2[f]| - conserved), where E2[f] are the
// target edges among the kept proteins before rewiring.
inline double planted_pair_s3(const planted_pair& r) {
  const double source = static_cast<double>(r.source_edges.size());
  const double conserved = static_cast<double>(r.conserved_edges);
  return conserved / (source + static_cast<double>(r.induced_edges) - conserved);
}

// Edge-list lines for a network: the lines are grouped by the later endpoint in a random order
// of the proteins (that endpoint written first), shuffled within each group, so the order of
// first appearance (kovra's vertex order) follows that random order closely.
inline std::string planted_edge_list(const planted_pair& r, const std::vector<planted_edge>& edges,
                                     planted_rng& g) {
  std::vector<int32_t> rank(static_cast<std::size_t>(r.n));
  for (int32_t i = 0; i < r.n; ++i) rank[i] = i;
  planted_shuffle(g, rank);
  std::vector<planted_edge> lines(edges);
  for (planted_edge& e : lines) {
    if (rank[e.first] < rank[e.second]) std::swap(e.first, e.second);
  }
  planted_shuffle(g, lines);
  std::stable_sort(lines.begin(), lines.end(), [&](const planted_edge& a, const planted_edge& b) {
    return rank[a.first] < rank[b.first];
  });
  std::string text;
  text.reserve(lines.size() * 16);
  char buffer[48];
  for (const planted_edge& e : lines) {
    const int length =
        std::snprintf(buffer, sizeof buffer, "p%d\tp%d\n", r.label[e.first], r.label[e.second]);
    text.append(buffer, static_cast<std::size_t>(length));
  }
  return text;
}

// Writes <prefix>_source.el and <prefix>_target.el; false when a file cannot be written.
// The line orders come from their own stream, keyed by the pair's seed.
inline bool planted_pair_write(const planted_pair& r, uint64_t seed, const std::string& prefix) {
  planted_rng g = planted_rng_seed(seed ^ 0x6c696e65206f7264ULL);
  const std::pair<const char*, const std::vector<planted_edge>*> files[] = {
      {"_source.el", &r.source_edges}, {"_target.el", &r.target_edges}};
  for (const auto& [suffix, edges] : files) {
    const std::string text = planted_edge_list(r, *edges, g);
    const std::string path = prefix + suffix;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) return false;
  }
  return true;
}

// Proteins with at least one edge: the ones a reader of the edge list sees.
inline int32_t planted_vertex_count(const planted_pair& r, const std::vector<planted_edge>& edges) {
  std::vector<bool> seen(static_cast<std::size_t>(r.n), false);
  int32_t count = 0;
  for (const planted_edge& e : edges) {
    for (int32_t v : {e.first, e.second}) {
      if (!seen[v]) {
        seen[v] = true;
        ++count;
      }
    }
  }
  return count;
}

}  // namespace kovra
