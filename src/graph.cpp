// The network model (vertices in number and name order, edges in decreasing order, the distinct
// pair index) and the readers of the GW, SIF and edge-list formats.
// Readers only collect vertices and edges; graph_finish establishes every order and index once.
#include "graph.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

constexpr std::size_t kInitialRoom = 1024;
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
// A count read from a file header reserves at most this many entries; more room is made only as
// lines are actually read, so a huge announced count cannot exhaust memory by itself.
constexpr std::size_t kMaxHeaderReserve = std::size_t{1} << 16;

[[noreturn]] void fatal_alloc(const char* what) {
  kv_error("Error allocating %s. Not enough memory?", what);
  kv_quit(1);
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

int vertex_cmp(const vertex& a, const vertex& b) {
  // char_traits<char>::compare orders bytes as unsigned values, and a prefix first.
  int c = a.name.compare(b.name);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int edge_cmp(const edge& a, const edge& b) {
  if (a.u != b.u) return a.u > b.u ? 1 : -1;
  if (a.v != b.v) return a.v > b.v ? 1 : -1;
  return 0;
}

graph graph_malloc() {
  return graph{};
}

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
    std::string_view name;
    int32_t number, position;
  };
  std::vector<keyed> keys;
  kv_resize(keys, order.size(), kVertexSet);
  for (std::size_t i = 0; i < order.size(); ++i) {
    keyed& k = keys[i];
    k.name = g.vertices_by_number[order[i]].name;
    k.number = order[i];
    k.position = static_cast<int32_t>(i);
    unsigned char bytes[16] = {};
    std::memcpy(bytes, k.name.data(), std::min<std::size_t>(16, k.name.size()));
    for (int w = 0; w < 2; ++w) {
      k.head[w] = 0;
      for (int j = 0; j < 8; ++j) k.head[w] = k.head[w] << 8 | bytes[8 * w + j];
    }
  }
  std::sort(keys.begin(), keys.end(), [](const keyed& a, const keyed& b) {
    if (a.head[0] != b.head[0]) return a.head[0] > b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] > b.head[1];
    int c = a.name.compare(b.name);
    return c != 0 ? c > 0 : a.position < b.position;
  });
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = keys[i].number;
}

namespace {

// One stable counting pass from `from` into `to` by key(x) in 0..range-1.
template <class Key>
void counting_pass(const std::vector<edge>& from, std::vector<edge>& to,
                   std::vector<int32_t>& count, Key key) {
  std::fill(count.begin(), count.end(), 0);
  for (const edge& x : from) ++count[key(x) + 1];
  for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
  for (const edge& x : from) to[count[key(x)]++] = x;
}

// Sorts e into decreasing (u, v) order. Equal records are indistinguishable, so any correct
// method is as good as a stable one: dense numbers, as vertex numbers are, get two linear
// counting passes (v, then u), anything else the general sort.
void sort_edges_decreasing(std::vector<edge>& e) {
  const std::size_t m = e.size();
  if (m < 2) return;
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
  std::vector<int32_t> count;
  kv_resize(count, static_cast<std::size_t>(hi) + 2, "sort buckets");
  std::vector<edge> other;
  kv_resize(other, m, "sort buckets");
  counting_pass(e, other, count, [hi](const edge& x) { return hi - x.v; });
  counting_pass(other, e, count, [hi](const edge& x) { return hi - x.u; });
}

}  // namespace

void graph_sort_edges(graph& g) {
  sort_edges_decreasing(g.edges);
}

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

// Builds the distinct-pair index from the sorted edges. Every endpoint must be a vertex number.
void build_pairs(graph& g) {
  const int32_t n = g.vertex_count;
  pair_index& p = g.pairs;
  p = pair_index{};
  for (const edge& e : g.edges) {
    if (e.u < 0 || e.u >= n || e.v < 0 || e.v >= n) {
      kv_error("Edge (%d, %d) names no vertex of a network of %d vertices.", e.u, e.v, n);
      kv_quit(1);
    }
  }
  // The edges as unordered pairs (lo, hi) in increasing order. Networks from edge-list and SIF
  // files already hold lo < hi, so their decreasing edge order only needs to be walked backwards.
  const std::vector<edge>* source = &g.edges;
  std::vector<edge> canonical;
  if (std::any_of(g.edges.begin(), g.edges.end(), [](const edge& e) { return e.u > e.v; })) {
    kv_resize(canonical, g.edges.size(), "pair index");
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
      canonical[i] = {std::min(g.edges[i].u, g.edges[i].v), std::max(g.edges[i].u, g.edges[i].v)};
    }
    sort_edges_decreasing(canonical);
    source = &canonical;
  }
  const std::vector<edge>& pairs = *source;
  // Row sizes over the distinct pairs (equal pairs are neighbours in the sorted list).
  std::vector<int32_t> start;
  kv_assign(start, static_cast<std::size_t>(n) + 1, 0, "pair index");
  int32_t distinct = 0;
  for (std::size_t i = pairs.size(); i-- > 0;) {
    const edge& e = pairs[i];
    if (i + 1 < pairs.size() && edge_cmp(e, pairs[i + 1]) == 0) continue;
    ++distinct;
    ++start[e.u + 1];
    if (e.u != e.v) ++start[e.v + 1];
  }
  for (int32_t t = 0; t < n; ++t) start[t + 1] += start[t];
  // Walking the pairs by increasing (lo, hi), row t receives first its partners lo < t (pairs
  // with hi == t, ascending lo), then itself for a self-loop, then its partners hi > t
  // (ascending hi): every row comes out ascending without a sort.
  std::vector<int32_t> other, multiplicity;
  kv_resize(other, static_cast<std::size_t>(start[n]), "pair index");
  kv_resize(multiplicity, other.size(), "pair index");
  {
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = pairs.size(); i-- > 0;) {
      const edge& e = pairs[i];
      std::size_t run = i;
      while (run > 0 && edge_cmp(pairs[run - 1], e) == 0) --run;
      const int32_t mult = static_cast<int32_t>(i - run + 1);
      i = run;
      int32_t at = fill[e.u]++;
      other[at] = e.v;
      multiplicity[at] = mult;
      if (e.u != e.v) {
        at = fill[e.v]++;
        other[at] = e.u;
        multiplicity[at] = mult;
      }
    }
  }
  canonical = {};
  // The flat list in increasing (hi, lo) order: row hi's partners lo <= hi, ascending.
  kv_resize(p.pair_lo, static_cast<std::size_t>(distinct), "pair index");
  kv_resize(p.pair_hi, static_cast<std::size_t>(distinct), "pair index");
  kv_resize(p.pair_mult, static_cast<std::size_t>(distinct), "pair index");
  int32_t k = 0;
  for (int32_t t = 0; t < n; ++t) {
    for (int32_t at = start[t]; at < start[t + 1] && other[at] <= t; ++at, ++k) {
      p.pair_lo[k] = other[at];
      p.pair_hi[k] = t;
      p.pair_mult[k] = multiplicity[at];
    }
  }
  p.distinct = distinct;
  p.start = std::move(start);
  p.other = std::move(other);
  p.multiplicity = std::move(multiplicity);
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
  shrink_checked(g.edges, kEdgeSet);
  g.vertex_count = static_cast<int32_t>(n);
  g.edge_count = static_cast<int32_t>(g.edges.size());
  graph_sort_vertices(g);
  graph_sort_edges(g);
  build_pairs(g);
}

std::string_view kv_format_name(std::string_view path) {
  if (path.ends_with(".gz")) path.remove_suffix(3);
  return path;
}

// ---------------------------------------------------------------------------------------------
// Readers

namespace {

[[noreturn]] void fail(const char* format, const std::string& path) {
  kv_error(format, path.c_str());
  kv_quit(1);
}
constexpr const char* kFormatError = "File format error in network file: %s";  // GW files
constexpr const char* kReadError = "Error reading network file: %s";           // edge list, SIF

// A fast hash of a name (names are short: mostly one or two 8-byte words).
uint32_t name_hash(std::string_view s) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
  auto mix = [&h](uint64_t k) {
    h = (h ^ k) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t k;
    std::memcpy(&k, s.data() + i, 8);
    mix(k);
  }
  if (i < s.size()) {
    uint64_t k = 0;
    std::memcpy(&k, s.data() + i, s.size() - i);
    mix(k);
  }
  h *= 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(h >> 32);
}

// Name -> number of the first vertex met with that name, while a file is read. Open addressing
// over vertex numbers; the names themselves stay in the vertices, so lookups allocate nothing.
struct name_index {
  struct entry {
    int32_t number = -1;  // -1: free
    uint32_t hash = 0;    // saves most name comparisons and all rehashing
  };
  std::vector<entry> slot;
  std::size_t used = 0;

  std::size_t mask() const { return slot.size() - 1; }

  void grow() {
    std::vector<entry> old;
    old.swap(slot);
    kv_assign(slot, old.empty() ? std::size_t{4096} : 2 * old.size(), entry{}, "name index");
    for (const entry& e : old) {
      if (e.number < 0) continue;
      std::size_t at = e.hash & mask();
      while (slot[at].number >= 0) at = (at + 1) & mask();
      slot[at] = e;
    }
  }

  void prefetch(uint32_t h) const {
    if (!slot.empty()) __builtin_prefetch(&slot[h & mask()]);
  }

  // Brings the records of the vertices that may be named by hash h into the cache.
  void prefetch_vertices(const graph& g, uint32_t h) const {
    if (slot.empty()) return;
    for (std::size_t at = h & mask(); slot[at].number >= 0; at = (at + 1) & mask()) {
      if (slot[at].hash == h) __builtin_prefetch(&g.vertices_by_number[slot[at].number]);
    }
  }

  // The number of the vertex named `name` (hash h), added to g when it is new.
  int32_t find_or_add(graph& g, std::string_view name, uint32_t h) {
    if (2 * (used + 1) > slot.size()) grow();
    std::size_t at = h & mask();
    for (; slot[at].number >= 0; at = (at + 1) & mask()) {
      if (slot[at].hash == h && g.vertices_by_number[slot[at].number].name == name) {
        return slot[at].number;
      }
    }
    const int32_t number = graph_add_vertex(g, name);
    slot[at] = entry{number, h};
    ++used;
    return number;
  }
};

}  // namespace

graph_name_table graph_name_table_build(const graph& g) {
  graph_name_table t;
  std::size_t slots = 16;
  while (slots < 2 * static_cast<std::size_t>(g.vertex_count)) slots *= 2;
  kv_assign(t.number, slots, int32_t{-1}, "name index");
  kv_assign(t.hash, slots, uint32_t{0}, "name index");
  for (const vertex& v : g.vertices_by_number) {
    if (graph_name_table_find(t, g, v.name) >= 0) continue;  // a name two GW vertices share
    const uint32_t h = name_hash(v.name);
    std::size_t at = h & (slots - 1);
    while (t.number[at] >= 0) at = (at + 1) & (slots - 1);
    t.number[at] = graph_find_vertex_number(g, v.name);
    t.hash[at] = h;
  }
  return t;
}

int32_t graph_name_table_find(const graph_name_table& t, const graph& g, std::string_view name) {
  if (t.number.empty()) return -1;
  const std::size_t mask = t.number.size() - 1;
  const uint32_t h = name_hash(name);
  for (std::size_t at = h & mask; t.number[at] >= 0; at = (at + 1) & mask) {
    if (t.hash[at] == h && g.vertices_by_number[t.number[at]].name == name) return t.number[at];
  }
  return -1;
}

namespace {

// Edges by endpoint names, resolved in batches: the names are copied out of the line buffer so
// that the index slots of a whole batch can be fetched from memory while later lines are parsed.
// Resolution runs in input order, so numbering by first occurrence is unchanged.
struct edge_batch {
  struct pending {
    uint32_t a_at, a_size, b_at, b_size;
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

  void add(graph& g, std::string_view a, std::string_view b) {
    pending p{};
    p.a_hash = name_hash(a);
    p.b_hash = name_hash(b);
    index.prefetch(p.a_hash);
    index.prefetch(p.b_hash);
    p.a_size = static_cast<uint32_t>(a.size());
    p.a_at = keep(a);
    p.b_size = static_cast<uint32_t>(b.size());
    p.b_at = keep(b);
    edges.push_back(p);
    if (edges.size() == kSize) flush(g);
  }

  void flush(graph& g) {
    // Two passes: the first only touches the (prefetched) slots and requests the vertex records,
    // the second compares names against records that are by then in the cache.
    for (const pending& p : edges) {
      index.prefetch_vertices(g, p.a_hash);
      index.prefetch_vertices(g, p.b_hash);
    }
    for (const pending& p : edges) {
      int32_t a = index.find_or_add(g, {names.data() + p.a_at, p.a_size}, p.a_hash);
      int32_t b = index.find_or_add(g, {names.data() + p.b_at, p.b_size}, p.b_hash);
      graph_add_edge(g, a, b);
    }
    edges.clear();
    names.clear();
  }
};

struct char_class {
  bool table[256] = {};
  explicit char_class(const char* chars) {
    for (const char* c = chars; *c != '\0'; ++c) table[static_cast<unsigned char>(*c)] = true;
  }
  bool operator()(char c) const { return table[static_cast<unsigned char>(c)]; }
};

const char_class kWhite(" \t\n\v\f\r");
const char_class kSifSeparator(" \r\t\n");
const char_class kNameDelimiter("|{}");

// Cuts `line` into the next run of non-separator bytes starting at `at`; empty when none is left.
std::string_view next_word(std::string_view line, std::size_t& at, const char_class& separator) {
  while (at < line.size() && separator(line[at])) ++at;
  std::size_t start = at;
  while (at < line.size() && !separator(line[at])) ++at;
  return line.substr(start, at - start);
}

void start_building(graph& g) {
  kv_reserve(g.vertices_by_number, kInitialRoom, kVertexSet);
  kv_reserve(g.vertices_by_name, kInitialRoom, kVertexSet);
  kv_reserve(g.edges, kInitialRoom, kEdgeSet);
}

// A GW count: an integer in 0..2^31-1 followed by white space, which is skipped with it.
int32_t read_gw_count(text_reader& r, const std::string& path) {
  long long value = 0;
  if (!text_reader_int(r, value) || value < 0 || value > kMaxCount) fail(kFormatError, path);
  text_reader_skip_space(r);
  return static_cast<int32_t>(value);
}

// The value of a GW edge-line piece, read like atoi; out-of-range magnitudes clamp (and are then
// refused as positions by the caller).
long long piece_value(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && kWhite(piece[i])) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  long long value = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
    value = std::min(value * 10 + (piece[i] - '0'), 1LL << 40);
  }
  return negative ? -value : value;
}

}  // namespace

void graph_read_vertices(graph& g, text_reader& r, const std::string& path) {
  std::string_view line;
  for (int k = 0; k < 4; ++k) {
    if (!text_reader_line(r, line)) fail(kFormatError, path);
  }
  const int32_t n = read_gw_count(r, path);
  kv_reserve(g.vertices_by_number, std::min<std::size_t>(n, kMaxHeaderReserve), kVertexSet);
  kv_reserve(g.vertices_by_name, std::min<std::size_t>(n, kMaxHeaderReserve), kVertexSet);
  for (int32_t i = 0; i < n; ++i) {
    if (!text_reader_line(r, line)) fail(kFormatError, path);
    // The line end is never part of a name, whether or not the name is enclosed in "|{...}|".
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t at = 0;
    graph_add_vertex(g, next_word(line, at, kNameDelimiter));
  }
  if (r.error) fail(kFormatError, path);
  g.vertex_count = n;
  graph_sort_vertices(g);
}

void graph_read_edges(graph& g, text_reader& r, const std::string& path) {
  const int32_t m = read_gw_count(r, path);
  const int32_t n = static_cast<int32_t>(g.vertices_by_number.size());
  kv_reserve(g.edges, std::min<std::size_t>(m, kMaxHeaderReserve), kEdgeSet);
  const char_class space(" ");
  std::string_view line;
  for (int32_t j = 0; j < m; ++j) {
    if (!text_reader_line(r, line)) fail(kFormatError, path);
    std::size_t at = 0;
    std::string_view first = next_word(line, at, space);
    std::string_view second = next_word(line, at, space);
    if (second.empty()) fail(kFormatError, path);
    long long a = piece_value(first), b = piece_value(second);
    if (a < 1 || a > n || b < 1 || b > n) fail(kFormatError, path);
    make_room_for_one(g.edges, kEdgeSet);
    // File order is kept: no swapping, self-loops and repeated pairs stay.
    g.edges.push_back(edge{static_cast<int32_t>(a - 1), static_cast<int32_t>(b - 1)});
  }
  if (r.error) fail(kFormatError, path);
  graph_finish(g);
}

void graph_edge_list_read(graph& g, text_reader& r, const std::string& path) {
  start_building(g);
  edge_batch batch;
  std::string_view line;
  while (text_reader_line(r, line)) {
    std::size_t at = 0;
    std::string_view first = next_word(line, at, kWhite);
    if (first.empty() || first[0] == '#') continue;
    std::string_view second = next_word(line, at, kWhite);
    if (second.empty()) fail(kReadError, path);
    batch.add(g, first, second);
  }
  if (r.error) fail(kReadError, path);
  batch.flush(g);
  graph_finish(g);
}

void graph_sif_read(graph& g, text_reader& r, const std::string& path) {
  start_building(g);
  edge_batch batch;
  std::string line;
  for (;;) {
    if (!read_line(r, line)) {
      if (r.error) fail(kReadError, path);
      if (text_reader_at_end(r)) break;
      continue;  // a blank line
    }
    std::size_t at = 0;
    std::string_view source = next_word(line, at, kSifSeparator);
    if (source.empty() || source[0] == '#') continue;
    std::string_view type = next_word(line, at, kSifSeparator);
    std::string_view target = next_word(line, at, kSifSeparator);
    if (type.empty() || target.empty()) fail(kReadError, path);
    for (; !target.empty(); target = next_word(line, at, kSifSeparator)) {
      batch.add(g, source, target);
    }
  }
  batch.flush(g);
  graph_finish(g);
}

std::unique_ptr<graph> graph_read(const std::string& path) {
  text_reader r;
  if (!text_reader_open(r, path)) fail("Couldn't open network file: %s", path);
  std::unique_ptr<graph> g;
  try {
    g = std::make_unique<graph>(graph_malloc());
  } catch (const std::bad_alloc&) {
    fatal_alloc("graph");
  }
  std::string_view name = kv_format_name(path);
  if (name.ends_with(".gw")) {
    graph_read_vertices(*g, r, path);
    graph_read_edges(*g, r, path);
  } else if (name.ends_with(".sif")) {
    graph_sif_read(*g, r, path);
  } else {
    graph_edge_list_read(*g, r, path);
  }
  text_reader_close(r);
  std::printf("Graph %s read. %d vertices, %d edges.\n", path.c_str(), g->vertex_count,
              g->edge_count);
  return g;
}
