// Local search: the move loop keeps the conserved and induced counts and the node sum of the
// current permutation, with the inverse permutation for "is this target vertex an image, and of
// whom". A move only reads the pair rows of the source vertices it moves (and, when an image
// leaves the images, the target rows of the old and new image), so it costs O(deg) and never a
// full rescoring; the fields of the alignment are set from the kept counts at the end.
#include "search/local_search.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/pair_set.hpp"
#include "model/permutation.hpp"
#include "base/utils.hpp"

namespace kovra {

namespace {

constexpr const char* kSpace = "local search space";

// Moves between two looks at the stop flag: well under a millisecond of work.
constexpr int64_t kStopCheckMoves = 4096;

// The calibration's stages of halving temperature: far below any temperature that keeps a move.
constexpr int kCalibrationStages = 48;


// The O(1) pair tests; the move loop is instantiated for each. in(row(s), t) is 1 when {s, t}
// is a target pair: the matrix looks the row of s up once per move.
struct matrix_test {
  const uint64_t* bits;
  std::size_t row_words;
  const uint64_t* row(int32_t s) const { return bits + static_cast<std::size_t>(s) * row_words; }
  static int32_t in(const uint64_t* row, int32_t t) {
    return static_cast<int32_t>((row[t >> 6] >> (t & 63)) & 1u);
  }
  // What the next move will read first about s.
  const void* ahead(int32_t s) const { return row(s); }
};

// Per target vertex a 256-bit signature of its neighbours (one 32-byte block) rules out most
// non-pairs before the hash set is read: most images tried are no neighbour of the vertex moved
// to.
constexpr std::size_t kSignatureWords = 4;

inline uint32_t signature_bit(int32_t t) {
  return (static_cast<uint32_t>(t) * 0x9E3779B1u) >> 24;
}

struct hash_test {
  const uint64_t* slots;
  std::size_t mask;
  int32_t bits;
  const uint64_t* signature;
  struct row_of {
    const uint64_t* signature;
    int32_t s;
  };
  row_of row(int32_t s) const {
    return {signature + kSignatureWords * static_cast<std::size_t>(s), s};
  }
  const void* ahead(int32_t s) const {
    return signature + kSignatureWords * static_cast<std::size_t>(s);
  }
  int32_t in(const row_of& r, int32_t t) const {
    const uint32_t b = signature_bit(t);
    if (((r.signature[b >> 6] >> (b & 63)) & 1u) == 0) return 0;
    const uint64_t key = pair_key(r.s, t);
    for (std::size_t at = slot_of(key, bits);; at = (at + 1) & mask) {
      const uint64_t e = slots[at];
      if (e == key) return 1;
      if (e == kEmptyPairSlot) return 0;
    }
  }
};

// Per target vertex its neighbours in a small hash table of 16-byte blocks of eight 16-bit
// vertex numbers (empty: 0xFFFF), each neighbour in the block its hash picks: a pair test reads
// one block and compares all eight at once, exactly and without a branch. On a sparse network
// the tables take far less than the matrix (bench/NOTES.md), and replace its signatures, whose
// test a hub's image passed half the time (a branch that could not be predicted).
constexpr uint16_t kEmptyVertex = 0xFFFF;
constexpr int kBlockSlots = 8;

inline uint64_t block_of(int32_t t, uint64_t blocks) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(t) * 0x9E3779B1u) * blocks) >> 32;
}

struct block_test {
  const uint16_t* slots;
  const uint64_t* block_at;  // per vertex: first block << 32 | number of blocks
  struct row_of {
    const uint16_t* blocks;
    uint64_t count;
  };
  row_of row(int32_t s) const {
    const uint64_t at = block_at[s];
    return {slots + (at >> 32) * kBlockSlots, at & 0xFFFFFFFFu};
  }
  const void* ahead(int32_t s) const { return block_at + s; }
  static int32_t in(const row_of& r, int32_t t) {
    const uint16_t* b = r.blocks + block_of(t, r.count) * kBlockSlots;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i e = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(t)));
    return _mm_movemask_epi8(e) != 0;
#else
    int32_t h = 0;
    for (int k = 0; k < kBlockSlots; ++k) h |= b[k] == static_cast<uint16_t>(t);
    return h;
#endif
  }
};

// The score the ranking uses, from the counts, in double (the decisions need no rounding).
struct score_model {
  measure_kind measure;
  int64_t source_edges;
  bool node;
  double alpha;
  double node_weight;  // (1 - alpha) / N1
};

inline double score_of(const score_model& m, int64_t conserved, int64_t induced, double node_sum) {
  int64_t denominator = m.source_edges;
  if (m.measure == measure_kind::ics) denominator = induced;
  if (m.measure == measure_kind::s3) denominator = m.source_edges + induced - conserved;
  const double q =
      denominator == 0 ? 0.0 : static_cast<double>(conserved) / static_cast<double>(denominator);
  return m.node ? q * m.alpha + node_sum * m.node_weight : q;
}

// A score at least that of any alignment whose counts are at most conserved and at least
// induced (the bounds of a move not yet counted). A real alignment has conserved <= E1 and
// conserved <= induced; clamping the bounds to that keeps the measure's denominator positive
// and the result an upper bound: each measure rises with conserved and falls with induced.
inline double score_bound(const score_model& m, int64_t conserved, int64_t induced,
                          double node_sum) {
  conserved = std::clamp<int64_t>(conserved, 0, m.source_edges);
  return score_of(m, conserved, std::max(induced, conserved), node_sum);
}

// Whether a move that changes the score by delta is refused, given its acceptance draw (0..1):
// a worsening move is kept with probability exp(delta / T). exp(-d) >= 1 - d + d^2 / 2, so a
// draw at or above 1 / (1 - d + d^2 / 2) is refused without working out exp: nearly every draw
// once d is well below -1. The decision falls as delta falls, so a move whose upper bound is
// refused is refused.
inline bool refused(double delta, double temperature, double draw) {
  if (delta >= 0.0) return false;
  if (temperature <= 0.0) return true;
  const double d = delta / temperature;
  if (draw * (1.0 - d + 0.5 * d * d) >= 1.0) return true;
  return draw >= std::exp(d);
}

// Release builds refuse a move as soon as a bound shows that its draw refuses it; debug builds
// judge every move in full and assert that such moves are refused.
#ifdef NDEBUG
constexpr bool kRefuseEarly = true;
#else
constexpr bool kRefuseEarly = false;
#endif

struct search_state {
  int64_t conserved;
  int64_t induced;
  double node_sum;
};

// Per source vertex the conserved pairs at it (its self-loop included), per target vertex the
// images among its neighbours other than itself: a move then reads one target-pair bit per
// neighbour of a moved vertex, and the induced change is O(1). Kept up to date on every kept
// move; made once per batch.
template <class Test>
void count_at_vertices(const alignment& a, local_search_space& s, const Test& test) {
  const pair_index& sp = a.domain->pairs;
  const pair_index& tp = a.range->pairs;
  const int32_t n1 = a.domain->vertex_count;
  const int32_t* f = a.perm.map.data();
  int32_t* at_source = s.conserved_at.data();
  int32_t* at_target = s.image_neighbours.data();
  std::fill(at_target, at_target + a.range->vertex_count, 0);
  for (int32_t u = 0; u < n1; ++u) {
    const auto row = test.row(f[u]);
    int32_t k = 0;
    for (int32_t l = sp.start[u]; l < sp.start[u + 1]; ++l) k += test.in(row, f[sp.other[l]]);
    at_source[u] = k;
    const int32_t x = f[u];
    for (int32_t l = tp.start[x]; l < tp.start[x + 1]; ++l) at_target[tp.other[l]] += 1;
  }
  // A target self-loop {x,x} is no neighbour of x here.
  const uint8_t* loop = s.pairs->loop.data();
  for (int32_t u = 0; u < n1; ++u) at_target[f[u]] -= loop[f[u]];
}

template <class Test>
local_search_tally run_moves(alignment& a, const carrier& c, local_search_space& s,
                             const Test& test, int64_t moves, double temperature, double guided,
                             search_state& st, kv_rng& stream) {
  local_search_tally tally;
  const pair_index& sp = a.domain->pairs;
  const pair_index& tp = a.range->pairs;
  const int32_t* s_start = sp.start.data();
  const int32_t* s_other = sp.other.data();
  const int32_t* t_start = tp.start.data();
  const int32_t* t_other = tp.other.data();
  const int32_t n1 = a.domain->vertex_count;
  const int32_t n2 = a.range->vertex_count;
  int32_t* f = a.perm.map.data();
  int32_t* inv = s.inverse.data();
  int32_t* at_source = s.conserved_at.data();
  int32_t* at_target = s.image_neighbours.data();
  uint8_t* hits = s.hits.data();
  const uint8_t* loop = s.pairs->loop.data();
  const bool node = c.use_node_score != 0;
  const score_model model{c.measure, a.domain->edge_count, node, c.alpha,
                          n1 == 0 ? 0.0 : (1.0 - static_cast<double>(c.alpha)) / n1};
  const uint32_t k1 = static_cast<uint32_t>(n1);
  const uint32_t k2 = static_cast<uint32_t>(n2 - 1);
  const uint32_t threshold1 = kv_below_threshold(k1);
  const uint32_t threshold2 = kv_below_threshold(k2);
  double current = score_of(model, st.conserved, st.induced, st.node_sum);
  count_at_vertices(a, s, test);
  // A guided move is drawn when the top 24 bits of its second draw fall below this.
  const uint64_t guide_threshold =
      static_cast<uint64_t>(std::clamp(guided, 0.0, 1.0) * static_cast<double>(1 << 24));

  kv_rand_state rng = stream.state;
  // Each move is drawn one move ahead, so that its rows can be fetched while the current move
  // is judged. A guided draw also gives the new image (the target vertex it drew; -1 for a
  // uniform one), so its rows are fetched without waiting for f.
  auto draw = [&](int32_t& u, int32_t& v, int32_t& image) {
    uint32_t i, j;
    for (;;) {
      const uint64_t r = kv_rand64(rng);
      if (kv_draw_below(static_cast<uint32_t>(r >> 32), k1, threshold1, i) &&
          kv_draw_below(static_cast<uint32_t>(r), k2, threshold2, j)) {
        break;
      }
    }
    u = static_cast<int32_t>(i);
    v = static_cast<int32_t>(j + (j >= i));
    image = -1;
    // A guided move gives u a target neighbour of the image of one of its neighbours (drawn
    // uniformly); j is the position holding that vertex. The draw reads f and inv as they are
    // before the move being judged is decided, which makes no difference to the bookkeeping:
    // any exchange of u with another position is a valid move.
    if (guide_threshold == 0) return;
    const uint64_t r = kv_rand64(rng);
    if ((r >> 40) >= guide_threshold) return;
    const int32_t degree = s_start[u + 1] - s_start[u];
    if (degree == 0) return;
    const int32_t w = s_other[s_start[u] + static_cast<int32_t>(((r & 0xFFFFF) * degree) >> 20)];
    if (w == u) return;
    const int32_t x = f[w];
    const int32_t target_degree = t_start[x + 1] - t_start[x];
    if (target_degree == 0) return;
    const int32_t t =
        t_other[t_start[x] + static_cast<int32_t>((((r >> 20) & 0xFFFFF) * target_degree) >> 20)];
    if (t == x || inv[t] == u) return;
    v = inv[t];
    image = t;
  };
  // The conserved pairs {p, w}, w other than p and q, once p has the image n (row: its target
  // row), counted from whichever of the two rows is shorter: the source row of p through the
  // target pair test (tested: the tests are left in hit), or the target row of n through the
  // inverse permutation and the source matrix. Also tells whether p has a self-loop and whether
  // {p, q} is a source pair.
  const uint64_t* source_bits = s.pairs->source_bits.data();
  const std::size_t source_words = s.pairs->source_row_words;
  const uint8_t* source_loop = s.pairs->source_loop.data();
  auto count_new = [&](int32_t p, int32_t q, int32_t n, const auto& row, uint8_t* hit, bool& loop_p,
                       bool& pair_pq, bool& tested) {
    int32_t k = 0;
    if (source_words != 0 && t_start[n + 1] - t_start[n] < s_start[p + 1] - s_start[p]) {
      const uint64_t* source_row = source_bits + static_cast<std::size_t>(p) * source_words;
      for (int32_t l = t_start[n]; l < t_start[n + 1]; ++l) {
        // The old inverse: n's own position is q's (or no source vertex's), p's image is
        // another vertex's neighbour only through p itself.
        const int32_t w = inv[t_other[l]];
        if (w < n1 && w != p && w != q) k += matrix_test::in(source_row, w);
      }
      loop_p = source_loop[p] != 0;
      pair_pq = q < n1 && matrix_test::in(source_row, q) != 0;
      tested = false;
      return k;
    }
    for (int32_t l = s_start[p], at = 0; l < s_start[p + 1]; ++l, ++at) {
      const int32_t w = s_other[l];
      if (w == p) {
        loop_p = true;
      } else if (w == q) {
        pair_pq = true;
      } else {
        const int32_t h = test.in(row, f[w]);
        hit[at] = static_cast<uint8_t>(h);
        k += h;
      }
    }
    tested = true;
    return k;
  };
  int32_t next_u = 0, next_v = 0, next_image = -1;
  if (moves > 0) draw(next_u, next_v, next_image);
  // The stop flag is looked at between batches of moves, which costs one comparison a move.
  int64_t batch_end = std::min(moves, kStopCheckMoves);
  for (int64_t move = 0; move < moves; ++move) {
    if (move == batch_end) {
      if (s.stop != nullptr && stop_token_due(*s.stop)) {
        moves = move;
        break;
      }
      batch_end = std::min(moves, move + kStopCheckMoves);
    }
    const int32_t u = next_u;
    const int32_t v = next_v;
    if (move + 1 < moves) {
      draw(next_u, next_v, next_image);
      const int32_t image = next_image >= 0 ? next_image : f[next_v];
      __builtin_prefetch(s_other + s_start[next_u]);
      __builtin_prefetch(test.ahead(image));
      __builtin_prefetch(at_target + image);
    }
    const int32_t x = f[u];  // the old image of u
    const int32_t y = f[v];  // its new image
    const bool swap = v < n1;
    double d_node = 0.0;
    if (node) {
      d_node = static_cast<double>(carrier_similarity(c, u, y)) - carrier_similarity(c, u, x);
      if (swap)
        d_node += static_cast<double>(carrier_similarity(c, v, x)) - carrier_similarity(c, v, y);
    }
    // The acceptance is drawn before the counts, so that a move refused even in its best case
    // costs O(1) (about half the moves once the search has cooled a little): u has at most
    // deg(u) conserved pairs at y and at most as many as y has images among its neighbours
    // (likewise v at x; the pair {u, v}, which a swap keeps when {x, y} is a pair, is one of
    // u's neighbours and x one of y's images, so both bounds hold it); a move of u off the
    // images loses at most the pair {x, y} from the induced count.
    const double draw =
        temperature > 0.0 ? static_cast<double>(kv_rand64(rng) >> 11) * 0x1p-53 : 0.0;
    const int64_t best_v = swap ? std::min(s_start[v + 1] - s_start[v], at_target[x]) +
                                      (source_loop[v] & loop[x]) - at_source[v]
                                : 0;
    const int64_t gain = std::min(s_start[u + 1] - s_start[u], at_target[y]) +
                         (source_loop[u] & loop[y]) - at_source[u] + best_v;
    const int64_t induced_low = swap ? 0 : at_target[y] - 1 + loop[y] - at_target[x] - loop[x];
    bool hopeless = refused(
        score_bound(model, st.conserved + gain, st.induced + induced_low, st.node_sum + d_node) -
            current,
        temperature, draw);
    // Debug builds judge hopeless moves in full too, and check below that the bound held.
    if (kRefuseEarly && hopeless) {
      ++tally.worsening;
      continue;
    }
    const auto row_x = test.row(x);
    const auto row_y = test.row(y);
    // New conserved pairs at u (and v), the pair {u, v} and self-loops aside.
    bool loop_u = false, loop_v = false, pair_uv = false;
    bool tested_u = false, tested_v = false;
    // The pair tests of the new images, kept for the counts of the neighbours if the move is.
    uint8_t* hit_u = hits;
    uint8_t* hit_v = hits + (s_start[u + 1] - s_start[u]);
    const int32_t new_u = count_new(u, v, y, row_y, hit_u, loop_u, pair_uv, tested_u);
    int32_t new_v = 0;
    int32_t uv = 0;  // 1 when the swap keeps the pair {u, v} conserved (its image is {x, y})
    int64_t d_conserved, d_induced = 0;
    if (swap) {
      // With u counted, the best case of v may be refused already ({u, v} kept is at most
      // one more than v's bound holds).
      const int64_t counted = new_u + loop_u * loop[y] - at_source[u] + best_v + pair_uv;
      hopeless = hopeless || refused(score_bound(model, st.conserved + counted, st.induced,
                                                 st.node_sum + d_node) -
                                         current,
                                     temperature, draw);
      if (kRefuseEarly && hopeless) {
        ++tally.worsening;
        continue;
      }
      bool pair_vu = false;
      new_v = count_new(v, u, x, row_x, hit_v, loop_v, pair_vu, tested_v);
      uv = pair_uv ? test.in(row_x, y) : 0;
      d_conserved = new_u + loop_u * loop[y] + new_v + loop_v * loop[x] -
                    (at_source[u] + at_source[v] - 2 * uv);
    } else {
      d_conserved = new_u + loop_u * loop[y] - at_source[u];
      // x leaves the images and y joins them.
      d_induced = at_target[y] - test.in(row_x, y) + loop[y] - at_target[x] - loop[x];
    }

    const double next =
        score_of(model, st.conserved + d_conserved, st.induced + d_induced, st.node_sum + d_node);
    const double delta = next - current;
    if (delta < 0.0) ++tally.worsening;
    const bool refuse = refused(delta, temperature, draw);
    assert(refuse || !hopeless);
    if (refuse) continue;
    if (delta < 0.0) ++tally.worsening_accepted;
    ++tally.accepted;
    // The neighbours' counts: each loses its pair with u if that was conserved at x and gains it
    // if it is at y. The old and new conserved pairs among them are known in number, so the loop
    // ends once all are found: the rest change nothing (early in a cooling, where few pairs are
    // conserved, that is most of them).
    auto move_neighbours = [&](int32_t p, int32_t old_left, int32_t new_left, bool tested,
                               const uint8_t* hit, const auto& row_new, const auto& row_old) {
      for (int32_t l = s_start[p], at = 0; l < s_start[p + 1] && (old_left | new_left) != 0;
           ++l, ++at) {
        const int32_t w = s_other[l];
        if (w == u || w == v) continue;
        const int32_t h = tested ? hit[at] : test.in(row_new, f[w]);
        const int32_t o = test.in(row_old, f[w]);
        new_left -= h;
        old_left -= o;
        at_source[w] += h - o;
      }
    };
    move_neighbours(u, at_source[u] - (source_loop[u] & loop[x]) - uv, new_u, tested_u, hit_u,
                    row_y, row_x);
    if (swap) {
      move_neighbours(v, at_source[v] - (source_loop[v] & loop[y]) - uv, new_v, tested_v, hit_v,
                      row_x, row_y);
      at_source[u] = new_u + loop_u * loop[y] + uv;
      at_source[v] = new_v + loop_v * loop[x] + uv;
    } else {
      at_source[u] = new_u + loop_u * loop[y];
      for (int32_t l = t_start[x]; l < t_start[x + 1]; ++l) at_target[t_other[l]] -= 1;
      for (int32_t l = t_start[y]; l < t_start[y + 1]; ++l) at_target[t_other[l]] += 1;
      // Self-loops are no neighbours in these counts.
      at_target[x] += loop[x];
      at_target[y] -= loop[y];
    }
    f[u] = y;
    f[v] = x;
    inv[y] = u;
    inv[x] = v;
    st.conserved += d_conserved;
    st.induced += d_induced;
    st.node_sum += d_node;
    current = next;
  }
  stream.state = rng;
  tally.moves = moves;
  return tally;
}

// The pairs of a network of n vertices as a bit matrix, row by row; returns the words of a row.
std::size_t build_matrix(const pair_index& p, int32_t n, std::vector<uint64_t>& bits) {
  const std::size_t row_words = (static_cast<std::size_t>(n) + 63) / 64;
  kv_assign(bits, row_words * static_cast<std::size_t>(n), uint64_t{0}, kSpace);
  for (int32_t k = 0; k < p.distinct; ++k) {
    const std::size_t lo = static_cast<std::size_t>(p.pair_lo[k]);
    const std::size_t hi = static_cast<std::size_t>(p.pair_hi[k]);
    bits[lo * row_words + (hi >> 6)] |= uint64_t{1} << (hi & 63);
    bits[hi * row_words + (lo >> 6)] |= uint64_t{1} << (lo & 63);
  }
  return row_words;
}

void mark_loops(const pair_index& p, int32_t n, std::vector<uint8_t>& loop) {
  kv_assign(loop, static_cast<std::size_t>(n), uint8_t{0}, kSpace);
  for (int32_t k = 0; k < p.distinct; ++k) {
    if (p.pair_lo[k] == p.pair_hi[k]) loop[p.pair_lo[k]] = 1;
  }
}

// The block tables of the pairs of a network (vertex numbers below 0xFFFF). A vertex starts
// with a block for every five neighbours; while one of its blocks would take more than eight, it
// gets a quarter more.
void build_blocks(const pair_index& p, int32_t n, std::vector<uint16_t>& slots,
                  std::vector<uint64_t>& block_at) {
  kv_assign(block_at, static_cast<std::size_t>(n), uint64_t{0}, kSpace);
  std::size_t total = 0;
  std::vector<int> fill;
  for (int32_t x = 0; x < n; ++x) {
    uint64_t blocks = static_cast<uint64_t>(std::max(1, (p.start[x + 1] - p.start[x] + 4) / 5));
    for (;;) {
      fill.assign(blocks, 0);
      bool over = false;
      for (int32_t l = p.start[x]; l < p.start[x + 1] && !over; ++l) {
        over = ++fill[block_of(p.other[l], blocks)] > kBlockSlots;
      }
      if (!over) break;
      blocks += blocks / 4 + 1;
    }
    block_at[x] = static_cast<uint64_t>(total) << 32 | blocks;
    total += blocks;
  }
  kv_assign(slots, total * kBlockSlots, kEmptyVertex, kSpace);
  for (int32_t x = 0; x < n; ++x) {
    uint16_t* first = slots.data() + (block_at[x] >> 32) * kBlockSlots;
    for (int32_t l = p.start[x]; l < p.start[x + 1]; ++l) {
      uint16_t* b = first + block_of(p.other[l], block_at[x] & 0xFFFFFFFFu) * kBlockSlots;
      int k = 0;
      while (b[k] != kEmptyVertex) ++k;
      b[k] = static_cast<uint16_t>(p.other[l]);
    }
  }
}

}  // namespace

std::unique_ptr<local_search_pairs> local_search_pairs_build(const graph& domain,
                                                             const graph& range,
                                                             int32_t matrix_vertices,
                                                             int32_t block_vertices,
                                                             int32_t source_matrix_vertices) {
  std::unique_ptr<local_search_pairs> t = kv_new<local_search_pairs>(kSpace);
  const int32_t n1 = domain.vertex_count;
  const pair_index& sp = domain.pairs;
  mark_loops(sp, n1, t->source_loop);
  if (n1 <= source_matrix_vertices && n1 > 0)
    t->source_row_words = build_matrix(sp, n1, t->source_bits);
  const int32_t n2 = range.vertex_count;
  const pair_index& p = range.pairs;
  mark_loops(p, n2, t->loop);
  if (n2 <= matrix_vertices && n2 > 0) {
    t->row_words = build_matrix(p, n2, t->bits);
    return t;
  }
  if (n2 <= std::min(block_vertices, kLocalSearchBlockVertices)) {
    build_blocks(p, n2, t->block_slots, t->block_at);
    return t;
  }
  kv_assign(t->signature, kSignatureWords * static_cast<std::size_t>(n2), uint64_t{0}, kSpace);
  for (int32_t x = 0; x < n2; ++x) {
    for (int32_t l = p.start[x]; l < p.start[x + 1]; ++l) {
      const uint32_t b = signature_bit(p.other[l]);
      t->signature[kSignatureWords * static_cast<std::size_t>(x) + (b >> 6)] |= uint64_t{1}
                                                                                << (b & 63);
    }
  }
  t->pair_bits = pair_set_build(t->pairs, p, kSpace);
  return t;
}

std::unique_ptr<local_search_space> local_search_space_malloc(const local_search_pairs& pairs,
                                                              const graph& domain,
                                                              const graph& range) {
  std::unique_ptr<local_search_space> s = kv_new<local_search_space>(kSpace);
  s->pairs = &pairs;
  kv_resize(s->inverse, static_cast<std::size_t>(range.vertex_count), kSpace);
  kv_resize(s->saved, static_cast<std::size_t>(range.vertex_count), kSpace);
  kv_resize(s->conserved_at, static_cast<std::size_t>(domain.vertex_count), kSpace);
  kv_resize(s->image_neighbours, static_cast<std::size_t>(range.vertex_count), kSpace);
  int32_t degree = 0;
  for (int32_t u = 0; u < domain.vertex_count; ++u) {
    degree = std::max(degree, domain.pairs.start[u + 1] - domain.pairs.start[u]);
  }
  kv_resize(s->hits, 2 * static_cast<std::size_t>(degree), kSpace);
  return s;
}

local_search_tally alignment_local_search(alignment& a, const carrier& c, local_search_space& s,
                                          int64_t moves, double temperature, kv_rng& rng,
                                          double guided) {
  const int32_t n1 = a.domain->vertex_count;
  const int32_t n2 = a.range->vertex_count;
  // No move exists without a source vertex or without a second position.
  if (moves <= 0 || n1 == 0 || n2 < 2) return local_search_tally{};
  const int32_t* f = a.perm.map.data();
  for (int32_t p = 0; p < n2; ++p) s.inverse[f[p]] = p;
  search_state st{a.conserved_edges, a.induced_edges, 0.0};
  if (c.use_node_score != 0) {
    for (int32_t i = 0; i < n1; ++i) st.node_sum += carrier_similarity(c, i, f[i]);
  }
  const search_state first = st;
  const float first_score = a.score;
  const bool undoable = temperature <= 0.0 && c.use_node_score != 0;
  if (undoable) std::copy(a.perm.map.begin(), a.perm.map.end(), s.saved.begin());

  const local_search_pairs& t = *s.pairs;
  local_search_tally tally;
  if (t.row_words != 0) {
    tally = run_moves(a, c, s, matrix_test{t.bits.data(), t.row_words}, moves, temperature, guided,
                      st, rng);
  } else if (!t.block_at.empty()) {
    tally = run_moves(a, c, s, block_test{t.block_slots.data(), t.block_at.data()}, moves,
                      temperature, guided, st, rng);
  } else {
    const hash_test hashed{t.pairs.data(), t.pairs.size() - 1, t.pair_bits, t.signature.data()};
    tally = run_moves(a, c, s, hashed, moves, temperature, guided, st, rng);
  }

  auto finish = [&](const search_state& state) {
    edge_counts k;
    k.target_induced = static_cast<int32_t>(state.induced);
    k.source_hits = static_cast<int32_t>(state.conserved);
    alignment_compute_from_counts(a, c, k);
  };
  finish(st);
  if (undoable && a.score < first_score) {
    std::copy(s.saved.begin(), s.saved.end(), a.perm.map.begin());
    finish(first);
  }
  return tally;
}

double local_search_temperature(const local_search_schedule& k, double done) {
  done = std::clamp(done, 0.0, 1.0);
  if (k.start <= 0.0 || k.end <= 0.0) return k.start * (1.0 - done) + k.end * done;
  return k.start * std::pow(k.end / k.start, done);
}

namespace {

// The cooling by halves from start: the interpolated temperature where the kept share of the
// worsening moves falls below acceptance, or a negative number when it is below already at start
// (when start is below 1, the caller then cools from 1).
double cool_by_halves(const alignment& a, const carrier& c, local_search_space& s, int64_t moves,
                      double acceptance, kv_rng& rng, double guided, double start) {
  alignment work = a;
  // Down by halves, each stage a fixed-temperature run from the state the hotter stage left:
  // each stage starts close to its equilibrium.
  double temperature = start, previous_temperature = start, previous_share = 1.0;
  for (int stage = 0; stage < kCalibrationStages; ++stage) {
    const local_search_tally k =
        alignment_local_search(work, c, s, moves, temperature, rng, guided);
    if (k.worsening == 0) return temperature;  // nothing can get worse: any temperature does
    const double share = static_cast<double>(k.worsening_accepted) / k.worsening;
    if (share < acceptance) {
      if (stage == 0) return start < 1.0 ? -1.0 : temperature;
      // Between the two stages, linear in log T.
      const double x = (previous_share - acceptance) / (previous_share - share);
      return previous_temperature * std::pow(temperature / previous_temperature, x);
    }
    previous_temperature = temperature;
    previous_share = share;
    temperature *= 0.5;
  }
  return temperature;
}

// The temperature at which about the share acceptance of the worsening moves is kept, found by
// cooling a copy of a by halves from T = start with moves moves per stage, or from T = 1 when
// fewer are kept at start already (a is left as it is; draws from rng).
double local_search_acceptance_temperature(const alignment& a, const carrier& c,
                                           local_search_space& s, int64_t moves, double acceptance,
                                           kv_rng& rng, double guided, double start) {
  // From hot: every score lies in 0..1, so T = 1 keeps nearly every move.
  const double found = cool_by_halves(a, c, s, moves, acceptance, rng, guided, start);
  return found >= 0.0 ? found : cool_by_halves(a, c, s, moves, acceptance, rng, guided, 1.0);
}

}  // namespace

double local_search_probe_temperature(int32_t j) { return std::ldexp(1.0, -2 * j); }

local_search_schedule local_search_calibrate(const alignment& a, const carrier& c,
                                             local_search_space& s, int64_t moves, kv_rng& rng,
                                             double guided,
                                             std::span<const local_search_tally> probes,
                                             const local_search_settings& tuning) {
  // The probes start from a itself, not from the hotter stages' state, and so keep more of the
  // worsening moves than the cooling does at their temperatures: the cooling's answer lies above
  // the first probe below the share, and starting it two probes (16 times) hotter still finds it
  // about where it finds it from T = 1, in a few stages instead of a dozen (bench/NOTES.md).
  double start = 1.0;
  int32_t below = 0;
  while (below < static_cast<int32_t>(probes.size())) {
    const local_search_tally& k = probes[below];
    if (k.worsening == 0) break;  // no answer from the probes: cool from 1
    if (static_cast<double>(k.worsening_accepted) / k.worsening < tuning.start_acceptance) {
      if (below >= 2) start = local_search_probe_temperature(below - 2);
      break;
    }
    ++below;
  }
  if (!probes.empty() && below == static_cast<int32_t>(probes.size()))
    start = local_search_probe_temperature(below - 2);
  const double t0 =
      local_search_acceptance_temperature(a, c, s, moves, tuning.start_acceptance, rng, guided,
                                          start);
  return local_search_schedule{t0, t0 / tuning.cooling_ratio};
}

}  // namespace kovra
