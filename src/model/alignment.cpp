// Alignments: the record, scoring and the merge of two alignments (their files are in
// io/alignment_files).
// Scoring has two exact methods that must always agree: the composite graph (the reference, also
// used by the subgraph writer) and the distinct-pair counts over pair_index (the hot path, with
// an incremental variant for children that differ from their first parent in few positions).
#include "model/alignment.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <tuple>

#include "base/utils.hpp"
#include "model/pair_set.hpp"

namespace kovra {

namespace {

constexpr const char* kAuxSpace = "auxiliary space";

// Cost model of scoring a child from its parent against scoring it in full, in units of one
// source pair of the full scan (measured with bench_scoring on yeast0 -> yeast25 and
// yeast -> human): a target pair of the full scan costs a quarter unit (none when every target
// vertex is an image); a source pair visited from a changed position costs two lookups, a target
// pair at a moved image half a unit when its occupancy can change, and scattered visits cost
// about 1.5 times the streamed ones.
constexpr double kTargetPairUnits = 0.25;
constexpr double kMovedTargetPairUnits = 0.5;
constexpr double kChangedPositionUnits = 0.125;
constexpr double kScatteredVisitCost = 1.5;

inline std::size_t bitset_words(int32_t n) {
  return (static_cast<std::size_t>(n) + 63) / 64;
}

inline bool bit(const uint64_t* bits, int32_t t) {
  return (bits[t >> 6] >> (t & 63)) & 1u;
}

// Per target vertex a 128-bit signature (two words): bit signature_bit(w) is set for every
// neighbour w. Two words reject about twice as many non-pairs as one on the bundled networks and
// still stay in L2.
constexpr int32_t kSignatureWords = 2;

inline uint32_t signature_bit(int32_t w) {
  return (static_cast<uint32_t>(w) * 0x9E3779B1u) >> 25;  // seven bits
}

inline uint64_t signature_test(const uint64_t* signature, int32_t t, int32_t w) {
  const uint32_t b = signature_bit(w);
  return signature[kSignatureWords * static_cast<std::size_t>(t) + (b >> 6)] >> (b & 63);
}

void build_pair_lookup(compute_aux_space& s, const graph& range) {
  const pair_index& p = range.pairs;
  // The target's distinct pairs as a pair_set: lookups touch one or two slots, where a search in
  // the sorted rows takes a chain of dependent loads.
  s.target_pair_bits = pair_set_build(s.target_pairs, p, kAuxSpace);
  kv_assign(s.target_signature, kSignatureWords * static_cast<std::size_t>(range.vertex_count),
            uint64_t{0}, kAuxSpace);
  for (int32_t t = 0; t < range.vertex_count; ++t) {
    for (int32_t l = p.start[t]; l < p.start[t + 1]; ++l) {
      const uint32_t b = signature_bit(p.other[l]);
      s.target_signature[kSignatureWords * static_cast<std::size_t>(t) + (b >> 6)] |= uint64_t{1}
                                                                                      << (b & 63);
    }
  }
}

// 1 when {a, b} is a target pair, else 0.
inline int32_t target_lookup(const compute_aux_space& s, int32_t a, int32_t b) {
  const uint64_t key = pair_key(a, b);
  const uint64_t* slots = s.target_pairs.data();
  const std::size_t mask = s.target_pairs.size() - 1;
  std::size_t at = slot_of(key, s.target_pair_bits);
  for (;;) {
    const uint64_t e = slots[at];
    if (e == key) return 1;
    if (e == kEmptyPairSlot) return 0;
    at = (at + 1) & mask;
  }
}

// The same, ruling most non-pairs out first: most images of source pairs are no target pair,
// and the signatures (L1 or L2 resident) reject nearly all of those without reading the larger
// hash set.
inline int32_t target_pair(const compute_aux_space& s, int32_t a, int32_t b) {
  const uint64_t* signature = s.target_signature.data();
  if ((signature_test(signature, a, b) & signature_test(signature, b, a) & 1) == 0) return 0;
  return target_lookup(s, a, b);
}

void rebuild_images(alignment& a) {
  const int32_t n1 = a.domain->vertex_count;
  const std::size_t words = bitset_words(a.range->vertex_count);
  if (a.images.size() != words) kv_resize(a.images, words, "alignment");
  uint64_t* bits = a.images.data();
  std::fill(bits, bits + words, uint64_t{0});
  const int32_t* f = a.perm.map.data();
  for (int32_t i = 0; i < n1; ++i) bits[f[i] >> 6] |= uint64_t{1} << (f[i] & 63);
}

edge_counts count_pairs(const alignment& a, compute_aux_space& space) {
  edge_counts k;
  const pair_index& tp = a.range->pairs;
  const int32_t* f = a.perm.map.data();
  const int32_t n1 = a.domain->vertex_count;
  if (n1 == a.range->vertex_count) {
    // Every target vertex is an image, so every target pair is induced.
    k.target_induced = tp.distinct;
  } else {
    // Bytes rather than the bitset: a byte load is cheaper than a variable shift per endpoint.
    uint8_t* occupied = space.occupied.data();
    std::fill(occupied, occupied + a.range->vertex_count, uint8_t{0});
    for (int32_t i = 0; i < n1; ++i) occupied[f[i]] = 1;
    const int32_t* lo = tp.pair_lo.data();
    const int32_t* hi = tp.pair_hi.data();
    int32_t induced = 0;
    for (int32_t e = 0; e < tp.distinct; ++e) induced += occupied[lo[e]] & occupied[hi[e]];
    k.target_induced = induced;
  }

  const pair_index& sp = a.domain->pairs;
  const int32_t* slo = sp.pair_lo.data();
  const int32_t* shi = sp.pair_hi.data();
  int32_t hits = 0;
  for (int32_t e = 0; e < sp.distinct; ++e) hits += target_pair(space, f[shi[e]], f[slo[e]]);
  k.source_hits = hits;
  return k;
}

composite_counts counts_from_parts(const alignment& a, const edge_counts& k) {
  composite_counts r;
  r.conserved = k.source_hits;
  r.union_ = k.target_induced + a.domain->pairs.distinct - k.source_hits;
  r.induced = r.conserved + r.union_ - a.domain->edge_count;
  return r;
}

// Stores the counts and works out edge_score, node_score and score from them.
void finish_scores(alignment& a, const carrier& c, const composite_counts& r) {
  a.conserved_edges = r.conserved;
  a.union_edges = r.union_;
  a.induced_edges = r.induced;
  int64_t denominator = 0;
  switch (c.measure) {
    case measure_kind::ec:
      denominator = a.domain->edge_count;
      break;
    case measure_kind::ics:
      denominator = r.induced;
      break;
    case measure_kind::s3:
      denominator = r.union_;
      break;
  }
  // A measure without edges to count has nothing to conserve: 0 rather than NaN or infinity.
  const double quotient =
      denominator == 0 ? 0.0 : static_cast<double>(r.conserved) / static_cast<double>(denominator);
  a.edge_score = static_cast<float>(quotient);
  if (c.use_node_score == 0) {
    a.node_score = 0.0f;
    a.score = static_cast<float>(quotient);
  } else {
    const int32_t n1 = a.domain->vertex_count;
    const int32_t* f = a.perm.map.data();
    float sum = 0.0f;
    for (int32_t i = 0; i < n1; ++i) sum += carrier_similarity(c, i, f[i]);
    const double mean = n1 == 0 ? 0.0 : static_cast<double>(sum) / n1;
    a.node_score = static_cast<float>(mean);
    const double alpha = c.alpha;
    a.score = static_cast<float>(static_cast<double>(a.edge_score) * alpha + mean * (1.0 - alpha));
  }
  a.computed = 1;
}

}  // namespace

void alignment_tensor(alignment& child, const alignment& parent1, const alignment& parent2,
                      tensor_aux_space& space, kv_rng& rng) {
  tensor(child.perm, parent1.perm, parent2.perm, space, rng);
}

// ---- The record and its files ----

std::unique_ptr<alignment> alignment_calloc(const graph& domain, const graph& range) {
  if (domain.vertex_count > range.vertex_count)
    throw error("alignment_malloc: Size of domain is larger than size of range");
  std::unique_ptr<alignment> a = kv_new<alignment>("alignment");
  a->domain = &domain;
  a->range = &range;
  a->perm = permutation_calloc(range.vertex_count);
  kv_resize(a->images, bitset_words(range.vertex_count), "alignment");
  return a;
}

void alignment_randomize(alignment& a, kv_rng& rng) {
  permutation_randomize(a.perm, rng);
}

double alignment_node_correctness(const alignment& a) {
  // An empty source network gives 0 / 0, a NaN, as the edge quotients of the statistics do.
  const int32_t n1 = a.domain->vertex_count;
  int32_t same = 0;
  for (int32_t i = 0; i < n1; ++i) {
    same += a.domain->vertices_by_number[i].name == a.range->vertices_by_number[a.perm.map[i]].name;
  }
  return static_cast<double>(same) / n1;
}

// ---- Scoring ----

std::unique_ptr<compute_aux_space> compute_aux_space_malloc(const graph& /*domain*/,
                                                            const graph& range) {
  std::unique_ptr<compute_aux_space> s = kv_new<compute_aux_space>(kAuxSpace);
  const std::size_t n2 = static_cast<std::size_t>(range.vertex_count);
  kv_assign(s->mark, n2, uint8_t{0}, kAuxSpace);
  kv_reserve(s->touched, n2, kAuxSpace);
  kv_assign(s->occupied, n2, uint8_t{0}, kAuxSpace);
  build_pair_lookup(*s, range);
  return s;
}

// The composite graph's eight arrays, made on a space's first composite-graph call: the hot path
// never needs them, and one set per worker would double a run's memory on large networks.
static void make_composite_arrays(compute_aux_space& space, int32_t e, int32_t n2) {
  if (space.row_start.size() == static_cast<std::size_t>(n2) + 1) return;
  const std::size_t edges = static_cast<std::size_t>(e);
  const std::size_t n = static_cast<std::size_t>(n2);
  kv_resize(space.multiplicity, edges, kAuxSpace);
  kv_resize(space.row_start, n + 1, kAuxSpace);
  kv_resize(space.neighbor, edges, kAuxSpace);
  kv_resize(space.lower, edges, kAuxSpace);
  kv_resize(space.upper, edges, kAuxSpace);
  kv_resize(space.row_size, n, kAuxSpace);
  kv_resize(space.last_seen, n, kAuxSpace);
  kv_resize(space.occupancy, n, kAuxSpace);
}

const std::vector<int32_t>& alignment_composite_graph(const alignment& a,
                                                      compute_aux_space& space) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const int32_t n1 = g1.vertex_count;
  const int32_t n2 = g2.vertex_count;
  const int32_t e1 = g1.edge_count;
  const int32_t e2 = g2.edge_count;
  const int32_t e = e1 + e2;
  make_composite_arrays(space, e, n2);
  const int32_t* f = a.perm.map.data();
  int32_t* multiplicity = space.multiplicity.data();
  int32_t* row_start = space.row_start.data();
  int32_t* neighbor = space.neighbor.data();
  int32_t* lower = space.lower.data();
  int32_t* upper = space.upper.data();
  int32_t* row_size = space.row_size.data();
  int32_t* last_seen = space.last_seen.data();
  int32_t* occupancy = space.occupancy.data();

  std::fill(occupancy, occupancy + n2, 1);
  for (int32_t k = 0; k < e2; ++k) {
    const edge& x = g2.edges[k];
    lower[k] = std::min(x.u, x.v);
    upper[k] = std::max(x.u, x.v);
    multiplicity[k] = 1;
  }
  for (int32_t i = 0; i < n1; ++i) ++occupancy[f[i]];
  for (int32_t k = 0; k < e1; ++k) {
    const int32_t x = f[g1.edges[k].u];
    const int32_t y = f[g1.edges[k].v];
    lower[e2 + k] = std::min(x, y);
    upper[e2 + k] = std::max(x, y);
    multiplicity[e2 + k] = 1;
  }
  row_start[0] = 0;
  std::fill(row_size, row_size + n2, 0);
  for (int32_t k = 0; k < e; ++k) ++row_size[upper[k]];
  for (int32_t t = 0; t < n2; ++t) row_start[t + 1] = row_start[t] + row_size[t];
  std::fill(row_size, row_size + n2, 0);
  for (int32_t k = 0; k < e; ++k) {
    const int32_t h = upper[k];
    neighbor[row_start[h] + row_size[h]] = lower[k];
    ++row_size[h];
  }
  // Every listed edge started with multiplicity 1 and the distribution kept listing order, so
  // entry l of the distributed rows has multiplicity 1 until the merge reads it.
  std::fill(last_seen, last_seen + n2, -1);
  int32_t w = 0;
  for (int32_t h = 0; h < n2; ++h) {
    const int32_t r = w;
    const int32_t first = row_start[h];
    const int32_t stop = first + row_size[h];
    for (int32_t l = first; l < stop; ++l) {
      const int32_t x = neighbor[l];
      if (last_seen[x] >= r) {
        multiplicity[last_seen[x]] += multiplicity[l];
        --row_size[h];
      } else {
        neighbor[w] = x;
        multiplicity[w] = multiplicity[l];
        last_seen[x] = w;
        ++w;
      }
    }
    row_start[h] = r;
  }
  row_start[n2] = w;
  return space.row_start;
}

composite_counts alignment_composite_counts(const alignment& a, compute_aux_space& space) {
  alignment_composite_graph(a, space);
  const int32_t n2 = a.range->vertex_count;
  const int32_t* occupancy = space.occupancy.data();
  int32_t conserved = 0, union_ = 0;
  for (int32_t h = 0; h < n2; ++h) {
    const int32_t first = space.row_start[h];
    const int32_t stop = first + space.row_size[h];
    for (int32_t l = first; l < stop; ++l) {
      const int32_t x = space.neighbor[l];
      if (std::min(occupancy[h], occupancy[x]) <= 1) continue;
      const int32_t m = space.multiplicity[l];
      union_ += m >= 1;
      conserved += m >= 2;
    }
  }
  composite_counts r;
  r.conserved = conserved;
  r.union_ = union_;
  r.induced = conserved + union_ - a.domain->edge_count;
  return r;
}

alignment& alignment_compute(alignment& a, const carrier& c, compute_aux_space& space) {
  rebuild_images(a);
  if (c.path == scoring_path::composite) {
    a.counts_valid = false;
    finish_scores(a, c, alignment_composite_counts(a, space));
    return a;
  }
  a.counts = count_pairs(a, space);
  a.counts_valid = true;
  finish_scores(a, c, counts_from_parts(a, a.counts));
  return a;
}

alignment& alignment_compute_from_counts(alignment& a, const carrier& c, const edge_counts& k) {
  rebuild_images(a);
  if (c.path == scoring_path::composite) {
    a.counts_valid = false;
  } else {
    a.counts = k;
    a.counts_valid = true;
  }
  finish_scores(a, c, counts_from_parts(a, k));
  return a;
}

bool alignment_incremental_pays(const alignment& child, const alignment& parent1,
                                std::span<const int32_t> changed) {
  const pair_index& sp = child.domain->pairs;
  const pair_index& tp = child.range->pairs;
  const int32_t n1 = child.domain->vertex_count;
  const int32_t n2 = child.range->vertex_count;
  const double full = sp.distinct + (n1 < n2 ? kTargetPairUnits * tp.distinct : 0.0);
  const double budget = full / kScatteredVisitCost;
  // The share of moves that swap an image with a vertex outside the images.
  const double moved_units = n2 > 0 ? kMovedTargetPairUnits * (n2 - n1) / n2 : 0.0;
  const int32_t* fp = parent1.perm.map.data();
  const int32_t* fc = child.perm.map.data();
  double units = kChangedPositionUnits * static_cast<double>(changed.size());
  for (const int32_t x : changed) {
    if (x >= n1) continue;
    units += 2.0 * (sp.start[x + 1] - sp.start[x]) +
             moved_units * ((tp.start[fp[x] + 1] - tp.start[fp[x]]) +
                            (tp.start[fc[x] + 1] - tp.start[fc[x]]));
    if (units > budget) return false;
  }
  return units <= budget;
}

namespace {

// The change of the target counts from parent1 to child: the target pairs at each target vertex
// whose occupancy changed (an endpoint of a changed head position), each pair once.
void add_target_changes(edge_counts& k, const alignment& child, const alignment& parent1,
                        const uint64_t* old_bits, const uint64_t* new_bits,
                        std::span<const int32_t> changed, compute_aux_space& space) {
  const int32_t n1 = child.domain->vertex_count;
  const int32_t* fp = parent1.perm.map.data();
  const int32_t* fc = child.perm.map.data();
  uint8_t* mark = space.mark.data();
  std::vector<int32_t>& touched = space.touched;  // capacity N2: no allocation below
  touched.clear();
  // Targets whose occupancy changed: each endpoint of a changed head position, once.
  for (const int32_t x : changed) {
    if (x >= n1) continue;
    for (const int32_t t : {fp[x], fc[x]}) {
      if (mark[t] == 0 && bit(old_bits, t) != bit(new_bits, t)) {
        mark[t] = 1;
        touched.push_back(t);
      }
    }
  }
  const pair_index& tp = child.range->pairs;
  for (const int32_t t : touched) {
    for (int32_t l = tp.start[t]; l < tp.start[t + 1]; ++l) {
      const int32_t w = tp.other[l];
      if (mark[w] != 0 && w < t) continue;  // visited from w
      const int32_t before = bit(old_bits, t) && bit(old_bits, w);
      const int32_t after = bit(new_bits, t) && bit(new_bits, w);
      k.target_induced += after - before;
    }
  }
  for (const int32_t t : touched) mark[t] = 0;
}

// The change of the source counts: the source pairs at each source vertex whose image changed,
// each pair once.
void add_source_changes(edge_counts& k, const alignment& child, const alignment& parent1,
                        std::span<const int32_t> changed, compute_aux_space& space) {
  const int32_t n1 = child.domain->vertex_count;
  const int32_t* fp = parent1.perm.map.data();
  const int32_t* fc = child.perm.map.data();
  uint8_t* mark = space.mark.data();
  for (const int32_t x : changed) {
    if (x < n1) mark[x] = 1;
  }
  const pair_index& sp = child.domain->pairs;
  for (const int32_t i : changed) {
    if (i >= n1) continue;
    for (int32_t l = sp.start[i]; l < sp.start[i + 1]; ++l) {
      const int32_t w = sp.other[l];
      if (mark[w] != 0 && w < i) continue;
      k.source_hits += target_pair(space, fc[i], fc[w]) - target_pair(space, fp[i], fp[w]);
    }
  }
  for (const int32_t x : changed) {
    if (x < n1) mark[x] = 0;
  }
}

}  // namespace

alignment& alignment_compute_from_parent(alignment& child, const alignment& parent1,
                                         std::span<const int32_t> changed, const carrier& c,
                                         compute_aux_space& space) {
  const int32_t n1 = child.domain->vertex_count;
  const int32_t n2 = child.range->vertex_count;
  if (c.path != scoring_path::incremental || parent1.computed == 0 ||
      !parent1.counts_valid || parent1.domain != child.domain || parent1.range != child.range ||
      !alignment_incremental_pays(child, parent1, changed)) {
    return alignment_compute(child, c, space);
  }

  const std::size_t words = bitset_words(n2);
  if (child.images.size() != words) kv_resize(child.images, words, "alignment");
  const uint64_t* old_bits = parent1.images.data();
  uint64_t* new_bits = child.images.data();
  std::copy(old_bits, old_bits + words, new_bits);
  const int32_t* fp = parent1.perm.map.data();
  const int32_t* fc = child.perm.map.data();
  // Only head positions (source vertices) carry images; tail positions change nothing counted.
  for (const int32_t x : changed) {
    if (x >= n1) continue;
    const int32_t t = fp[x];
    new_bits[t >> 6] &= ~(uint64_t{1} << (t & 63));
  }
  for (const int32_t x : changed) {
    if (x >= n1) continue;
    const int32_t t = fc[x];
    new_bits[t >> 6] |= uint64_t{1} << (t & 63);
  }

  edge_counts k = parent1.counts;
  add_target_changes(k, child, parent1, old_bits, new_bits, changed, space);
  add_source_changes(k, child, parent1, changed, space);
  child.counts = k;
  child.counts_valid = true;
  finish_scores(child, c, counts_from_parts(child, k));
  return child;
}

// ---- Merging two alignments ----

std::unique_ptr<merge_space> merge_space_malloc(const graph& domain, const graph& range) {
  std::unique_ptr<merge_space> s = kv_new<merge_space>("merge space");
  s->trial = alignment_calloc(domain, range);
  const std::size_t n1 = static_cast<std::size_t>(domain.vertex_count);
  const std::size_t n2 = static_cast<std::size_t>(range.vertex_count);
  kv_resize(s->part, n1, "merge space");
  kv_resize(s->members, n1, "merge space");
  kv_resize(s->start, n1 + 1, "merge space");
  kv_resize(s->order, n1, "merge space");
  kv_resize(s->inverse, n2, "merge space");
  kv_resize(s->changed, 2 * n1, "merge space");
  kv_resize(s->ball, n1, "merge space");
  kv_resize(s->sorted, 2 * n1, "merge space");
  return s;
}

namespace {

// Groups the source vertices that a and b map differently into parts connected through source
// pairs; returns the number of parts, listed in s.order largest first (ties by first vertex).
int32_t merge_parts(const alignment& a, const alignment& b, merge_space& s) {
  const int32_t n1 = a.domain->vertex_count;
  const pair_index& sp = a.domain->pairs;
  const int32_t* fa = a.perm.map.data();
  const int32_t* fb = b.perm.map.data();
  std::fill(s.part.begin(), s.part.end(), -1);
  int32_t parts = 0, filled = 0;
  for (int32_t root = 0; root < n1; ++root) {
    if (fa[root] == fb[root] || s.part[root] >= 0) continue;
    s.start[parts] = filled;
    s.part[root] = parts;
    s.members[filled++] = root;
    // members[start .. filled) doubles as the queue of the search.
    for (int32_t next = s.start[parts]; next < filled; ++next) {
      const int32_t u = s.members[next];
      for (int32_t l = sp.start[u]; l < sp.start[u + 1]; ++l) {
        const int32_t w = sp.other[l];
        if (fa[w] == fb[w] || s.part[w] >= 0) continue;
        s.part[w] = parts;
        s.members[filled++] = w;
      }
    }
    ++parts;
  }
  s.start[parts] = filled;
  for (int32_t k = 0; k < parts; ++k) s.order[k] = k;
  std::stable_sort(s.order.begin(), s.order.begin() + parts, [&](int32_t x, int32_t y) {
    return s.start[x + 1] - s.start[x] > s.start[y + 1] - s.start[y];
  });
  return parts;
}

}  // namespace

int32_t alignment_merge(alignment& a, const alignment& b, const carrier& c, merge_space& s,
                        compute_aux_space& space) {
  if (a.computed == 0) alignment_compute(a, c, space);
  alignment& trial = *s.trial;
  const int32_t n2 = a.range->vertex_count;
  const pair_index& sp = a.domain->pairs;
  const int32_t* fb = b.perm.map.data();
  // trial keeps a's permutation between the calls of take, and s.inverse its inverse.
  trial = a;  // same sizes: copies without allocating
  int32_t* f = trial.perm.map.data();
  for (int32_t x = 0; x < n2; ++x) s.inverse[f[x]] = x;
  auto exchange = [&](int32_t p, int32_t q) {
    std::swap(f[p], f[q]);
    s.inverse[f[p]] = p;
    s.inverse[f[q]] = q;
  };
  // a takes b's images of the listed vertices if that raises its score.
  auto take = [&](const int32_t* vertices, int32_t count) {
    int32_t swaps = 0;  // s.changed holds the exchanges made, in order
    for (int32_t m = 0; m < count; ++m) {
      const int32_t u = vertices[m];
      const int32_t holder = s.inverse[fb[u]];
      if (holder == u) continue;
      exchange(u, holder);
      s.changed[swaps++] = u;
      s.changed[swaps++] = holder;
    }
    std::copy(s.changed.begin(), s.changed.begin() + swaps, s.sorted.begin());
    std::sort(s.sorted.begin(), s.sorted.begin() + swaps);
    const int32_t changed = static_cast<int32_t>(
        std::unique(s.sorted.begin(), s.sorted.begin() + swaps) - s.sorted.begin());
    trial.computed = 0;
    alignment_compute_from_parent(
        trial, a, std::span<const int32_t>(s.sorted.data(), static_cast<std::size_t>(changed)), c,
        space);
    if (trial.score > a.score) {
      a = trial;
      return true;
    }
    for (int32_t k = swaps - 2; k >= 0; k -= 2) exchange(s.changed[k], s.changed[k + 1]);
    return false;
  };
  int32_t taken = 0;
  for (int pass = 0; pass < kMergePasses; ++pass) {
    const int32_t parts = merge_parts(a, b, s);
    int32_t taken_now = 0;
    for (int32_t at = 0; at < parts; ++at) {
      // Every part taken leaves a better alignment, so a merge cut short by a stop is still one.
      if (s.stop != nullptr && stop_token_due(*s.stop)) return taken + taken_now;
      const int32_t k = s.order[at];
      const int32_t* members = s.members.data() + s.start[k];
      const int32_t size = s.start[k + 1] - s.start[k];
      if (take(members, size)) {
        ++taken_now;
        continue;
      }
      // A part that does not pay as a whole may still hold places where b is right: each member
      // that a and b still map differently, with its neighbours of the part that do, in turn.
      if (size <= 2) continue;
      for (int32_t m = 0; m < size; ++m) {
        const int32_t u = members[m];
        if (a.perm.map[u] == fb[u]) continue;
        if (s.stop != nullptr && stop_token_due(*s.stop)) return taken + taken_now;
        int32_t ball = 0;
        s.ball[ball++] = u;
        for (int32_t l = sp.start[u]; l < sp.start[u + 1]; ++l) {
          const int32_t w = sp.other[l];
          if (w != u && s.part[w] == k && a.perm.map[w] != fb[w]) s.ball[ball++] = w;
        }
        taken_now += take(s.ball.data(), ball) ? 1 : 0;
      }
    }
    taken += taken_now;
    if (taken_now == 0) break;
  }
  return taken;
}

}  // namespace kovra
