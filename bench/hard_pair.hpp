// Harder pairs with a planted alignment, for measuring a search where the species overlap in part:
// a Chung-Lu target with a source of half its proteins and more noise, two overlapping random
// subsets of a real network, and two species evolved by duplication and divergence from one
// ancestor. Every pair lists its planted pairs (proteins of both sides, named alike), and may come
// with a noisy similarity list. All draws come from streams keyed by the seed: same seed and
// input, same pair.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/graph.hpp"
#include "planted_pair.hpp"

namespace kovra {

// One network of a pair: proteins 0 .. name.size()-1 and simple edges (smaller, larger). A
// protein without edges is in no file.
struct hard_side {
  std::vector<std::string> name;
  std::vector<planted_edge> edges;
};

struct hard_pair {
  hard_side source, target;
  std::vector<std::pair<int32_t, int32_t>> planted;  // (source, target), both with edges
  bool complete = true;  // false when a rewiring gave up before all edges
};

// Duplication-divergence: each inherited edge is lost from the copy or the original with
// loss_share (each side half the time), copy and original are joined with join_share.
struct hard_duplication_params {
  int32_t ancestor = 4000;    // proteins of the ancestor
  int32_t seed_proteins = 5;  // the ancestor grows from a complete graph of these
  double loss_share = 0.45;
  double join_share = 0.10;
  double source_growth = 0.20;  // further duplications of the source species, share of ancestor
  double target_growth = 0.30;
  double rewired_share = 0.10;
};

// Sets name to "p<label>", as planted_pair names its proteins.
inline void hard_name(std::string& name, int32_t label) {
  char text[16];
  name.assign(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "p%d", label)));
}

inline std::vector<int32_t> hard_degrees(int32_t n, const std::vector<planted_edge>& edges) {
  std::vector<int32_t> degree(static_cast<std::size_t>(n), 0);
  for (const planted_edge& e : edges) {
    ++degree[e.first];
    ++degree[e.second];
  }
  return degree;
}

// Replaces round(share * |edges|) random edges by as many new ones between the candidates,
// drawn by (degree after the removal + 1), with no loop, no repeat and no removed edge drawn
// back. False when the draws gave up first.
inline bool hard_rewire(planted_rng& g, int32_t n, const std::vector<int32_t>& candidates,
                        std::vector<planted_edge>& edges, double share) {
  const std::size_t rewired =
      std::min(edges.size(), static_cast<std::size_t>(std::llround(share * edges.size())));
  std::unordered_set<uint64_t> taken;
  taken.reserve(edges.size() * 2);
  for (const planted_edge& e : edges) taken.insert(planted_key(e.first, e.second));
  planted_shuffle(g, edges);
  edges.erase(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(rewired));
  const std::vector<int32_t> degree = hard_degrees(n, edges);
  std::vector<double> prefix(candidates.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    prefix[i] = sum += degree[candidates[i]] + 1.0;
  std::size_t added = 0;
  const int64_t attempts = 50 * static_cast<int64_t>(rewired) + 1000;
  for (int64_t a = 0; a < attempts && added < rewired && candidates.size() >= 2; ++a) {
    const int32_t u =
        candidates[planted_pick(prefix, 0, candidates.size(), planted_uniform(g) * sum)];
    const int32_t v =
        candidates[planted_pick(prefix, 0, candidates.size(), planted_uniform(g) * sum)];
    if (u == v || !taken.insert(planted_key(u, v)).second) continue;
    edges.emplace_back(std::min(u, v), std::max(u, v));
    ++added;
  }
  return added == rewired;
}

// The pair's planted pairs kept where both proteins have edges.
inline void hard_planted_keep_present(hard_pair& r) {
  const std::vector<int32_t> source_degree =
      hard_degrees(static_cast<int32_t>(r.source.name.size()), r.source.edges);
  const std::vector<int32_t> target_degree =
      hard_degrees(static_cast<int32_t>(r.target.name.size()), r.target.edges);
  std::erase_if(r.planted, [&](const std::pair<int32_t, int32_t>& p) {
    return source_degree[p.first] == 0 || target_degree[p.second] == 0;
  });
}

// The source of half the target's proteins with a fifth of its edges replaced, or whatever
// planted_pair_params says; names and numbers as planted_pair_make's.
inline hard_pair hard_pair_from_planted(const planted_pair_params& p) {
  const planted_pair made = planted_pair_make(p);
  hard_pair r;
  r.complete = made.complete;
  r.source.name.resize(static_cast<std::size_t>(made.n));
  for (int32_t i = 0; i < made.n; ++i) hard_name(r.source.name[i], made.label[i]);
  r.target.name = r.source.name;
  r.source.edges = made.source_edges;
  r.target.edges = made.target_edges;
  for (int32_t v : made.kept) r.planted.emplace_back(v, v);
  hard_planted_keep_present(r);
  return r;
}

// A random share of the network's proteins: the subgraph they induce with a share of its edges
// replaced, over the network's numbers.
inline std::vector<planted_edge> hard_induced_noisy(planted_rng& g, const graph& network,
                                                    double kept_share, double rewired_share,
                                                    bool& complete) {
  const int32_t n = network.vertex_count;
  std::vector<int32_t> pick(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) pick[i] = i;
  planted_shuffle(g, pick);
  pick.resize(
      std::min<std::size_t>(pick.size(), static_cast<std::size_t>(std::llround(kept_share * n))));
  std::sort(pick.begin(), pick.end());
  std::vector<bool> kept(static_cast<std::size_t>(n), false);
  for (int32_t v : pick) kept[v] = true;
  std::vector<planted_edge> edges;
  for (const edge& e : network.edges) {
    if (e.u != e.v && kept[e.u] && kept[e.v])
      edges.emplace_back(std::min(e.u, e.v), std::max(e.u, e.v));
  }
  std::sort(edges.begin(), edges.end());  // the network's own order is not the draw's business
  complete &= hard_rewire(g, n, pick, edges, rewired_share);
  return edges;
}

// Two overlapping random subsets of a real network, each side drawn on its own stream; the
// source is the side with fewer proteins that have edges, the planted pairs are the proteins
// both sides hold.
inline hard_pair hard_pair_from_network(const graph& network, double source_share,
                                        double target_share, double rewired_share, uint64_t seed) {
  hard_pair r;
  planted_rng first = planted_rng_seed(seed ^ 0x7461726765742020ULL);
  planted_rng second = planted_rng_seed(seed ^ 0x736f757263652020ULL);
  std::vector<std::string> names(static_cast<std::size_t>(network.vertex_count));
  for (int32_t i = 0; i < network.vertex_count; ++i) names[i] = network.vertices_by_number[i].name;
  r.target = {names, hard_induced_noisy(first, network, target_share, rewired_share, r.complete)};
  r.source = {names, hard_induced_noisy(second, network, source_share, rewired_share, r.complete)};
  const auto present = [&](const hard_side& side) {
    const std::vector<int32_t> degree = hard_degrees(network.vertex_count, side.edges);
    return std::count_if(degree.begin(), degree.end(), [](int32_t d) { return d > 0; });
  };
  if (present(r.source) > present(r.target)) std::swap(r.source, r.target);
  for (int32_t i = 0; i < network.vertex_count; ++i) r.planted.emplace_back(i, i);
  hard_planted_keep_present(r);
  return r;
}

// One duplication: a uniform protein gets a copy, which inherits its edges as the parameters say.
inline void hard_duplicate(planted_rng& g, const hard_duplication_params& p,
                           std::vector<std::vector<int32_t>>& adjacency) {
  const int32_t original =
      static_cast<int32_t>(planted_below(g, static_cast<uint32_t>(adjacency.size())));
  const int32_t copy = static_cast<int32_t>(adjacency.size());
  adjacency.emplace_back();
  const std::vector<int32_t> neighbours = adjacency[original];
  for (int32_t w : neighbours) {
    const bool lost = planted_uniform(g) < p.loss_share;
    const bool from_original = lost && planted_uniform(g) < 0.5;
    if (lost && !from_original) continue;
    adjacency[copy].push_back(w);
    adjacency[w].push_back(copy);
    if (from_original) {
      std::erase(adjacency[original], w);
      std::erase(adjacency[w], original);
    }
  }
  if (planted_uniform(g) < p.join_share) {
    adjacency[copy].push_back(original);
    adjacency[original].push_back(copy);
  }
}

inline std::vector<planted_edge> hard_edges_of(const std::vector<std::vector<int32_t>>& adjacency) {
  std::vector<planted_edge> edges;
  for (std::size_t v = 0; v < adjacency.size(); ++v) {
    for (int32_t w : adjacency[v]) {
      if (static_cast<int32_t>(v) < w) edges.emplace_back(static_cast<int32_t>(v), w);
    }
  }
  return edges;
}

// An ancestor grown by duplication from a complete graph, and two species evolved from it by
// further duplications, each with a share of its edges replaced. Ancestral protein i keeps
// number i in both species; the species' own duplicates follow. All proteins are named "p<k>"
// with k from one random permutation, the ancestral ones alike in both species.
inline hard_pair hard_pair_duplication(const hard_duplication_params& p, uint64_t seed) {
  planted_rng g = planted_rng_seed(seed ^ 0x616e636573746f72ULL);
  std::vector<std::vector<int32_t>> ancestor(static_cast<std::size_t>(p.seed_proteins));
  for (int32_t a = 0; a < p.seed_proteins; ++a) {
    for (int32_t b = 0; b < p.seed_proteins; ++b) {
      if (a != b) ancestor[a].push_back(b);
    }
  }
  while (static_cast<int32_t>(ancestor.size()) < p.ancestor) hard_duplicate(g, p, ancestor);
  const int32_t n = static_cast<int32_t>(ancestor.size());
  const int32_t source_more = static_cast<int32_t>(std::llround(p.source_growth * n));
  const int32_t target_more = static_cast<int32_t>(std::llround(p.target_growth * n));
  std::vector<int32_t> label(static_cast<std::size_t>(n + source_more + target_more));
  for (std::size_t i = 0; i < label.size(); ++i) label[i] = static_cast<int32_t>(i);
  planted_shuffle(g, label);
  hard_pair r;
  // The source's duplicates take the labels after the ancestor's, the target's those after them.
  const auto evolve = [&](hard_side& side, int32_t more, int32_t first_label) {
    std::vector<std::vector<int32_t>> adjacency = ancestor;
    for (int32_t k = 0; k < more; ++k) hard_duplicate(g, p, adjacency);
    const int32_t size = static_cast<int32_t>(adjacency.size());
    side.edges = hard_edges_of(adjacency);
    std::vector<int32_t> everyone(static_cast<std::size_t>(size));
    for (int32_t v = 0; v < size; ++v) everyone[v] = v;
    r.complete &= hard_rewire(g, size, everyone, side.edges, p.rewired_share);
    side.name.resize(static_cast<std::size_t>(size));
    for (int32_t v = 0; v < size; ++v) {
      hard_name(side.name[v], label[v < n ? v : first_label + v - n]);
    }
  };
  evolve(r.source, source_more, n);
  evolve(r.target, target_more, n + source_more);
  for (int32_t v = 0; v < n; ++v) r.planted.emplace_back(v, v);
  hard_planted_keep_present(r);
  return r;
}

// Proteins with at least one edge.
inline int32_t hard_present_count(const hard_side& side) {
  const std::vector<int32_t> degree =
      hard_degrees(static_cast<int32_t>(side.name.size()), side.edges);
  return static_cast<int32_t>(
      std::count_if(degree.begin(), degree.end(), [](int32_t d) { return d > 0; }));
}

// The planted alignment's conserved edges: source edges between planted proteins whose partners
// are joined in the target.
inline int64_t hard_planted_conserved(const hard_pair& r) {
  std::vector<int32_t> partner(r.source.name.size(), -1);
  for (const auto& [s, t] : r.planted) partner[s] = t;
  std::unordered_set<uint64_t> target;
  target.reserve(r.target.edges.size() * 2);
  for (const planted_edge& e : r.target.edges) target.insert(planted_key(e.first, e.second));
  int64_t conserved = 0;
  for (const planted_edge& e : r.source.edges) {
    const int32_t a = partner[e.first], b = partner[e.second];
    conserved += a >= 0 && b >= 0 && target.count(planted_key(a, b));
  }
  return conserved;
}

// One side's edge list in a random line order (grouped by a random order of the proteins, as
// planted_edge_list does), so the vertex orders of the two files are unrelated.
inline std::string hard_edge_list(const hard_side& side, planted_rng& g) {
  std::vector<int32_t> rank(side.name.size());
  for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = static_cast<int32_t>(i);
  planted_shuffle(g, rank);
  std::vector<planted_edge> lines(side.edges);
  for (planted_edge& e : lines) {
    if (rank[e.first] < rank[e.second]) std::swap(e.first, e.second);
  }
  planted_shuffle(g, lines);
  std::stable_sort(lines.begin(), lines.end(), [&](const planted_edge& a, const planted_edge& b) {
    return rank[a.first] < rank[b.first];
  });
  std::string text;
  for (const planted_edge& e : lines)
    ((((text += side.name[e.first]) += '\t') += side.name[e.second]) += '\n');
  return text;
}

// "source target value" lines: half the planted source proteins (a random half) list their
// partner, scored uniformly in [0.4, 1); every protein with edges on either side lists three
// false hits (distinct random proteins of the other side, never its planted partner), scored
// uniformly in [0.2, 0.8). A pair is listed once.
inline std::string hard_similarity(const hard_pair& r, planted_rng& g) {
  const auto present = [](const hard_side& side) {
    const std::vector<int32_t> degree =
        hard_degrees(static_cast<int32_t>(side.name.size()), side.edges);
    std::vector<int32_t> list;
    for (std::size_t v = 0; v < degree.size(); ++v) {
      if (degree[v] > 0) list.push_back(static_cast<int32_t>(v));
    }
    return list;
  };
  const std::vector<int32_t> sources = present(r.source), targets = present(r.target);
  std::vector<int32_t> partner(r.source.name.size(), -1),
      partner_of_target(r.target.name.size(), -1);
  for (const auto& [s, t] : r.planted) partner[s] = t, partner_of_target[t] = s;
  std::unordered_set<uint64_t> listed;
  std::string text;
  char value[32];
  const auto add = [&](int32_t s, int32_t t, double low, double high) {
    if (!listed.insert(planted_key(s, t + static_cast<int32_t>(r.source.name.size()))).second)
      return false;
    std::snprintf(value, sizeof value, "%.4f", low + (high - low) * planted_uniform(g));
    ((((((text += r.source.name[s]) += '\t') += r.target.name[t]) += '\t') += value) += '\n');
    return true;
  };
  std::vector<std::pair<int32_t, int32_t>> planted = r.planted;
  planted_shuffle(g, planted);
  for (std::size_t k = 0; k < planted.size() / 2; ++k)
    add(planted[k].first, planted[k].second, 0.4, 1.0);
  const auto false_hits = [&](const std::vector<int32_t>& own, const std::vector<int32_t>& other,
                              const std::vector<int32_t>& own_partner, bool own_is_source) {
    if (other.size() < 4) return;
    for (int32_t v : own) {
      for (int hits = 0, tries = 0; hits < 3 && tries < 100; ++tries) {
        const int32_t w = other[planted_below(g, static_cast<uint32_t>(other.size()))];
        if (w == own_partner[v]) continue;
        hits += own_is_source ? add(v, w, 0.2, 0.8) : add(w, v, 0.2, 0.8);
      }
    }
  };
  false_hits(sources, targets, partner, true);
  false_hits(targets, sources, partner_of_target, false);
  // The lines in a random order, so that where a line stands says nothing of what it is.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.emplace_back(text.data() + at, end + 1 - at);
  }
  planted_shuffle(g, lines);
  std::string shuffled;
  shuffled.reserve(text.size());
  for (std::string_view line : lines) shuffled += line;
  return shuffled;
}

// S3 of the planted pairs completed by a random one-to-one map of the other source proteins onto
// the targets left: conserved / (|E1| + |E2[f]| - conserved). Needs a source no larger than the
// target (proteins with edges).
inline double hard_planted_s3(const hard_pair& r, planted_rng& g) {
  const std::vector<int32_t> source_degree =
      hard_degrees(static_cast<int32_t>(r.source.name.size()), r.source.edges);
  const std::vector<int32_t> target_degree =
      hard_degrees(static_cast<int32_t>(r.target.name.size()), r.target.edges);
  std::vector<int32_t> image(r.source.name.size(), -1);
  std::vector<bool> used(r.target.name.size(), false);
  for (const auto& [s, t] : r.planted) image[s] = t, used[t] = true;
  std::vector<int32_t> free;
  for (std::size_t t = 0; t < used.size(); ++t) {
    if (!used[t] && target_degree[t] > 0) free.push_back(static_cast<int32_t>(t));
  }
  planted_shuffle(g, free);
  for (std::size_t s = 0; s < image.size(); ++s) {
    if (image[s] >= 0 || source_degree[s] == 0) continue;
    if (free.empty()) return 0.0;
    image[s] = free.back();
    free.pop_back();
  }
  std::vector<bool> in_image(r.target.name.size(), false);
  for (int32_t t : image) {
    if (t >= 0) in_image[t] = true;
  }
  std::unordered_set<uint64_t> target;
  target.reserve(r.target.edges.size() * 2);
  int64_t induced = 0;
  for (const planted_edge& e : r.target.edges) {
    target.insert(planted_key(e.first, e.second));
    induced += in_image[e.first] && in_image[e.second];
  }
  int64_t conserved = 0;
  for (const planted_edge& e : r.source.edges) {
    conserved += target.count(planted_key(image[e.first], image[e.second]));
  }
  const double source = static_cast<double>(r.source.edges.size());
  return conserved / (source + static_cast<double>(induced) - static_cast<double>(conserved));
}

}  // namespace kovra
