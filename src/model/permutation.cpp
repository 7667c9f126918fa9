// Permutations, the random streams and the cycle-halving crossover.
// Every operation that writes a result checks sizes first and leaves the result untouched on a
// mismatch; the crossover reuses the arrays of its scratch space and allocates nothing.
#include "model/permutation.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "base/kovra.hpp"
#include "base/utils.hpp"

namespace kovra {

// ---- Random numbers ----
//
// xoshiro256** (Blackman and Vigna) seeded through splitmix64. Scripted draws are consulted only
// while scripted_left is non-zero.

namespace {

inline uint64_t rng_next(kv_rng& g) {
  return kv_rand_step(g.state.s);
}

inline uint32_t rng_scripted(kv_rng& g) {
  uint32_t v = g.script[g.script.size() - g.scripted_left];
  if (--g.scripted_left == 0) g.script.clear();
  return v;
}

}  // namespace

kv_rng kv_rng_seeded(uint64_t seed) {
  kv_rng g;
  g.state = kv_rand_seeded(seed);
  return g;
}

int32_t kv_rand(kv_rng& g) {
  ++g.state.draws;
  if (g.scripted_left != 0) return static_cast<int32_t>(rng_scripted(g));
  return static_cast<int32_t>(rng_next(g) >> 49);  // the top 15 bits are the strongest
}

uint32_t kv_rand_below(kv_rng& g, uint32_t k) {
  ++g.state.draws;
  if (g.scripted_left != 0) {
    uint32_t v = rng_scripted(g);
    return k != 0 ? v % k : 0;
  }
  // The threshold is below k, so a low half of at least k is kept before it is worked out.
  uint32_t x = static_cast<uint32_t>(rng_next(g) >> 32);
  uint32_t out;
  if (kv_draw_below(x, k, k, out)) return out;
  const uint32_t threshold = kv_below_threshold(k);
  while (!kv_draw_below(x, k, threshold, out)) x = static_cast<uint32_t>(rng_next(g) >> 32);
  return out;
}

uint64_t kv_rand64(kv_rng& g) {
  ++g.state.draws;
  if (g.scripted_left != 0) return rng_scripted(g);
  return rng_next(g);
}

// ---- Permutations ----

namespace {

// A size mismatch ("mismatch in degree") is a caller's mistake that a correct run never makes: the
// result is 1 and nothing is written, as the library never prints.
int mismatch_in_degree() {
  return 1;
}

}  // namespace

permutation permutation_calloc(int32_t n) {
  permutation p;
  kv_resize(p.map, static_cast<std::size_t>(n), "alignment");
  std::iota(p.map.begin(), p.map.end(), 0);
  p.size = n;
  return p;
}

void knuth_shuffle(permutation& p, kv_rng& rng) {
  int32_t* map = p.map.data();
  for (int32_t k = p.size; k >= 2; --k) {
    const uint32_t j = kv_rand_below(rng, static_cast<uint32_t>(k));
    std::swap(map[k - 1], map[j]);
  }
}

void permutation_randomize(permutation& p, kv_rng& rng) {
  knuth_shuffle(p, rng);
}

int32_t evaluate(const permutation& p, int32_t i) {
  return p.map[i];
}

int inverse(permutation& result, const permutation& p) {
  const int32_t n = result.size;
  if (p.size != n) return mismatch_in_degree();
  int32_t* out = result.map.data();
  const int32_t* in = p.map.data();
  for (int32_t i = 0; i < n; ++i) out[in[i]] = i;
  return 0;
}

int right_division(permutation& result, const permutation& a, const permutation& b) {
  const int32_t n = a.size;
  if (b.size != n || result.size != n) return mismatch_in_degree();
  int32_t* out = result.map.data();
  const int32_t* am = a.map.data();
  const int32_t* bm = b.map.data();
  for (int32_t i = 0; i < n; ++i) out[bm[i]] = am[i];
  return 0;
}

int32_t mod(int32_t a, int32_t b) {
  int32_t r = a % b;
  if (r < 0) r += b < 0 ? -b : b;
  return r;
}

// ---- Crossover ----

cycle_representation cycle_representation_calloc(int32_t n) {
  cycle_representation c;
  kv_resize(c.cycles, static_cast<std::size_t>(n), "cycle data");
  std::iota(c.cycles.begin(), c.cycles.end(), 0);
  c.size = n;
  return c;
}

std::unique_ptr<tensor_aux_space> tensor_aux_space_malloc(int32_t n) {
  std::unique_ptr<tensor_aux_space> space = kv_new<tensor_aux_space>("auxiliary space");
  space->quotient = permutation_calloc(n);
  space->decomposition = cycle_representation_calloc(n);
  space->half = permutation_calloc(n);
  kv_assign(space->marks, static_cast<std::size_t>(n), uint8_t{0}, "cycle map");
  // Growing to n and clearing keeps the capacity, so filling it per crossover never allocates.
  kv_resize(space->changed, static_cast<std::size_t>(n), "auxiliary space");
  space->changed.clear();
  return space;
}

int cycle_decomposition(cycle_representation& c, const permutation& p,
                        std::vector<uint8_t>* marks) {
  const int32_t n = p.size;
  if (c.size != n) return mismatch_in_degree();
  std::vector<uint8_t> own;
  if (marks == nullptr) {
    kv_assign(own, static_cast<std::size_t>(n), uint8_t{0}, "cycle map");
    marks = &own;
  } else if (marks->size() != static_cast<std::size_t>(n)) {
    kv_assign(*marks, static_cast<std::size_t>(n), uint8_t{0}, "cycle map");
  } else {
    std::fill(marks->begin(), marks->end(), uint8_t{0});
  }
  uint8_t* marked = marks->data();
  int32_t* cycles = c.cycles.data();
  const int32_t* map = p.map.data();
  // Each cycle is written at the front of the free part, then moved to just before the cycles
  // already found; the free part always has exactly as many slots as there are unmarked elements.
  int32_t e = n;
  for (int32_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    if (map[i] == i) {  // fixed points, common between close parents, need no move nor mark
      cycles[--e] = i;
      continue;
    }
    int32_t x = i;
    int32_t len = 0;
    do {
      cycles[len++] = x;
      marked[x] = 1;
      x = map[x];
    } while (x > i);
    e -= len;
    if (e != 0) std::memmove(cycles + e, cycles, static_cast<std::size_t>(len) * sizeof(int32_t));
  }
  return 0;
}

namespace {

// The half permutation of the permutation whose cycles c holds; start(L) gives the start s of
// each cycle of length L >= 2, in the order the cycles stand in c.
// Writes H for every element of the n entries of cy (cycles in the layout of
// cycle_decomposition); start(L) gives the start s of each cycle of length L >= 2.
template <class StartOf>
void half_cycles(int32_t* hm, const int32_t* cy, int32_t n, StartOf start) {
  int32_t toggle = 0;  // alternates over the even cycles, in the order they are met
  int32_t i = 0;
  while (i < n) {
    const int32_t c0 = cy[i];
    if (i + 1 == n || cy[i + 1] < c0) {  // a fixed point of Q, by far the commonest cycle
      hm[c0] = c0;
      ++i;
      continue;
    }
    int32_t j = i + 1;
    while (j + 1 < n && cy[j + 1] >= c0) ++j;
    const int32_t len = j - i + 1;  // at least 2
    const int32_t* cyc = cy + i;    // cyc[k] is c_k
    const int32_t s = start(len);
    int32_t f = (len - 1) / 2;
    if (len % 2 == 0) {
      toggle = 1 - toggle;
      f += toggle;
    }
    // c_(s+1) .. c_(s+f) become fixed points.
    int32_t u = s;
    for (int32_t k = 1; k <= f; ++k) {
      if (++u == len) u = 0;
      hm[cyc[u]] = cyc[u];
    }
    // c_s jumps over them to c_t; the rest of the cycle, c_t .. c_(s-1), keeps Q's links.
    int32_t t = u + 1;
    if (t == len) t = 0;
    hm[cyc[s]] = cyc[t];
    u = t;
    for (int32_t k = 0; k < len - 1 - f; ++k) {
      int32_t next = u + 1;
      if (next == len) next = 0;
      hm[cyc[u]] = cyc[next];
      u = next;
    }
    i = j + 1;
  }
}

// The start draw of a crossover's cycle: each cycle draws its own start, exactly uniform over its
// L positions (one draw shared by all cycles would be biased for most L). A 2-cycle ends the same
// whatever its start, so it draws nothing.
int32_t draw_start(kv_rng& rng, int32_t len) {
  return len == 2 ? 0 : static_cast<int32_t>(kv_rand_below(rng, static_cast<uint32_t>(len)));
}

// Parents closer than this share of positions take the sparse crossover.
constexpr int32_t kSparseShare = 8;

// The crossover of parents that differ at few positions, in time proportional to those
// positions: Q is the identity elsewhere, so only its non-trivial cycles are listed (in the order
// cycle_decomposition gives them) and halved, and the child is parent 1 changed there. Gives
// exactly what tensor_dense gives, draw for draw. False (nothing done) when the parents differ
// at too many positions.
bool tensor_sparse(permutation& child, const permutation& parent1, const permutation& parent2,
                   tensor_aux_space& space, kv_rng& rng) {
  const int32_t n = parent1.size;
  const int32_t* p1 = parent1.map.data();
  const int32_t* p2 = parent2.map.data();
  std::vector<int32_t>& diff = space.changed;  // the differing positions, filtered at the end
  diff.clear();
  const int32_t limit = n / kSparseShare;
  for (int32_t x = 0; x < n; ++x) {
    if (p1[x] != p2[x]) {
      if (static_cast<int32_t>(diff.size()) == limit) return false;
      diff.push_back(x);
    }
  }
  const int32_t k = static_cast<int32_t>(diff.size());
  int32_t* q = space.quotient.map.data();  // Q, written only where it moves something
  uint8_t* unvisited = space.marks.data();
  int32_t* values = space.decomposition.cycles.data();  // [0, k): the values Q moves, sorted
  int32_t* cycles = values + k;                         // [k, 2k): their cycles
  for (int32_t i = 0; i < k; ++i) {
    const int32_t v = p1[diff[i]];
    q[v] = p2[diff[i]];
    unvisited[v] = 1;
    values[i] = v;
  }
  std::sort(values, values + k);
  int32_t e = k;  // cycles[e, k) holds the cycles found so far, smallest start last
  for (int32_t i = 0; i < k; ++i) {
    const int32_t first = values[i];
    if (!unvisited[first]) continue;
    int32_t len = 0;
    int32_t x = first;
    do {
      cycles[len++] = x;
      unvisited[x] = 0;
      x = q[x];
    } while (x != first);
    e -= len;
    if (e != 0) std::memmove(cycles + e, cycles, static_cast<std::size_t>(len) * sizeof(int32_t));
  }
  int32_t* h = space.half.map.data();
  half_cycles(h, cycles, k, [&rng](int32_t len) { return draw_start(rng, len); });
  int32_t* out = child.map.data();
  if (out != p1) std::memcpy(out, p1, static_cast<std::size_t>(n) * sizeof(int32_t));
  std::size_t kept = 0;
  for (const int32_t x : diff) {
    const int32_t w = h[p1[x]];
    out[x] = w;
    if (w != p1[x]) diff[kept++] = x;
  }
  diff.resize(kept);
  return true;
}

}  // namespace

void tensor(permutation& child, const permutation& parent1, const permutation& parent2,
            tensor_aux_space& space, kv_rng& rng) {
  const int32_t n = parent1.size;
  const bool sizes_agree = parent2.size == n && child.size == n && space.quotient.size == n &&
                           space.half.size == n && space.decomposition.size == n &&
                           space.marks.size() == static_cast<std::size_t>(n);
  if (sizes_agree && n >= 2 * kSparseShare && tensor_sparse(child, parent1, parent2, space, rng))
    return;
  tensor_dense(child, parent1, parent2, space, rng);
}

void tensor_dense(permutation& child, const permutation& parent1, const permutation& parent2,
                  tensor_aux_space& space, kv_rng& rng) {
  right_division(space.quotient, parent2, parent1);
  cycle_decomposition(space.decomposition, space.quotient, &space.marks);
  if (space.half.size != space.decomposition.size) {
    mismatch_in_degree();
  } else {
    half_cycles(space.half.map.data(), space.decomposition.cycles.data(), space.half.size,
                [&rng](int32_t len) { return draw_start(rng, len); });
  }

  // child = half ∘ parent1, recording the positions where half moves parent 1's value.
  space.changed.clear();
  const int32_t m = space.half.size;
  if (parent1.size != m || child.size != m) {
    mismatch_in_degree();
    return;
  }
  const int32_t* hm = space.half.map.data();
  const int32_t* p1 = parent1.map.data();
  int32_t* out = child.map.data();
  for (int32_t x = 0; x < m; ++x) {
    const int32_t v = p1[x];
    const int32_t w = hm[v];
    out[x] = w;
    if (w != v) space.changed.push_back(x);
  }
}

}  // namespace kovra
