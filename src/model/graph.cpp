// The network model (vertices in number and name order, edges in decreasing order, the distinct
// pair index) and the builder the readers (io/network_files) feed.
// Readers only collect vertices and edges; graph_finish establishes every order and index once.
#include "model/graph.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/memory.hpp"

namespace kovra {

namespace {

constexpr std::size_t kInitialRoom = 1024;
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
// Building by vertex checks its memory each time this many vertices more are held.
constexpr std::size_t kMaxHeaderReserve = std::size_t{1} << 16;

[[noreturn]] void fatal_alloc(const char* what) {
  kv_fail("Error allocating %s. Not enough memory?", what);
}

// Doubles the room when it is used up (1024, 2048, 4096, ...), so that the following push_back
// cannot allocate.
template <class T>
void make_room_for_one(std::vector<T>& v, const char* what) {
  if (v.size() < v.capacity()) return;
  kv_reserve(v, std::max(kInitialRoom, 2 * v.capacity()), what);
}

template <class T>
void shrink_checked(std::vector<T>& v, const char* what) {
  kv_allocate(what, [&] { v.shrink_to_fit(); });
}

const char* const kVertexSet = "vertex set by name/number";
const char* const kEdgeSet = "edge set";

}  // namespace

int edge_cmp(const edge& a, const edge& b) {
  if (a.u != b.u) return a.u > b.u ? 1 : -1;
  if (a.v != b.v) return a.v > b.v ? 1 : -1;
  return 0;
}

graph graph_malloc() {
  return graph{};
}

namespace {

// Stable, decreasing name order.
void graph_sort_vertices(graph& g) {
  auto& order = g.vertices_by_name;
  auto greater = [&g](int32_t a, int32_t b) {
    return g.vertices_by_number[a].name > g.vertices_by_number[b].name;
  };
  // GW reading sorts once after the vertex lines and graph_finish asks again; skip the re-sort.
  if (std::is_sorted(order.begin(), order.end(), greater)) return;
  // Sorting records that carry the first 16 bytes of the name as two big-endian numbers decides
  // most comparisons without touching the names; the previous position breaks ties, which makes
  // the order the stable one.
  struct keyed {
    uint64_t head[2];
    int32_t number, position;  // small records: the sort moves them often
  };
  std::vector<keyed> keys;
  kv_resize(keys, order.size(), kVertexSet);
  for (std::size_t i = 0; i < order.size(); ++i) {
    keyed& k = keys[i];
    const std::string& name = g.vertices_by_number[order[i]].name;
    k.number = order[i];
    k.position = static_cast<int32_t>(i);
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(16, name.size()));
    for (int w = 0; w < 2; ++w) {
      k.head[w] = 0;
      for (int j = 0; j < 8; ++j) k.head[w] = k.head[w] << 8 | bytes[8 * w + j];
    }
  }
  std::sort(keys.begin(), keys.end(), [&g](const keyed& a, const keyed& b) {
    if (a.head[0] != b.head[0]) return a.head[0] > b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] > b.head[1];
    int c = g.vertices_by_number[a.number].name.compare(g.vertices_by_number[b.number].name);
    return c != 0 ? c > 0 : a.position < b.position;
  });
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = keys[i].number;
}

// Stable LSD radix sort of v by key(x) < 2^bits. Digits of at most 11 bits keep every pass's
// counters and write positions in the cache, which one pass over a wide key would not.
template <class T, class Key>
void radix_sort(std::vector<T>& v, int bits, Key key, const char* what) {
  const int passes = std::max(1, (bits + 10) / 11);
  const int digit = (bits + passes - 1) / passes;
  const std::size_t buckets = std::size_t{1} << digit;
  const uint64_t mask = buckets - 1;
  std::vector<uint32_t> count;
  kv_assign(count, buckets * static_cast<std::size_t>(passes), uint32_t{0}, what);
  for (const T& x : v) {
    const uint64_t k = key(x);
    for (int p = 0; p < passes; ++p) ++count[p * buckets + ((k >> (p * digit)) & mask)];
  }
  std::vector<T> other;
  kv_resize(other, v.size(), what);
  for (int p = 0; p < passes; ++p) {
    uint32_t* at = count.data() + p * buckets;
    uint32_t sum = 0;
    for (std::size_t d = 0; d < buckets; ++d) sum += std::exchange(at[d], sum);
    for (const T& x : v) other[at[(key(x) >> (p * digit)) & mask]++] = x;
    v.swap(other);
  }
}

// Sorts e into decreasing (u, v) order. Equal records are indistinguishable, so any correct
// method is as good as a stable one: dense numbers, as vertex numbers are, get a radix sort,
// anything else the general sort.
void sort_edges_decreasing(std::vector<edge>& e) {
  const std::size_t m = e.size();
  if (m < 2) return;
  // Reading that merged its repeats leaves them in order already.
  if (std::is_sorted(e.begin(), e.end(),
                     [](const edge& a, const edge& b) { return edge_cmp(a, b) > 0; })) {
    return;
  }
  int32_t lo = std::numeric_limits<int32_t>::max();
  int32_t hi = std::numeric_limits<int32_t>::min();
  for (const edge& x : e) {
    lo = std::min({lo, x.u, x.v});
    hi = std::max({hi, x.u, x.v});
  }
  if (lo < 0 || static_cast<std::size_t>(hi) > 4 * m + kInitialRoom) {
    std::stable_sort(e.begin(), e.end(),
                     [](const edge& a, const edge& b) { return edge_cmp(a, b) > 0; });
    return;
  }
  // Increasing (hi - u, hi - v) is decreasing (u, v).
  const int width = std::bit_width(static_cast<uint32_t>(hi));
  radix_sort(
      e, 2 * width,
      [hi, width](const edge& x) {
        return static_cast<uint64_t>(hi - x.u) << width | static_cast<uint64_t>(hi - x.v);
      },
      "sort buckets");
}

}  // namespace

int32_t graph_find_vertex_number(const graph& g, std::string_view name) {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(g.vertices_by_name.size()) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const vertex& x = g.vertices_by_number[g.vertices_by_name[mid]];
    int c = std::string_view(x.name).compare(name);
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid - 1;
    } else {
      return x.number;
    }
  }
  return -1;
}

const std::string& graph_find_vertex_name(const graph& g, int32_t number) {
  return g.vertices_by_number[number].name;
}

int32_t graph_add_vertex(graph& g, std::string_view name) {
  if (g.vertices_by_number.size() >= static_cast<std::size_t>(kMaxCount)) fatal_alloc(kVertexSet);
  make_room_for_one(g.vertices_by_number, kVertexSet);
  make_room_for_one(g.vertices_by_name, kVertexSet);
  const int32_t number = static_cast<int32_t>(g.vertices_by_number.size());
  vertex x;
  kv_allocate("vertex name", [&] { x.name.assign(name); });
  x.number = number;
  g.vertices_by_number.push_back(std::move(x));
  g.vertices_by_name.push_back(number);
  g.vertex_count = number + 1;
  return number;
}

void graph_add_edge(graph& g, int32_t a, int32_t b) {
  if (a == b) return;
  if (g.edges.size() >= static_cast<std::size_t>(kMaxCount)) fatal_alloc(kEdgeSet);
  make_room_for_one(g.edges, kEdgeSet);
  g.edges.push_back(edge{std::min(a, b), std::max(a, b)});
  g.edge_count = static_cast<int32_t>(g.edges.size());
}

namespace {

void check_endpoints(const graph& g) {
  const int32_t n = static_cast<int32_t>(g.vertices_by_number.size());
  for (const edge& e : g.edges) {
    if (e.u < 0 || e.u >= n || e.v < 0 || e.v >= n) {
      kv_fail("Edge (%d, %d) names no vertex of a network of %d vert%s.", e.u, e.v, n,
              n == 1 ? "ex" : "ices");
    }
  }
}

// Sorts the edges into decreasing order and merges each repeated unordered pair into its first
// listed edge; returns how many distinct pairs were listed more than once.
int32_t sort_and_merge_edges(std::vector<edge>& e) {
  const bool any_reversed =
      std::any_of(e.begin(), e.end(), [](const edge& x) { return x.u > x.v; });
  if (!any_reversed) {
    // Equal pairs are equal records: after the sort they are neighbours.
    sort_edges_decreasing(e);
    int32_t repeated = 0;
    std::size_t w = 0;
    for (std::size_t i = 0; i < e.size();) {
      std::size_t j = i + 1;
      while (j < e.size() && e[j].u == e[i].u && e[j].v == e[i].v) ++j;
      repeated += j - i > 1;
      e[w++] = e[i];
      i = j;
    }
    e.resize(w);
    return repeated;
  }
  // Some pairs stand in both orientations (GW files keep the file's order): the first listed
  // edge of each unordered pair, found by a stable sort of (lo, hi, position), keeps its own.
  struct keyed {
    int32_t lo, hi;
    uint32_t position;
  };
  std::vector<keyed> keys;
  kv_resize(keys, e.size(), kEdgeSet);
  int32_t top = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    keys[i] = {std::min(e[i].u, e[i].v), std::max(e[i].u, e[i].v), static_cast<uint32_t>(i)};
    top = std::max(top, keys[i].hi);
  }
  const int width = std::bit_width(static_cast<uint32_t>(top));
  radix_sort(
      keys, 2 * width,
      [width](const keyed& x) {
        return static_cast<uint64_t>(x.lo) << width | static_cast<uint64_t>(x.hi);
      },
      "sort buckets");
  std::vector<uint8_t> keep;
  kv_assign(keep, e.size(), uint8_t{0}, kEdgeSet);
  int32_t repeated = 0;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].lo == keys[i].lo && keys[j].hi == keys[i].hi) ++j;
    repeated += j - i > 1;
    keep[keys[i].position] = 1;
    i = j;
  }
  keys = {};
  std::size_t w = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (keep[i] != 0) e[w++] = e[i];
  }
  e.resize(w);
  sort_edges_decreasing(e);
  return repeated;
}

// The edges as unordered pairs (lo, hi) in decreasing order: the edges themselves when every one
// is (smaller, larger), as networks from edge-list and SIF files hold them, else a sorted copy
// in `canonical`.
const std::vector<edge>& sorted_pairs(const graph& g, std::vector<edge>& canonical) {
  if (!std::any_of(g.edges.begin(), g.edges.end(), [](const edge& e) { return e.u > e.v; }))
    return g.edges;
  kv_resize(canonical, g.edges.size(), "pair index");
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    canonical[i] = {std::min(g.edges[i].u, g.edges[i].v), std::max(g.edges[i].u, g.edges[i].v)};
  }
  sort_edges_decreasing(canonical);
  return canonical;
}

// The flat list of p: the pairs (each distinct, as graph_finish leaves them) stably sorted by hi
// alone, by two counting passes over the low and the high bits of hi (small digits keep the
// writes in the cache); the pairs are visited backwards, in increasing (lo, hi) order. Sets
// p.distinct and returns the number of self-loops.
std::size_t build_flat_pairs(pair_index& p, const std::vector<edge>& pairs, int32_t n) {
  const int bits = std::bit_width(static_cast<uint32_t>(n));
  const int low_bits = bits / 2;
  const uint32_t low_mask = (uint32_t{1} << low_bits) - 1;
  std::vector<int32_t> low_count, high_count;
  kv_assign(low_count, std::size_t{1} << low_bits, 0, "pair index");
  kv_assign(high_count, std::size_t{1} << (bits - low_bits), 0, "pair index");
  const int32_t distinct = static_cast<int32_t>(pairs.size());
  std::size_t self_loops = 0;
  for (const edge& x : pairs) {
    if (x.u == x.v) ++self_loops;
    ++low_count[static_cast<uint32_t>(x.v) & low_mask];
    ++high_count[static_cast<uint32_t>(x.v) >> low_bits];
  }
  auto to_starts = [](std::vector<int32_t>& count) {
    int32_t sum = 0;
    for (int32_t& c : count) sum += std::exchange(c, sum);
  };
  to_starts(low_count);
  to_starts(high_count);
  std::vector<edge> by_low;
  kv_resize(by_low, pairs.size(), "pair index");
  for (std::size_t i = pairs.size(); i-- > 0;) {
    by_low[low_count[static_cast<uint32_t>(pairs[i].v) & low_mask]++] = pairs[i];
  }
  kv_resize(p.pair_lo, pairs.size(), "pair index");
  kv_resize(p.pair_hi, pairs.size(), "pair index");
  for (const edge& x : by_low) {
    const int32_t at = high_count[static_cast<uint32_t>(x.v) >> low_bits]++;
    p.pair_lo[at] = x.u;
    p.pair_hi[at] = x.v;
  }
  p.distinct = distinct;
  return self_loops;
}

// The rows of p from its flat list. Row t lists first its partners lo <= t (the pairs with
// hi == t, ascending lo, a self-loop last), then its partners hi > t (the pairs with lo == t,
// ascending hi): runs of the flat list and of the sorted edges, so every row comes out ascending
// from two sequential walks.
void build_rows(pair_index& p, const std::vector<edge>& pairs, int32_t n, std::size_t self_loops) {
  std::vector<int32_t> start, other;
  kv_resize(start, static_cast<std::size_t>(n) + 1, "pair index");
  kv_resize(other, 2 * static_cast<std::size_t>(p.distinct) - self_loops, "pair index");
  std::size_t k = 0, flat = 0;
  std::size_t at_edge = pairs.size();
  for (int32_t t = 0; t < n; ++t) {
    start[t] = static_cast<int32_t>(k);
    for (; flat < p.pair_hi.size() && p.pair_hi[flat] == t; ++flat, ++k) other[k] = p.pair_lo[flat];
    // The pairs with lo == t, from the end of the decreasing edge list.
    while (at_edge > 0 && pairs[at_edge - 1].u == t) {
      const edge& x = pairs[--at_edge];
      if (x.v != t) other[k++] = x.v;  // the self-loop is listed already
    }
  }
  start[n] = static_cast<int32_t>(k);
  p.start = std::move(start);
  p.other = std::move(other);
}

// Builds the distinct-pair index from the sorted edges. Every endpoint must be a vertex number.
void build_pairs(graph& g) {
  g.pairs = pair_index{};
  std::vector<edge> canonical;
  const std::vector<edge>& pairs = sorted_pairs(g, canonical);
  const std::size_t self_loops = build_flat_pairs(g.pairs, pairs, g.vertex_count);
  build_rows(g.pairs, pairs, g.vertex_count, self_loops);
}

}  // namespace

void graph_finish(graph& g) {
  const std::size_t n = g.vertices_by_number.size();
  if (g.vertices_by_name.size() != n) {
    kv_resize(g.vertices_by_name, n, kVertexSet);
    for (std::size_t i = 0; i < n; ++i) g.vertices_by_name[i] = static_cast<int32_t>(i);
  }
  shrink_checked(g.vertices_by_number, kVertexSet);
  shrink_checked(g.vertices_by_name, kVertexSet);
  g.vertex_count = static_cast<int32_t>(n);
  graph_sort_vertices(g);
  check_endpoints(g);
  g.repeated_edges += sort_and_merge_edges(g.edges);
  g.edge_count = static_cast<int32_t>(g.edges.size());
  // After the sort, which often leaves the edges in an array of their exact size already.
  shrink_checked(g.edges, kEdgeSet);
  build_pairs(g);
}

namespace {

// Reading merges repeated pairs once the edge array is this long and full, before it grows, so
// that beyond it reading holds at most twice the distinct edges whatever a file repeats; shorter
// arrays are merged once, by graph_finish.
constexpr std::size_t kMergeFrom = std::size_t{1} << 20;
// Bit 31 of v, which no vertex number has, marks an edge whose pair was met more than once and
// is counted already.
constexpr uint32_t kCounted = uint32_t{1} << 31;

// The repeats merged while a file is read.
struct edge_merge {
  int32_t repeated = 0;               // distinct pairs met more than once
  std::size_t sorted = 0;             // edges[0, sorted) are merged, in decreasing pair order
  bool merged = false;                // merge_repeats ran: marks must be cleared at the end
  std::size_t merge_at = kMergeFrom;  // the capacity from which a full array is merged
};

int32_t v_of(const edge& x) {
  return static_cast<int32_t>(static_cast<uint32_t>(x.v) & ~kCounted);
}

// Merges the edges listed since the last merge into the merged ones, each repeated unordered pair
// into its first listed edge, counting a pair the first time it is seen repeated. Only the new
// edges are sorted (stably, by decreasing pair); the two runs are then merged from the back.
// Endpoints lie in 0..n-1.
void merge_repeats(std::vector<edge>& e, int32_t n, edge_merge& m) {
  const uint32_t top = static_cast<uint32_t>(std::max(n, 1) - 1);
  const int width = std::max(1, static_cast<int>(std::bit_width(top)));
  auto key = [top, width](const edge& x) {  // increasing key: decreasing (lo, hi)
    const uint32_t u = static_cast<uint32_t>(x.u), v = static_cast<uint32_t>(v_of(x));
    return static_cast<uint64_t>(top - std::min(u, v)) << width | (top - std::max(u, v));
  };
  std::vector<edge> fresh;
  kv_allocate(kEdgeSet,
              [&] { fresh.assign(e.begin() + static_cast<std::ptrdiff_t>(m.sorted), e.end()); });
  radix_sort(fresh, 2 * width, key, "sort buckets");
  // Among equal pairs the merged edge, listed first, stays in front.
  std::size_t i = m.sorted, j = fresh.size(), w = m.sorted + fresh.size();
  while (j > 0) {
    if (i > 0 && key(e[i - 1]) > key(fresh[j - 1])) {
      e[--w] = e[--i];
    } else {
      e[--w] = fresh[--j];
    }
  }
  fresh = {};
  std::size_t kept = 0;
  for (std::size_t k = 0; k < e.size();) {
    const uint64_t pair = key(e[k]);
    std::size_t end = k;
    bool counted = false;
    for (; end < e.size() && key(e[end]) == pair; ++end) {
      counted = counted || (static_cast<uint32_t>(e[end].v) & kCounted) != 0;
    }
    edge first = e[k];
    if (end - k > 1 && !counted) ++m.repeated;
    if (end - k > 1 || counted) {
      first.v = static_cast<int32_t>(static_cast<uint32_t>(first.v) | kCounted);
    }
    e[kept++] = first;
    k = end;
  }
  e.resize(kept);
  m.sorted = kept;
  m.merged = true;
}

// Ends the merging of a read: the last repeats merged and the marks cleared, so that
// graph_finish finds a simple edge list, already in edge order for edges read as (smaller,
// larger); the count goes to the graph.
void finish_merging(graph& g, edge_merge& m) {
  if (m.merged) {
    merge_repeats(g.edges, static_cast<int32_t>(g.vertices_by_number.size()), m);
    for (edge& x : g.edges) x.v = v_of(x);
  }
  g.repeated_edges = m.repeated;
}

// The bytes a graph being read holds and will need to be finished (sorting and the pair index
// take about 40 bytes per edge), plus `growing` about to be allocated; throws when that
// exceeds the limit.
void check_reading_memory(const graph& g, std::size_t growing, const std::string& path,
                          double limit, const std::string& limit_name) {
  if (limit <= 0.0) return;
  std::size_t name_bytes = 0;  // long names live on the heap, beyond the vertex records
  for (const vertex& x : g.vertices_by_number) {
    if (x.name.capacity() > 15) name_bytes += x.name.capacity() + 1;
  }
  const double held = static_cast<double>(
      g.edges.capacity() * sizeof(edge) + g.vertices_by_number.capacity() * sizeof(vertex) +
      g.vertices_by_name.capacity() * sizeof(int32_t) + name_bytes + growing);
  const double need = held + 40.0 * static_cast<double>(g.edges.size());
  if (need <= limit) return;
  kv_fail(
      "Network file %s holds more than memory can take: its %zu edges and %zu vertices so far "
      "need about %.2f GB, more than the %.2f GB available (%s)",
      path.c_str(), g.edges.size(), g.vertices_by_number.size(), need / 1e9, limit / 1e9,
      limit_name.c_str());
}

// Makes room for `more` edges. A full array of kMergeFrom edges or more is merged first; when
// that frees less than a quarter, the file repeats little and the next merge waits for an array
// four times as long, so that reading a file without repeats sorts little more than once. Either
// way the array holds at most four times the distinct edges. It doubles only when a merge
// leaves it more than half full, after a check of the memory it takes.
void make_room_for_edges(graph& g, std::size_t more, edge_merge& m, const std::string& path,
                         double limit, const std::string& limit_name) {
  if (g.edges.size() + more <= g.edges.capacity()) return;
  if (g.edges.capacity() >= m.merge_at) {
    const std::size_t before = g.edges.size();
    merge_repeats(g.edges, static_cast<int32_t>(g.vertices_by_number.size()), m);
    m.merge_at = 4 * g.edges.size() > 3 * before ? 4 * g.edges.capacity() : g.edges.capacity();
    if (2 * (g.edges.size() + more) <= g.edges.capacity()) return;
  }
  const std::size_t room = std::max({kInitialRoom, 2 * g.edges.capacity(), g.edges.size() + more});
  check_reading_memory(g, (room - g.edges.capacity()) * sizeof(edge), path, limit, limit_name);
  kv_reserve(g.edges, room, kEdgeSet);
}

// Names are compared by a key first: their first 16 bytes as two little-endian numbers and
// their length. Names of up to 16 bytes are equal exactly when their keys are; longer ones also
// need a comparison of the bytes.
constexpr uint32_t kInlineName = 16;

inline uint64_t load_le64(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

inline uint64_t load_le32(const char* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap32(x);
  return x;
}

// The first n <= 8 bytes at p as a little-endian number (higher bytes zero), reading only those
// bytes: two overlapping loads instead of a variable-length copy.
inline uint64_t load_le_up_to_8(const char* p, std::size_t n) {
  if (n >= 8) return load_le64(p);
  if (n >= 4) return load_le32(p) | load_le32(p + n - 4) << (8 * (n - 4));
  if (n == 0) return 0;
  auto byte = [p](std::size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

inline graph_name_slot name_key(std::string_view s) {
  graph_name_slot k;
  // Lengths beyond 32 bits saturate; they are long names, compared in full anyway.
  k.size = static_cast<uint32_t>(std::min<std::size_t>(s.size(), UINT32_MAX));
  k.head[0] = load_le_up_to_8(s.data(), std::min<std::size_t>(s.size(), 8));
  if (s.size() > 8)
    k.head[1] = load_le_up_to_8(s.data() + 8, std::min<std::size_t>(s.size() - 8, 8));
  return k;
}

// The name a key of a short name stands for, written into bytes.
std::string_view key_bytes(const graph_name_slot& key, char (&bytes)[kInlineName]) {
  for (uint32_t i = 0; i < key.size; ++i) {
    bytes[i] = static_cast<char>(key.head[i / 8] >> (8 * (i % 8)));
  }
  return std::string_view(bytes, key.size);
}

inline bool same_key(const graph_name_slot& a, const graph_name_slot& b) {
  return a.head[0] == b.head[0] && a.head[1] == b.head[1] && a.size == b.size;
}

// A fast hash of a name from its key; `name` is read only past its first 16 bytes.
inline uint32_t name_hash(const graph_name_slot& key, std::string_view name) {
  uint64_t h = (key.head[0] ^ 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 31) ^ key.head[1] ^ (uint64_t{key.size} << 40)) * 0x94d049bb133111ebULL;
  for (std::size_t i = kInlineName; i < name.size(); i += 8) {
    h = (h ^ (h >> 31) ^
         load_le_up_to_8(name.data() + i, std::min<std::size_t>(name.size() - i, 8))) *
        0xbf58476d1ce4e5b9ULL;
  }
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

// Name -> number of the first vertex met with that name, while a file is read. Open addressing
// over keyed slots; long names stay in the vertices, so lookups allocate nothing.
struct name_index {
  std::vector<graph_name_slot> slot;
  std::size_t used = 0;

  std::size_t mask() const { return slot.size() - 1; }

  void grow(const graph& g) {
    std::vector<graph_name_slot> old;
    old.swap(slot);
    kv_assign(slot, old.empty() ? std::size_t{4096} : 2 * old.size(), graph_name_slot{},
              "name index");
    for (const graph_name_slot& e : old) {
      if (e.number < 0) continue;
      std::string_view tail;
      if (e.size > kInlineName) tail = g.vertices_by_number[e.number].name;
      std::size_t at = name_hash(e, tail) & mask();
      while (slot[at].number >= 0) at = (at + 1) & mask();
      slot[at] = e;
    }
  }

  // A slot may straddle two cache lines; both are requested.
  void prefetch(uint32_t h) const {
    if (slot.empty()) return;
    const graph_name_slot* at = &slot[h & mask()];
    __builtin_prefetch(at);
    __builtin_prefetch(&at->number);
  }

  // Brings the records of the vertices whose long names may match key (hash h) into the cache.
  void prefetch_vertices(const graph& g, const graph_name_slot& key, uint32_t h) const {
    if (slot.empty() || key.size <= kInlineName) return;
    for (std::size_t at = h & mask(); slot[at].number >= 0; at = (at + 1) & mask()) {
      if (same_key(slot[at], key)) __builtin_prefetch(&g.vertices_by_number[slot[at].number]);
    }
  }

  // The number of the vertex with this key and hash h, added to g when it is new. `name` is
  // read only for names longer than the key holds.
  int32_t find_or_add(graph& g, std::string_view name, const graph_name_slot& key, uint32_t h) {
    if (2 * (used + 1) > slot.size()) grow(g);
    std::size_t at = h & mask();
    for (; slot[at].number >= 0; at = (at + 1) & mask()) {
      if (same_key(slot[at], key) &&
          (key.size <= kInlineName || g.vertices_by_number[slot[at].number].name == name)) {
        return slot[at].number;
      }
    }
    char bytes[kInlineName];
    const int32_t number =
        graph_add_vertex(g, key.size > kInlineName ? name : key_bytes(key, bytes));
    slot[at] = key;
    slot[at].number = number;
    ++used;
    return number;
  }
};

}  // namespace

graph_name_table graph_name_table_build(const graph& g) {
  graph_name_table t;
  std::size_t slots = 16;
  while (slots < 2 * static_cast<std::size_t>(g.vertex_count)) slots *= 2;
  kv_assign(t.slot, slots, graph_name_slot{}, "name index");
  for (const vertex& v : g.vertices_by_number) {
    if (graph_name_table_find(t, g, v.name) >= 0) continue;  // a name two GW vertices share
    graph_name_slot key = name_key(v.name);
    std::size_t at = name_hash(key, v.name) & (slots - 1);
    while (t.slot[at].number >= 0) at = (at + 1) & (slots - 1);
    key.number = graph_find_vertex_number(g, v.name);
    t.slot[at] = key;
  }
  return t;
}

int32_t graph_name_table_find(const graph_name_table& t, const graph& g, std::string_view name) {
  if (t.slot.empty()) return -1;
  const std::size_t mask = t.slot.size() - 1;
  const graph_name_slot key = name_key(name);
  for (std::size_t at = name_hash(key, name) & mask; t.slot[at].number >= 0; at = (at + 1) & mask) {
    const graph_name_slot& e = t.slot[at];
    if (same_key(e, key) &&
        (key.size <= kInlineName || g.vertices_by_number[e.number].name == name)) {
      return e.number;
    }
  }
  return -1;
}

// Edges by endpoint names, resolved in batches: the names are kept (short ones as their keys,
// long ones copied out of the line buffer) so that the index slots of a whole batch can be
// fetched from memory while later lines are parsed.
// Resolution runs in input order, so numbering by first occurrence is unchanged.
struct edge_batch {
  struct pending {
    graph_name_slot a_key, b_key;
    uint32_t a_at, b_at;  // long names in `names`
    uint32_t a_hash, b_hash;
  };
  static constexpr std::size_t kSize = 256;
  name_index index;
  std::vector<char> names;
  std::vector<pending> edges;

  edge_batch() {
    kv_reserve(names, 1 << 14, "line buffer");
    kv_reserve(edges, kSize, "line buffer");
  }

  uint32_t keep(std::string_view name) {
    const std::size_t at = names.size();
    if (at + name.size() > std::numeric_limits<uint32_t>::max()) fatal_alloc("line buffer");
    if (names.capacity() < at + name.size()) {
      kv_reserve(names, std::max(2 * names.capacity(), at + name.size()), "line buffer");
    }
    names.insert(names.end(), name.begin(), name.end());
    return static_cast<uint32_t>(at);
  }

  std::string_view long_name(const graph_name_slot& key, uint32_t at) const {
    if (key.size <= kInlineName) return {};
    return std::string_view(names.data() + at, key.size);
  }

  void add(graph_builder& builder, std::string_view a, std::string_view b) {
    pending p;
    p.a_key = name_key(a);
    p.b_key = name_key(b);
    p.a_hash = name_hash(p.a_key, a);
    p.b_hash = name_hash(p.b_key, b);
    index.prefetch(p.a_hash);
    index.prefetch(p.b_hash);
    p.a_at = a.size() > kInlineName ? keep(a) : 0;
    p.b_at = b.size() > kInlineName ? keep(b) : 0;
    edges.push_back(p);
    if (edges.size() == kSize) flush(builder);
  }

  edge_merge merge;

  void flush(graph_builder& b) {
    graph& g = b.g;
    make_room_for_edges(g, edges.size(), merge, b.path, b.memory_limit, b.memory_limit_name);
    // Long names need their vertex records: a first pass requests them, so that the second
    // compares names against records that are by then in the cache.
    for (const pending& p : edges) {
      index.prefetch_vertices(g, p.a_key, p.a_hash);
      index.prefetch_vertices(g, p.b_key, p.b_hash);
    }
    for (const pending& p : edges) {
      int32_t a = index.find_or_add(g, long_name(p.a_key, p.a_at), p.a_key, p.a_hash);
      int32_t b = index.find_or_add(g, long_name(p.b_key, p.b_at), p.b_key, p.b_hash);
      graph_add_edge(g, a, b);
    }
    edges.clear();
    names.clear();
  }
};

graph_builder::graph_builder(graph& target, const std::string& file) : g(target), path(file) {
  kv_reserve(g.vertices_by_number, kInitialRoom, kVertexSet);
  kv_reserve(g.vertices_by_name, kInitialRoom, kVertexSet);
  kv_reserve(g.edges, kInitialRoom, kEdgeSet);
  kv_allocate("line buffer", [&] { batch = std::make_unique<edge_batch>(); });
  const memory_room room = memory_available();
  memory_limit = room.bytes;
  memory_limit_name = room.limit;
}

graph_builder::~graph_builder() = default;

void graph_builder_add(graph_builder& b, std::string_view source, std::string_view target) {
  b.batch->add(b, source, target);
}

void graph_builder_finish(graph_builder& b) {
  b.batch->flush(b);
  finish_merging(b.g, b.batch->merge);
  graph_finish(b.g);
}

int32_t graph_builder_vertex(graph_builder& b, std::string_view name) {
  if (!b.batch->edges.empty()) b.batch->flush(b);
  graph& g = b.g;
  const std::size_t n = g.vertices_by_number.size();
  if (n % kMaxHeaderReserve == 0 && n > 0)
    check_reading_memory(g, n * sizeof(vertex), b.path, b.memory_limit, b.memory_limit_name);
  const graph_name_slot key = name_key(name);
  return b.batch->index.find_or_add(g, name, key, name_hash(key, name));
}

void graph_builder_edge(graph_builder& b, int32_t u, int32_t v) {
  make_room_for_edges(b.g, 1, b.batch->merge, b.path, b.memory_limit, b.memory_limit_name);
  b.g.edges.push_back(edge{u, v});
}

std::unique_ptr<graph> graph_new() {
  std::unique_ptr<graph> g;
  try {
    g = std::make_unique<graph>(graph_malloc());
  } catch (const std::bad_alloc&) {
    fatal_alloc("graph");
  }
  return g;
}

}  // namespace kovra
