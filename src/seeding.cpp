// The constructive start. A growth keeps a max-heap of unmatched source vertices: an entry is
// either an upper bound (the vertex's matched neighbours, before its candidates are counted) or
// an evaluation (its best free target and that pair's marks). Popping an evaluation that is
// still current therefore matches the pair with the most marks; an upper bound popped is counted
// first. Counting a vertex costs the degrees of its matched neighbours' images, and a vertex is
// counted again only when its matched neighbours have grown by an eighth or its target was taken.
#include "seeding.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <system_error>
#include <thread>

#include "kovra.hpp"
#include "permutation.hpp"
#include "stop.hpp"
#include "utils.hpp"

namespace kovra {

namespace {

// Seed trials: the source vertices of highest degree, each against the targets whose degrees
// fit best, each grown whole and scored. A growth from the right seed can still go astray on its
// first, barely told-apart pairs, so the plan keeps the trials' alignments, not only their seeds.
constexpr int32_t kTrialAnchors = 8;
constexpr int32_t kTrialTargets = 16;
// The best growths the plan keeps whole, as the starts of the rounds.
constexpr std::size_t kPlanStarts = 8;

// Priorities: marks, then up to 0.95 for how well the pair fits, so an upper bound m + 0.95 is
// never below an evaluation of the same vertex.
constexpr double kUpperBoundSlack = 0.95;
// A vertex is counted again once its matched neighbours have grown by an eighth since its last
// count (and every time while it has fewer than 16). Counting every matched neighbour, hubs'
// images included, and counting again this often both pay on large networks (bench/NOTES.md).
constexpr int32_t kRecount = 8;

constexpr uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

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
  std::chrono::steady_clock::time_point deadline;
  int32_t matched = 0;
  bool stopped = false;  // the deadline passed or the run is asked to stop
  uint32_t polls = 0;

  // How well u and v fit apart from their marks, in [0, kUpperBoundSlack).
  double fit(int32_t u, int32_t v) const {
    const double a = 1.0 + plan.source_degree[u];
    const double b = 1.0 + plan.degree_ratio * plan.target_degree[v];
    const double closeness = a < b ? a / b : b / a;
    const double jitter =
        static_cast<double>(mix(salt ^ pair_key(u, v) ^ (uint64_t{1} << 63)) >> 11) * 0x1.0p-53;
    if (c.use_node_score == 0) return 0.9 * closeness + 0.04 * jitter;
    const double similarity = std::clamp(static_cast<double>(carrier_similarity(c, u, v)), 0.0, 1.0);
    return 0.45 * similarity + 0.45 * closeness + 0.04 * jitter;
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
      if (last == 0 || m >= last + std::max(1, last / kRecount))
        push(m + kUpperBoundSlack, w, true);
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
          (stop_requested() || std::chrono::steady_clock::now() > deadline)) {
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
          seed_pair seed, seeding_space& s, uint64_t salt,
          std::chrono::steady_clock::time_point deadline) {
  space_reset(s);
  growth g{source, target, c, plan, s, salt, deadline};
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
                           compute_aux_space& scoring) {
  const int32_t n1 = a.domain->vertex_count;
  const int32_t n2 = a.range->vertex_count;
  std::vector<int32_t>& map = a.perm.map;
  for (int32_t u = 0; u < n1; ++u) map[u] = s.image[u];
  int32_t tail = n1;
  for (int32_t v = 0; v < n2; ++v)
    if (s.preimage[v] == -1) map[tail++] = v;
  for (int32_t i = n2 - 1; i > n1; --i) {
    const int32_t j = n1 + static_cast<int32_t>(kv_rand_below(static_cast<uint32_t>(i - n1 + 1)));
    std::swap(map[i], map[j]);
  }
  a.computed = 0;
  alignment_compute(a, c, scoring);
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

}  // namespace

std::unique_ptr<seeding_space> seeding_space_malloc(const graph& source, const graph& target) {
  std::unique_ptr<seeding_space> s(new (std::nothrow) seeding_space);
  if (!s) {
    kv_error("Error allocating seeding space. Not enough memory?");
    kv_quit(1);
  }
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

std::unique_ptr<seeding_plan> seeding_plan_make(const graph& source, const graph& target,
                                                const carrier& c, int32_t threads,
                                                double seconds) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<seeding_plan> plan(new (std::nothrow) seeding_plan);
  if (!plan) {
    kv_error("Error allocating seeding plan. Not enough memory?");
    kv_quit(1);
  }
  plan->source_degree = degrees_of(source);
  plan->target_degree = degrees_of(target);
  const double n1 = std::max(1, source.vertex_count);
  const double n2 = std::max(1, target.vertex_count);
  const double e1 = std::max(1, source.edge_count);
  const double e2 = std::max(1, target.edge_count);
  plan->degree_ratio = (e1 / n1) / (e2 / n2);

  // Trials in rounds over the anchors, each anchor's best-fitting targets first, so that trials
  // cut short by the time still cover every anchor.
  plan->source_order = by_degree(plan->source_degree);
  plan->target_order = by_degree(plan->target_degree);
  const std::vector<int32_t>& source_order = plan->source_order;
  std::vector<std::vector<seed_pair>> by_anchor;
  const int32_t anchors = std::min(kTrialAnchors, source.vertex_count);
  for (int32_t k = 0; k < anchors; ++k) {
    const int32_t u = source_order[k];
    const double a = 1.0 + plan->source_degree[u];
    std::vector<std::pair<double, int32_t>> fits;
    fits.reserve(static_cast<std::size_t>(target.vertex_count));
    for (int32_t v = 0; v < target.vertex_count; ++v) {
      const double b = 1.0 + plan->degree_ratio * plan->target_degree[v];
      double fit = a < b ? a / b : b / a;
      if (c.use_node_score != 0)
        fit += std::clamp(static_cast<double>(carrier_similarity(c, u, v)), 0.0, 1.0);
      fits.emplace_back(-fit, v);
    }
    const std::size_t keep = std::min<std::size_t>(kTrialTargets, fits.size());
    std::partial_sort(fits.begin(), fits.begin() + static_cast<std::ptrdiff_t>(keep), fits.end());
    by_anchor.emplace_back();
    for (std::size_t j = 0; j < keep; ++j) by_anchor.back().push_back({u, fits[j].second});
  }
  std::vector<seed_pair> trials;
  for (std::size_t j = 0; j < static_cast<std::size_t>(kTrialTargets); ++j)
    for (const std::vector<seed_pair>& targets : by_anchor)
      if (j < targets.size()) trials.push_back(targets[j]);

  const auto deadline =
      seconds >= 1e9 ? std::chrono::steady_clock::time_point::max()
                     : start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
  std::vector<double> quality(trials.size(), -1.0);
  std::atomic<std::size_t> next{0};
  // Each thread keeps its best growths whole; their union holds the plan's best.
  auto work = [&](std::vector<kept_growth>& kept) {
    std::unique_ptr<seeding_space> s = seeding_space_malloc(source, target);
    std::unique_ptr<alignment> a = alignment_calloc(source, target);
    std::unique_ptr<compute_aux_space> scoring = compute_aux_space_malloc(source, target);
    if (!a) kv_quit(1);  // alignment_calloc has said why
    for (std::size_t t = next++; t < trials.size(); t = next++) {
      if (stop_requested() || std::chrono::steady_clock::now() > deadline) break;
      kv_srand(mix(t + 1));
      if (!grow(source, target, c, *plan, trials[t], *s, kv_rand64(), deadline))
        break;  // stopped: this seed and the untried ones keep quality -1
      alignment_from_growth(*a, c, *s, *scoring);
      quality[t] = a->score;
      kept_growth candidate{quality[t], t, {}};
      if (kept.size() == kPlanStarts && !kept_before(candidate, kept.back())) continue;
      candidate.map = a->perm.map;
      kept.insert(std::upper_bound(kept.begin(), kept.end(), candidate, kept_before),
                  std::move(candidate));
      if (kept.size() > kPlanStarts) kept.pop_back();
    }
  };
  const int32_t workers =
      std::clamp(threads, 1, static_cast<int32_t>(std::max<std::size_t>(1, trials.size())));
  std::vector<std::vector<kept_growth>> kept(static_cast<std::size_t>(workers));
  std::vector<std::thread> pool;
  for (int32_t k = 1; k < workers; ++k) {
    try {
      pool.emplace_back(work, std::ref(kept[k]));
    } catch (const std::system_error&) {
      break;  // fewer threads only make the trials slower
    }
  }
  const kv_rand_state caller = kv_rand_save();  // the trials reseed every thread they run on
  work(kept[0]);
  for (std::thread& t : pool) t.join();
  kv_rand_resume(caller);

  std::vector<std::size_t> order(trials.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return quality[a] > quality[b]; });
  for (const std::size_t t : order) {
    plan->seeds.push_back(trials[t]);
    plan->seed_quality.push_back(quality[t]);
  }
  std::vector<kept_growth> best;
  for (std::vector<kept_growth>& one : kept)
    for (kept_growth& g : one) best.push_back(std::move(g));
  std::sort(best.begin(), best.end(), kept_before);
  for (std::size_t k = 0; k < std::min(kPlanStarts, best.size()); ++k)
    plan->starts.push_back(std::move(best[k].map));
  return plan;
}

double seeding_plan_median(const seeding_plan& plan) {
  std::vector<double> q;
  for (const double quality : plan.seed_quality)
    if (quality >= 0.0) q.push_back(quality);
  if (q.empty()) return 0.0;
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), q.end());
  return q[q.size() / 2];
}

bool seeding_plan_convincing(const seeding_plan& plan) {
  if (plan.starts.empty()) return false;
  return plan.seed_quality[0] > 0.0 &&
         plan.seed_quality[0] >= kConvincingGrowth * seeding_plan_median(plan);
}

void alignment_grow(alignment& a, const carrier& c, const seeding_plan& plan, seed_pair seed,
                    seeding_space& s, compute_aux_space& scoring) {
  grow(*a.domain, *a.range, c, plan, seed, s, kv_rand64(),
       std::chrono::steady_clock::time_point::max());
  alignment_from_growth(a, c, s, scoring);
}

}  // namespace kovra
