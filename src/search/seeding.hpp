// The constructive start: alignments grown from a seed pair through the networks'
// neighbourhoods. The pair matched next is always the unmatched one with the most matched
// neighbour pairs in common (its "marks"), ties going to the pair whose degrees (and node
// similarity, when there is a matrix) agree best, so that what is sure is matched first and the
// rest follows it. Work and memory follow the edges, never N1 x N2.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "base/kovra.hpp"
#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "search/search_settings.hpp"
#include "search/worker_pool.hpp"

namespace kovra {

struct seed_pair {
  int32_t source = 0;
  int32_t target = 0;
};

// What the growths of one pair of networks share, made once: the degrees, the expected ratio of
// a source degree to its image's, and the candidate seeds ranked by the score of the alignment
// grown from each (best first).
struct seeding_plan {
  std::vector<int32_t> source_degree;  // self-loops not counted
  std::vector<int32_t> target_degree;
  std::vector<int32_t> source_order;  // vertices by decreasing degree, ties by number
  std::vector<int32_t> target_order;
  double degree_ratio = 1.0;  // (E1 / N1) / (E2 / N2)
  std::vector<seed_pair> seeds;
  std::vector<double> seed_quality;  // per seed: the score of its growth, -1 if not tried
  // The median score of the growths made from one seed pair: what a growth gives where nothing
  // guides it, the measure of the best.
  double median = 0.0;
  std::vector<std::vector<int32_t>> starts;  // the permutations grown from the best seeds
  seeding_settings tuning;  // the settings it was made with, which its growths follow
};

// One growth's scratch space, O(N1 + N2).
struct seeding_space {
  std::vector<int32_t> image;      // per source vertex its target, -1 while unmatched
  std::vector<int32_t> preimage;   // per target vertex its source, -1 while free
  std::vector<int32_t> matched_neighbours;  // per unmatched source vertex
  std::vector<int32_t> evaluated_at;        // matched_neighbours when last evaluated
  std::vector<uint32_t> stamp;     // a heap entry is current when it carries its vertex's stamp
  std::vector<int32_t> candidate;  // per source vertex the target its last evaluation chose
  std::vector<int32_t> marks;      // per target vertex, during one evaluation
  std::vector<int32_t> touched;
  struct entry {
    double priority;
    int32_t vertex;
    uint32_t stamp;
    bool bound;  // an upper bound, not yet counted
    bool operator<(const entry& o) const { return priority < o.priority; }
  };
  std::vector<entry> heap;
};

std::unique_ptr<seeding_space> seeding_space_malloc(const graph& source, const graph& target);

// Ranks seed candidates: the highest-degree source vertices (and, with a matrix, those with the
// most similar target) against the targets whose degrees fit theirs (and similarity), each tried
// by a whole growth. Deterministic; the trials run on the pool's threads (null: the calling
// thread). No trial starts
// once `seconds` have passed or the stop token is due; the seeds not tried then rank last with
// quality -1. The nuclei's anneals take at most `anneal_moves` moves in all. The trials, and the
// growths from the plan later, follow `tuning`, which the plan keeps.
std::unique_ptr<seeding_plan> seeding_plan_make(
    const graph& source, const graph& target, const carrier& c, worker_pool* pool,
    double seconds = std::numeric_limits<double>::infinity(),
    double anneal_moves = std::numeric_limits<double>::infinity(), const stop_token& stop = {},
    const seeding_settings& tuning = {});
// The same on a pool of its own of `threads` threads.
std::unique_ptr<seeding_plan> seeding_plan_make(
    const graph& source, const graph& target, const carrier& c, int32_t threads,
    double seconds = std::numeric_limits<double>::infinity(),
    double anneal_moves = std::numeric_limits<double>::infinity(), const stop_token& stop = {},
    const seeding_settings& tuning = {});

// Whether the best growth stands out from the typical one (its score at least
// start.convincing_growth times plan.median): search_settings.hpp says why.
bool seeding_plan_convincing(const seeding_plan& plan, const start_settings& start = {});
// Whether the best growth is worth rounds of its own beside random ones (at least
// start.promising_growth times plan.median). Below it, growths end as random starts begin (two
// species' networks without similarity) and the run starts at random.
bool seeding_plan_promising(const seeding_plan& plan, const start_settings& start = {});
// plan.median.
double seeding_plan_median(const seeding_plan& plan);

// Grows a's permutation from the seed pairs (every source vertex mapped, each to a distinct
// target; the unreached ones by degree rank among what is left, the unused targets after them in
// random order) and scores it. Ties are broken by one draw from rng, so growths from different
// streams differ where the networks leave the choice open. False, and a left as it was, when
// stop ends the growth first.
bool alignment_grow(alignment& a, const carrier& c, const seeding_plan& plan,
                    std::span<const seed_pair> seeds, seeding_space& s,
                    compute_aux_space& scoring, kv_rng& rng, const stop_token& stop = {});
// A nucleus of hub pairs that agree with each other: the `hubs` highest-degree source vertices
// placed on the target's highest-degree vertices by an anneal from `stream` that keeps the edges
// among them and their common neighbours, each worth common_weight of an edge (and degree fit,
// and similarity when there is a matrix);
// the pairs that keep at least two of their hub edges, those that keep most first. Deterministic
// for the stream; at most most_moves moves, and nothing when stop ends the anneal first.
std::vector<seed_pair> seeding_nucleus(
    const graph& source, const graph& target, const carrier& c, const seeding_plan& plan,
    int32_t hubs, double common_weight, uint64_t stream,
    double most_moves = std::numeric_limits<double>::infinity(), const stop_token& stop = {});

}  // namespace kovra
