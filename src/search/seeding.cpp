// The constructive start. A growth keeps a max-heap of unmatched source vertices: an entry is
// either an upper bound (the vertex's matched neighbours, before its candidates are counted) or
// an evaluation (its best free target and that pair's marks). Popping an evaluation that is
// still current therefore matches the pair with the most marks; an upper bound popped is counted
// first. Counting a vertex costs the degrees of its matched neighbours' images, and a vertex is
// counted again only when its matched neighbours have grown by an eighth or its target was taken.
#include "search/seeding.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <numeric>
#include <span>

#include "base/kovra.hpp"
#include "model/permutation.hpp"
#include "base/utils.hpp"
#include "search/worker_pool.hpp"

namespace kovra {

namespace {

// Seed trials: the source vertices of highest degree, each against the targets whose degrees
// fit best, each grown whole and scored. A growth from the right seed can still go astray on its
// first, barely told-apart pairs, so the plan keeps the trials' alignments, not only their seeds.
// The numbers of trials, and every other tunable here, are in seeding_settings.

std::size_t single_trials(const graph& source, const graph& target, const seeding_settings& t) {
  const double all = static_cast<double>(t.trial_anchors) * t.trial_targets;
  const double edges = std::max(1.0, static_cast<double>(source.edge_count) + target.edge_count);
  const double least = std::min(all, static_cast<double>(t.least_single_trials));
  return static_cast<std::size_t>(std::clamp(all * t.single_trial_edges / edges, least, all));
}

// Priorities: marks, then up to upper_bound_slack for how well the pair fits, so an upper bound
// m + upper_bound_slack is never below an evaluation of the same vertex. A vertex is counted
// again once its matched neighbours have grown by a recount-th since its last count (and every
// time while it has fewer than recount). Counting every matched neighbour, hubs' images
// included, and counting again this often both pay on large networks (bench/NOTES.md).

std::vector<int32_t> degrees_of(const graph& g) {
  std::vector<int32_t> degree;
  kv_resize(degree, static_cast<std::size_t>(g.vertex_count), "seeding");
  for (int32_t v = 0; v < g.vertex_count; ++v) {
    const int32_t begin = g.pairs.start[v];
    const int32_t end = g.pairs.start[v + 1];
    int32_t d = end - begin;
    if (std::binary_search(g.pairs.other.begin() + begin, g.pairs.other.begin() + end, v)) --d;
    degree[v] = d;
  }
  return degree;
}

struct growth {
  const graph& source;
  const graph& target;
  const carrier& c;
  const seeding_plan& plan;
  seeding_space& s;
  uint64_t salt;
  stop_token stop;  // the trials' deadline, and the caller's
  int32_t matched = 0;
  bool stopped = false;  // the deadline passed or the run is asked to stop
  uint32_t polls = 0;

  // How well u and v fit apart from their marks, in [0, plan.tuning.upper_bound_slack).
  double fit(int32_t u, int32_t v) const {
    const double a = 1.0 + plan.source_degree[u];
    const double b = 1.0 + plan.degree_ratio * plan.target_degree[v];
    const double closeness = a < b ? a / b : b / a;
    const double jitter =
        static_cast<double>(kv_mix64(salt ^ pair_key(u, v) ^ (uint64_t{1} << 63)) >> 11) * 0x1.0p-53;
    const seeding_settings& t = plan.tuning;
    if (c.use_node_score == 0) return t.fit_closeness * closeness + t.fit_jitter * jitter;
    const double similarity =
        std::clamp(static_cast<double>(carrier_similarity(c, u, v)), 0.0, 1.0);
    return t.fit_shared * similarity + t.fit_shared * closeness + t.fit_jitter * jitter;
  }

  void push(double priority, int32_t u, bool bound) {
    s.heap.push_back({priority, u, ++s.stamp[u], bound});
    std::push_heap(s.heap.begin(), s.heap.end());
  }

  void match(int32_t u, int32_t v) {
    s.image[u] = v;
    s.preimage[v] = u;
    ++matched;
    for (int32_t at = source.pairs.start[u]; at < source.pairs.start[u + 1]; ++at) {
      const int32_t w = source.pairs.other[at];
      if (s.image[w] != -1) continue;
      const int32_t m = ++s.matched_neighbours[w];
      const int32_t last = s.evaluated_at[w];
      if (last == 0 || m >= last + std::max(1, last / plan.tuning.recount))
        push(m + plan.tuning.upper_bound_slack, w, true);
    }
  }

  // Counts u's candidates and queues its best, or nothing when no free target is next to the
  // image of a matched neighbour.
  void evaluate(int32_t u) {
    s.evaluated_at[u] = s.matched_neighbours[u];
    for (int32_t at = source.pairs.start[u]; at < source.pairs.start[u + 1]; ++at) {
      const int32_t t = s.image[source.pairs.other[at]];
      if (t == -1) continue;
      for (int32_t bt = target.pairs.start[t]; bt < target.pairs.start[t + 1]; ++bt) {
        const int32_t v = target.pairs.other[bt];
        if (s.preimage[v] != -1) continue;
        if (s.marks[v]++ == 0) s.touched.push_back(v);
      }
    }
    int32_t best = -1;
    double best_priority = -1.0;
    for (const int32_t v : s.touched) {
      const double priority = s.marks[v] + fit(u, v);
      if (priority > best_priority) {
        best_priority = priority;
        best = v;
      }
      s.marks[v] = 0;
    }
    s.touched.clear();
    s.candidate[u] = best;
    if (best != -1) push(best_priority, u, false);
  }

  // Grows from the heap until it empties, or until it is stopped (looked at on the first step and
  // then every few thousand, so that no growth starts once the trials' time is spent).
  void run() {
    while (!s.heap.empty()) {
      if ((polls++ & 4095) == 0 &&
          stop_token_due(stop)) {
        stopped = true;
        return;
      }
      std::pop_heap(s.heap.begin(), s.heap.end());
      const seeding_space::entry e = s.heap.back();
      s.heap.pop_back();
      const int32_t u = e.vertex;
      if (s.image[u] != -1 || e.stamp != s.stamp[u]) continue;
      if (e.bound || s.preimage[s.candidate[u]] != -1) {
        evaluate(u);
      } else {
        match(u, s.candidate[u]);
      }
    }
  }
};

void space_reset(seeding_space& s) {
  std::fill(s.image.begin(), s.image.end(), -1);
  std::fill(s.preimage.begin(), s.preimage.end(), -1);
  std::fill(s.matched_neighbours.begin(), s.matched_neighbours.end(), 0);
  std::fill(s.evaluated_at.begin(), s.evaluated_at.end(), 0);
  std::fill(s.candidate.begin(), s.candidate.end(), -1);
  s.heap.clear();
}

// Vertices by decreasing degree, ties by number.
std::vector<int32_t> by_degree(const std::vector<int32_t>& degree) {
  std::vector<int32_t> order(degree.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return degree[a] > degree[b]; });
  return order;
}

// Grows s from seed until every source vertex is matched: when the heap empties, the unmatched
// source vertex of highest degree restarts the growth with the free target of highest degree.
// False when the growth was stopped before the end (s is then partial).
bool grow(const graph& source, const graph& target, const carrier& c, const seeding_plan& plan,
          std::span<const seed_pair> seeds, seeding_space& s, uint64_t salt,
          const stop_token& stop) {
  space_reset(s);
  growth g{source, target, c, plan, s, salt, stop};
  for (const seed_pair seed : seeds)
    if (s.image[seed.source] == -1 && s.preimage[seed.target] == -1)
      g.match(seed.source, seed.target);
  g.run();
  const std::vector<int32_t>& sources = plan.source_order;
  const std::vector<int32_t>& targets = plan.target_order;
  std::size_t next_source = 0;
  std::size_t next_target = 0;
  while (!g.stopped && g.matched < source.vertex_count) {
    while (s.image[sources[next_source]] != -1) ++next_source;
    while (s.preimage[targets[next_target]] != -1) ++next_target;
    g.match(sources[next_source], targets[next_target]);
    g.run();
  }
  return !g.stopped;
}

// a's permutation from a whole growth in s: the images, then the unused targets in random order,
// as a random alignment leaves them; scored.
void alignment_from_growth(alignment& a, const carrier& c, const seeding_space& s,
                           compute_aux_space& scoring, kv_rng& rng) {
  const int32_t n1 = a.domain->vertex_count;
  const int32_t n2 = a.range->vertex_count;
  std::vector<int32_t>& map = a.perm.map;
  for (int32_t u = 0; u < n1; ++u) map[u] = s.image[u];
  int32_t tail = n1;
  for (int32_t v = 0; v < n2; ++v)
    if (s.preimage[v] == -1) map[tail++] = v;
  for (int32_t i = n2 - 1; i > n1; --i) {
    const int32_t j =
        n1 + static_cast<int32_t>(kv_rand_below(rng, static_cast<uint32_t>(i - n1 + 1)));
    std::swap(map[i], map[j]);
  }
  a.computed = 0;
  alignment_compute(a, c, scoring);
}

// ---- Hub nuclei ----
//
// One seed pair gives every pair of its neighbours one mark, so the first ring is matched on
// degree fit alone and goes astray. A nucleus of several hub pairs that agree with each other
// gives the growth marks that tell pairs apart from its first step. It comes from a short anneal
// of the source's h highest-degree vertices into the target's nucleus_candidates * h highest, on
// the subgraphs they induce: S3 between them, plus a little for degree fit (and similarity).
// Where one side holds proteins the other lacks, a single hub edge tells little (most hub edges
// are not kept), so two hubs' common neighbours count too: S3 on weighted pairs, the edge plus a
// share for each neighbour they have in common.

// The hubs, candidates, weights and cooling of these anneals: seeding_settings.

struct hub_problem {
  seeding_settings tuning;
  int32_t h = 0;
  int32_t k = 0;
  std::vector<int32_t> source_hubs;
  std::vector<int32_t> target_hubs;
  std::vector<uint8_t> source_adjacent;  // h x h
  std::vector<uint8_t> target_adjacent;  // k x k
  std::vector<int32_t> source_weight;    // h x h: an edge, plus its ends' common neighbours
  std::vector<int32_t> target_weight;    // k x k
  int64_t source_total = 0;              // the source weights among the hubs
  std::vector<double> fit;               // h x k, in [0, 1]
  std::vector<int32_t> choices;          // h x nucleus_choices: the target hubs that fit best
};

// The adjacency among the first n vertices of order, as an n x n matrix.
std::vector<uint8_t> hub_adjacency(const graph& g, const std::vector<int32_t>& order, int32_t n) {
  std::vector<int32_t> index(static_cast<std::size_t>(g.vertex_count), -1);
  for (int32_t i = 0; i < n; ++i) index[order[i]] = i;
  std::vector<uint8_t> adjacent(static_cast<std::size_t>(n) * n, 0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = order[i];
    for (int32_t at = g.pairs.start[v]; at < g.pairs.start[v + 1]; ++at) {
      const int32_t j = index[g.pairs.other[at]];
      if (j >= 0 && j != i) adjacent[static_cast<std::size_t>(i) * n + j] = 1;
    }
  }
  return adjacent;
}

// The weights among the first n vertices of order, in nucleus_weight_scale-ths of an edge: the
// adjacency, plus common_weight for each neighbour two of them share (O(n) passes over their
// neighbour lists). Whole numbers keep the anneal's sums exact however long it runs.
std::vector<int32_t> hub_weights(const graph& g, const std::vector<int32_t>& order, int32_t n,
                                 const std::vector<uint8_t>& adjacent, double common_weight,
                                 int32_t scale) {
  std::vector<int32_t> weight(adjacent.size());
  for (std::size_t k = 0; k < adjacent.size(); ++k) weight[k] = adjacent[k] * scale;
  std::vector<int32_t> seen(static_cast<std::size_t>(g.vertex_count), -1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = order[i];
    for (int32_t at = g.pairs.start[v]; at < g.pairs.start[v + 1]; ++at) seen[g.pairs.other[at]] = i;
    for (int32_t j = i + 1; j < n; ++j) {
      const int32_t w = order[j];
      int32_t common = 0;
      for (int32_t at = g.pairs.start[w]; at < g.pairs.start[w + 1]; ++at)
        common += seen[g.pairs.other[at]] == i && g.pairs.other[at] != v && g.pairs.other[at] != w;
      const auto more =
          static_cast<int32_t>(std::lround(common_weight * scale * common));
      weight[static_cast<std::size_t>(i) * n + j] += more;
      weight[static_cast<std::size_t>(j) * n + i] += more;
    }
  }
  return weight;
}

hub_problem hub_problem_make(const graph& source, const graph& target, const carrier& c,
                             const seeding_plan& plan, int32_t hubs, double common_weight) {
  hub_problem p;
  p.tuning = plan.tuning;
  const seeding_settings& t = plan.tuning;
  p.h = std::min({hubs, source.vertex_count,
                  std::max(t.nucleus_least_hubs, source.vertex_count / t.nucleus_share)});
  p.k = std::min(t.nucleus_candidates * p.h, target.vertex_count);
  p.source_hubs.assign(plan.source_order.begin(), plan.source_order.begin() + p.h);
  p.target_hubs.assign(plan.target_order.begin(), plan.target_order.begin() + p.k);
  p.source_adjacent = hub_adjacency(source, plan.source_order, p.h);
  p.target_adjacent = hub_adjacency(target, plan.target_order, p.k);
  // A common neighbour is kept on the target side about as often as a neighbour is.
  p.source_weight = hub_weights(source, plan.source_order, p.h, p.source_adjacent, common_weight,
                                t.nucleus_weight_scale);
  p.target_weight = hub_weights(target, plan.target_order, p.k, p.target_adjacent,
                                common_weight * plan.degree_ratio, t.nucleus_weight_scale);
  for (const int32_t w : p.source_weight) p.source_total += w;
  p.source_total /= 2;
  p.fit.resize(static_cast<std::size_t>(p.h) * p.k);
  for (int32_t a = 0; a < p.h; ++a) {
    const double da = 1.0 + plan.source_degree[p.source_hubs[a]];
    for (int32_t b = 0; b < p.k; ++b) {
      const double db = 1.0 + plan.degree_ratio * plan.target_degree[p.target_hubs[b]];
      double fit = da < db ? da / db : db / da;
      if (c.use_node_score != 0)
        fit = 0.5 * fit + 0.5 * std::clamp(static_cast<double>(carrier_similarity(
                                               c, p.source_hubs[a], p.target_hubs[b])),
                                           0.0, 1.0);
      p.fit[static_cast<std::size_t>(a) * p.k + b] = fit;
    }
    std::vector<int32_t> by_fit(static_cast<std::size_t>(p.k));
    std::iota(by_fit.begin(), by_fit.end(), 0);
    const auto row = p.fit.begin() + static_cast<std::ptrdiff_t>(a) * p.k;
    std::stable_sort(by_fit.begin(), by_fit.end(),
                     [&](int32_t x, int32_t y) { return row[x] > row[y]; });
    for (int32_t j = 0; j < t.nucleus_choices; ++j) p.choices.push_back(by_fit[j % p.k]);
  }
  return p;
}

// An injection of the source hubs into the target hubs with its conserved and induced weights
// (the edges' S3 where there are no common neighbours: the least and the most of two weights).
struct hub_state {
  const hub_problem& p;
  std::vector<int32_t> image;  // per source hub, -1 while unplaced
  std::vector<int32_t> owner;  // per target hub, -1 while free
  int64_t conserved = 0;
  int64_t induced = 0;
  double fit = 0.0;

  void place(int32_t a, int32_t b, int32_t sign) {
    const int32_t* row = p.target_weight.data() + static_cast<std::size_t>(b) * p.k;
    const int32_t* own = p.source_weight.data() + static_cast<std::size_t>(a) * p.h;
    int64_t together = 0;
    int64_t kept = 0;
    for (int32_t x = 0; x < p.h; ++x) {
      if (x == a || image[x] < 0) continue;
      const int32_t t = row[image[x]];
      together += t;
      kept += std::min(t, own[x]);
    }
    induced += sign * together;
    conserved += sign * kept;
    fit += sign * p.fit[static_cast<std::size_t>(a) * p.k + b];
  }
  void put(int32_t a, int32_t b) {
    place(a, b, 1);
    image[a] = b;
    owner[b] = a;
  }
  double value() const {
    const double together = static_cast<double>(p.source_total + induced - conserved);
    const double s3 = together > 0.0 ? static_cast<double>(conserved) / together : 0.0;
    return s3 + p.tuning.nucleus_fit_weight * fit / std::max(1, p.h);
  }
};

// Moves source hub a to target hub b, swapping with b's owner if it has one.
void hub_move(hub_state& st, int32_t a, int32_t b) {
  const int32_t old = st.image[a];
  const int32_t other = st.owner[b];
  st.place(a, old, -1);
  st.image[a] = -1;
  st.owner[old] = -1;
  if (other >= 0) {
    st.place(other, b, -1);
    st.image[other] = -1;
    st.owner[b] = -1;
  }
  st.put(a, b);
  if (other >= 0) st.put(other, old);
}

// The nucleus of one anneal: its hub pairs that keep nucleus_marks hub edges, best kept first.
// Nothing when the run is asked to stop or the deadline passes first (looked at every few
// thousand moves).
std::vector<seed_pair> hub_nucleus(const hub_problem& p, uint64_t stream, double most_moves,
                                   const stop_token& stop) {
  hub_state st{p, std::vector<int32_t>(static_cast<std::size_t>(p.h), -1),
               std::vector<int32_t>(static_cast<std::size_t>(p.k), -1)};
  for (int32_t a = 0; a < p.h; ++a) st.put(a, a);  // degree rank against degree rank
  kv_rng rng = kv_rng_seeded(stream);
  const double per_hub = static_cast<double>(p.tuning.nucleus_moves_per_hub);
  const auto moves = static_cast<int64_t>(std::min(per_hub * p.h, most_moves));
  double value = st.value();
  std::vector<int32_t> best = st.image;
  double best_value = value;
  for (int64_t m = 0; m < moves && p.k > 1; ++m) {
    if ((m & 4095) == 0 && stop_token_due(stop)) return {};
    const double temperature =
        p.tuning.nucleus_hot * std::pow(p.tuning.nucleus_cooling, static_cast<double>(m) / moves);
    const auto a = static_cast<int32_t>(kv_rand_below(rng, static_cast<uint32_t>(p.h)));
    const int32_t b = p.choices[static_cast<std::size_t>(a) * p.tuning.nucleus_choices +
                                kv_rand_below(rng, static_cast<uint32_t>(p.tuning.nucleus_choices))];
    const int32_t old = st.image[a];
    if (b == old) continue;
    hub_move(st, a, b);
    const double next = st.value();
    const double draw = static_cast<double>(kv_rand64(rng) >> 11) * 0x1.0p-53;
    if (next >= value || draw < std::exp((next - value) / temperature)) {
      value = next;
      if (value > best_value) {
        best_value = value;
        best = st.image;
      }
    } else {
      hub_move(st, a, old);
    }
  }
  std::vector<std::pair<int32_t, int32_t>> kept;  // (-hub edges kept, source hub)
  for (int32_t a = 0; a < p.h; ++a) {
    int32_t marks = 0;
    for (int32_t x = 0; x < p.h; ++x)
      marks += p.source_adjacent[static_cast<std::size_t>(a) * p.h + x] &
               p.target_adjacent[static_cast<std::size_t>(best[a]) * p.k + best[x]] & (x != a);
    if (marks >= p.tuning.nucleus_marks) kept.emplace_back(-marks, a);
  }
  std::sort(kept.begin(), kept.end());
  std::vector<seed_pair> nucleus;
  for (const auto& [marks, a] : kept) nucleus.push_back({p.source_hubs[a], p.target_hubs[best[a]]});
  return nucleus;
}

// ---- Similarity seeds ----
//
// With a similarity file, the source vertices whose best hit is highest are matched to it first,
// as many seeds, some wrong as real hits are; the growth's marks then sort them out. Shares of
// the source vertices with a hit (seeding_settings), one trial each.

// Per source vertex its most similar target (-1 without a positive similarity), and that value.
std::vector<std::pair<float, int32_t>> best_hits(const graph& source, const graph& target,
                                                 const carrier& c) {
  std::vector<std::pair<float, int32_t>> best(static_cast<std::size_t>(source.vertex_count),
                                              {0.0f, -1});
  auto offer = [&](int32_t u, int32_t v, float value) {
    auto& [top, at] = best[u];
    if (value > top || (value == top && at != -1 && v < at)) {
      top = value;
      at = v;
    }
  };
  if (c.sparse) {
    for (const sparse_slot& slot : c.scores.slot)
      if (slot.key != kFreeSparseSlot && slot.value > 0.0f)
        offer(static_cast<int32_t>(slot.key >> 32), static_cast<int32_t>(slot.key & 0xffffffffu),
              slot.value);
  } else {
    for (int32_t u = 0; u < source.vertex_count; ++u)
      for (int32_t v = 0; v < target.vertex_count; ++v)
        if (const float value = carrier_similarity(c, u, v); value > 0.0f) offer(u, v, value);
  }
  return best;
}

// One seed set per share: the source vertices by decreasing best hit, each with its hit unless
// a vertex before it took that target.
std::vector<std::vector<seed_pair>> similarity_seeds(const graph& source, const graph& target,
                                                     const carrier& c,
                                                     const std::vector<double>& shares) {
  std::vector<std::vector<seed_pair>> sets;
  if (c.use_node_score == 0) return sets;
  const std::vector<std::pair<float, int32_t>> best = best_hits(source, target, c);
  std::vector<int32_t> order;
  for (int32_t u = 0; u < source.vertex_count; ++u)
    if (best[u].second != -1) order.push_back(u);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return best[a].first > best[b].first; });
  std::vector<uint8_t> taken(static_cast<std::size_t>(target.vertex_count), 0);
  std::vector<seed_pair> seeds;
  for (const int32_t u : order) {
    if (taken[best[u].second] != 0) continue;
    taken[best[u].second] = 1;
    seeds.push_back({u, best[u].second});
  }
  for (const double share : shares) {
    const auto n = static_cast<std::size_t>(share * static_cast<double>(order.size()));
    if (n == 0 || n > seeds.size()) continue;
    sets.emplace_back(seeds.begin(), seeds.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return sets;
}

// Single seed pairs in rounds over the anchors (the source's trial_anchors vertices of highest
// degree), each anchor's best-fitting targets first, so that trials cut short by the time still
// cover every anchor.
std::vector<seed_pair> single_seed_pairs(const graph& source, const graph& target, const carrier& c,
                                         const seeding_plan& plan) {
  std::vector<std::vector<seed_pair>> by_anchor;
  const int32_t anchors = std::min(plan.tuning.trial_anchors, source.vertex_count);
  for (int32_t k = 0; k < anchors; ++k) {
    const int32_t u = plan.source_order[k];
    const double a = 1.0 + plan.source_degree[u];
    std::vector<std::pair<double, int32_t>> fits;
    fits.reserve(static_cast<std::size_t>(target.vertex_count));
    for (int32_t v = 0; v < target.vertex_count; ++v) {
      const double b = 1.0 + plan.degree_ratio * plan.target_degree[v];
      double fit = a < b ? a / b : b / a;
      if (c.use_node_score != 0)
        fit += std::clamp(static_cast<double>(carrier_similarity(c, u, v)), 0.0, 1.0);
      fits.emplace_back(-fit, v);
    }
    const std::size_t keep = std::min<std::size_t>(plan.tuning.trial_targets, fits.size());
    std::partial_sort(fits.begin(), fits.begin() + static_cast<std::ptrdiff_t>(keep), fits.end());
    by_anchor.emplace_back();
    for (std::size_t j = 0; j < keep; ++j) by_anchor.back().push_back({u, fits[j].second});
  }
  std::vector<seed_pair> trials;
  for (std::size_t j = 0; j < static_cast<std::size_t>(plan.tuning.trial_targets); ++j)
    for (const std::vector<seed_pair>& targets : by_anchor)
      if (j < targets.size()) trials.push_back(targets[j]);
  return trials;
}

// The plan's trials in the order they are made: the similarity's seed sets first, then nuclei
// and single seed pairs in turn, so that trials cut short by the time still have single seeds to
// measure the others by. nucleus[t] is the nucleus trial t makes (its set is filled then), -1 for
// the others; single[t] says whether it is a single seed pair.
struct trial_list {
  std::vector<std::vector<seed_pair>> sets;
  std::vector<int32_t> nucleus;
  std::vector<uint8_t> single;
};

trial_list trial_list_make(const graph& source, const graph& target, const carrier& c,
                           const seeding_plan& plan) {
  trial_list list;
  const std::vector<seed_pair> trials = single_seed_pairs(source, target, c, plan);
  const std::size_t nuclei =
      source.vertex_count > 1 && target.vertex_count > 1
          ? static_cast<std::size_t>(plan.tuning.nucleus_trials)
          : 0;
  const std::size_t singles = std::min(trials.size(), single_trials(source, target, plan.tuning));
  list.sets = similarity_seeds(source, target, c, plan.tuning.similarity_shares);
  list.nucleus.assign(list.sets.size(), -1);
  list.single.assign(list.sets.size(), 0);
  for (std::size_t j = 0; j < std::max(nuclei, singles); ++j) {
    if (j < nuclei) {
      list.sets.emplace_back();
      list.nucleus.push_back(static_cast<int32_t>(j));
      list.single.push_back(0);
    }
    if (j < singles) {
      list.sets.push_back({trials[j]});
      list.nucleus.push_back(-1);
      list.single.push_back(1);
    }
  }
  return list;
}

// A grown alignment the plan may keep, with the trial it came from.
struct kept_growth {
  double quality;
  std::size_t trial;
  std::vector<int32_t> map;
};

// Better quality first, then the earlier trial: the same order whichever thread grew them.
bool kept_before(const kept_growth& a, const kept_growth& b) {
  return a.quality != b.quality ? a.quality > b.quality : a.trial < b.trial;
}

// The trials' outcome into the plan: the seeds by falling quality (a nucleus by its first pair),
// the median of the single seed pairs made, and the best growths whole as the starts.
void plan_take_trials(seeding_plan& plan, const trial_list& list,
                      const std::vector<std::vector<seed_pair>>& sets,
                      const std::vector<double>& quality,
                      std::vector<std::vector<kept_growth>>& kept) {
  std::vector<std::size_t> order(sets.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return quality[a] > quality[b]; });
  std::vector<double> single_quality;
  for (const std::size_t t : order) {
    if (list.single[t] != 0 && quality[t] >= 0.0) single_quality.push_back(quality[t]);
    if (sets[t].empty()) continue;  // a nucleus not made, or without a pair that agrees
    plan.seeds.push_back(sets[t][0]);
    plan.seed_quality.push_back(quality[t]);
  }
  if (!single_quality.empty())  // in falling order
    plan.median = single_quality[single_quality.size() / 2];
  std::vector<kept_growth> best;
  for (std::vector<kept_growth>& one : kept)
    for (kept_growth& g : one) best.push_back(std::move(g));
  std::sort(best.begin(), best.end(), kept_before);
  const auto starts = static_cast<std::size_t>(plan.tuning.plan_starts);
  for (std::size_t k = 0; k < std::min(starts, best.size()); ++k)
    plan.starts.push_back(std::move(best[k].map));
}

}  // namespace

std::unique_ptr<seeding_space> seeding_space_malloc(const graph& source, const graph& target) {
  std::unique_ptr<seeding_space> s = kv_new<seeding_space>("seeding space");
  const auto n1 = static_cast<std::size_t>(source.vertex_count);
  const auto n2 = static_cast<std::size_t>(target.vertex_count);
  kv_resize(s->image, n1, "seeding space");
  kv_resize(s->matched_neighbours, n1, "seeding space");
  kv_resize(s->evaluated_at, n1, "seeding space");
  kv_resize(s->stamp, n1, "seeding space");
  kv_resize(s->candidate, n1, "seeding space");
  kv_resize(s->preimage, n2, "seeding space");
  kv_resize(s->marks, n2, "seeding space");
  return s;
}

namespace {

// One thread's scratch for the growth trials, made at its first trial, and the best growths it
// has made, kept whole: their union over the threads holds the plan's best.
struct trial_space {
  std::unique_ptr<seeding_space> s;
  std::unique_ptr<alignment> a;
  std::unique_ptr<compute_aux_space> scoring;
  std::vector<kept_growth> kept;
};

void trial_space_make(trial_space& space, const graph& source, const graph& target) {
  space.s = seeding_space_malloc(source, target);
  space.a = alignment_calloc(source, target);
  space.scoring = compute_aux_space_malloc(source, target);
  if (!space.a) kv_fail("Error allocating seeding space. Not enough memory?");  // never larger
}

// Keeps the growth a (of the candidate's quality and trial) among the best `most`.
void trial_keep(std::vector<kept_growth>& kept, kept_growth candidate, const alignment& a,
                std::size_t most) {
  if (most == 0 || (kept.size() == most && !kept_before(candidate, kept.back()))) return;
  kv_allocate("seeding plan", [&] {
    candidate.map = a.perm.map;
    kept.insert(std::upper_bound(kept.begin(), kept.end(), candidate, kept_before),
                std::move(candidate));
  });
  if (kept.size() > most) kept.pop_back();
}

}  // namespace

std::unique_ptr<seeding_plan> seeding_plan_make(const graph& source, const graph& target,
                                                const carrier& c, worker_pool* pool,
                                                double seconds, double anneal_moves,
                                                const stop_token& stop,
                                                const seeding_settings& tuning) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<seeding_plan> plan = kv_new<seeding_plan>("seeding plan");
  plan->tuning = tuning;
  plan->source_degree = degrees_of(source);
  plan->target_degree = degrees_of(target);
  const double n1 = std::max(1, source.vertex_count);
  const double n2 = std::max(1, target.vertex_count);
  const double e1 = std::max(1, source.edge_count);
  const double e2 = std::max(1, target.edge_count);
  plan->degree_ratio = (e1 / n1) / (e2 / n2);

  plan->source_order = by_degree(plan->source_degree);
  plan->target_order = by_degree(plan->target_degree);
  const trial_list list = trial_list_make(source, target, c, *plan);
  const std::vector<int32_t>& nucleus = list.nucleus;
  std::vector<std::vector<seed_pair>> sets = list.sets;

  const auto deadline =
      seconds >= 1e9 ? std::chrono::steady_clock::time_point::max()
                     : start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
  const stop_token trials{stop.flag, std::min(deadline, stop.deadline)};
  std::vector<double> quality(sets.size(), -1.0);
  std::vector<trial_space> spaces(static_cast<std::size_t>(worker_pool_threads(pool)));
  // No trial starts once the trials are stopped: this one and the untried keep quality -1.
  auto trial = [&](int32_t item, int32_t k) {
    const auto t = static_cast<std::size_t>(item);
    if (stop_token_due(trials)) return;
    trial_space& space = spaces[static_cast<std::size_t>(k)];
    if (!space.s) trial_space_make(space, source, target);
    if (const int32_t j = nucleus[t]; j >= 0) {
      // The sizes cycle within a round, the common-neighbour weights from round to round.
      const std::vector<int32_t>& sizes = plan->tuning.nucleus_hubs;
      const std::vector<double>& weights = plan->tuning.nucleus_common_weights;
      const auto at = static_cast<std::size_t>(j);
      sets[t] = seeding_nucleus(source, target, c, *plan, sizes[at % sizes.size()],
                                weights[at / sizes.size() % weights.size()],
                                kv_mix64(~static_cast<uint64_t>(j)),
                                anneal_moves / plan->tuning.nucleus_trials, trials);
      if (stop_token_due(trials)) return;
    }
    kv_rng rng = kv_rng_seeded(kv_mix64(t + 1));
    if (!alignment_grow(*space.a, c, *plan, sets[t], *space.s, *space.scoring, rng, trials))
      return;
    quality[t] = space.a->score;
    trial_keep(space.kept, kept_growth{quality[t], t, {}}, *space.a,
               static_cast<std::size_t>(plan->tuning.plan_starts));
  };
  parallel_for(pool, static_cast<int32_t>(sets.size()), trial);
  std::vector<std::vector<kept_growth>> kept;
  kv_allocate("seeding plan", [&] {
    for (trial_space& space : spaces) kept.push_back(std::move(space.kept));
  });
  plan_take_trials(*plan, list, sets, quality, kept);
  return plan;
}

std::unique_ptr<seeding_plan> seeding_plan_make(const graph& source, const graph& target,
                                                const carrier& c, int32_t threads,
                                                double seconds, double anneal_moves,
                                                const stop_token& stop,
                                                const seeding_settings& tuning) {
  const worker_pool_ptr pool = worker_pool_start(threads);
  return seeding_plan_make(source, target, c, pool.get(), seconds, anneal_moves, stop, tuning);
}

double seeding_plan_median(const seeding_plan& plan) {
  return plan.median;
}

namespace {

// Never without a single seed pair's growth to measure the best by.
bool best_growth_reaches(const seeding_plan& plan, double ratio) {
  if (plan.starts.empty() || !(plan.median > 0.0)) return false;
  return plan.seed_quality[0] >= ratio * plan.median;
}

}  // namespace

bool seeding_plan_convincing(const seeding_plan& plan, const start_settings& start) {
  return best_growth_reaches(plan, start.convincing_growth);
}

bool seeding_plan_promising(const seeding_plan& plan, const start_settings& start) {
  return best_growth_reaches(plan, start.promising_growth);
}

std::vector<seed_pair> seeding_nucleus(const graph& source, const graph& target, const carrier& c,
                                       const seeding_plan& plan, int32_t hubs,
                                       double common_weight, uint64_t stream, double most_moves,
                                       const stop_token& stop) {
  if (source.vertex_count < 2 || target.vertex_count < 2) return {};
  return hub_nucleus(hub_problem_make(source, target, c, plan, hubs, common_weight), stream,
                     most_moves, stop);
}

bool alignment_grow(alignment& a, const carrier& c, const seeding_plan& plan,
                    std::span<const seed_pair> seeds, seeding_space& s,
                    compute_aux_space& scoring, kv_rng& rng, const stop_token& stop) {
  if (!grow(*a.domain, *a.range, c, plan, seeds, s, kv_rand64(rng), stop)) return false;
  alignment_from_growth(a, c, s, scoring, rng);
  return true;
}

}  // namespace kovra
