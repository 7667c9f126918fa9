// The search as a library call, cut into its stages: the checks of the settings, the start
// (grown, mixed or random, or the given members), the cooling schedule and the rounds, the
// generations with their report marks, the final merge, the pairs' agreement and the stability.
#include "search/align.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <thread>

#include "base/utils.hpp"
#include "search/agreement.hpp"
#include "search/genetic.hpp"
#include "search/seeding.hpp"
#include "search/worker_pool.hpp"

namespace kovra {

best_statistics best_statistics_of(const alignment& best) {
  best_statistics s;
  const double conserved = best.conserved_edges;
  s.score = best.score;
  s.node_score = best.node_score;
  s.ec = conserved / static_cast<double>(best.domain->edge_count);
  s.ics = conserved / static_cast<double>(best.induced_edges);
  s.s3 = conserved / static_cast<double>(best.union_edges);
  s.node_correctness = alignment_node_correctness(best);
  const std::size_t n1 = static_cast<std::size_t>(best.domain->vertex_count);
  s.lccs =
      evaluate_lccs(*best.domain, *best.range, std::span<const int32_t>(best.perm.map.data(), n1));
  return s;
}

int32_t align_threads(const search_settings& settings) {
  int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  return std::clamp(std::min(settings.threads, settings.genetic.population_size), 1,
                    std::max(cores, 1));
}

namespace {

using clock_point = std::chrono::steady_clock::time_point;

double seconds_since(clock_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best member of each round as the round ends, with its score and the start it came from:
// how many of them agree on a pair of the final alignment says how robust the pair is, and how
// alike the best two from different starts end says how sure the answer is.
struct round_lines {
  std::vector<std::vector<int32_t>> bests;
  std::vector<double> scores;
  std::vector<int32_t> starts;
};

void round_lines_add(round_lines& lines, const population& p, int32_t start) {
  const alignment& a = *p.alignments[0];
  kv_allocate("round bests", [&] {
    lines.bests.emplace_back(a.perm.map.begin(), a.perm.map.begin() + a.domain->vertex_count);
    lines.scores.push_back(a.score);
    lines.starts.push_back(start);
  });
}

// A mixed run's rounds: the best score each kind has ended a round on. The first round is
// random, the second grown, and every later one takes the kind that has done better so far (the
// earlier kind on a tie), so that neither start is staked on before both are seen.
struct mixed_tally {
  float random_best = -1.0f;
  float grown_best = -1.0f;
  bool grown_seen = false;
};

// Counts the round that ends (p's best member) and says whether the next one is grown; for runs
// that are not mixed, whether the run was grown.
bool mixed_next_round_grown(mixed_tally& tally, const population& p) {
  if (!p.mixed) return p.plan != nullptr;
  float& best = p.round_grown ? tally.grown_best : tally.random_best;
  best = std::max(best, p.alignments[0]->score);
  tally.grown_seen = tally.grown_seen || p.round_grown;
  return !tally.grown_seen || tally.grown_best > tally.random_best;
}

// One search under way: its inputs, its clock and stop, and what it has made so far.
struct search_run {
  search_run(const graph& g1, const graph& g2, const carrier& scoring, const search_settings& s,
             const align_observer& o, const stop_token& token)
      : source(g1), target(g2), c(scoring), settings(s), observer(o), caller(token),
        stop(token) {}
  const graph& source;
  const graph& target;
  const carrier& c;
  const search_settings& settings;
  const align_observer& observer;
  const stop_token& caller;
  stop_token stop;  // the caller's flag, and the earlier of its deadline and the search's own
  clock_point start = std::chrono::steady_clock::now();
  std::shared_ptr<worker_pool> pool;  // the threads of every stage
  bool given = false;  // the members come from a population list
  bool grown = false;
  bool mixed = false;
  std::unique_ptr<seeding_plan> plan;
  std::unique_ptr<population> p;
  local_search_schedule schedule;
  local_search_schedule grown_schedule;  // a mixed run's grown rounds
  int32_t rounds = 1;
  double check_seconds = 0.0;
  std::optional<double> budget;  // the search's own: a check line's time comes off the run's
  round_lines lines;
  bool budget_spent = false;
  align_result result;
};

// Seconds since the run started, the time spent before the call included.
double elapsed(const search_run& r) {
  return r.settings.time_spent + seconds_since(r.start);
}

// The caller's token with a deadline `seconds` from now as well (none when negative).
stop_token deadline_in(const search_run& r, double seconds) {
  stop_token token = r.caller;
  if (seconds < 0.0) return token;
  // Beyond thirty years is as good as none, and keeps the sum within the clock's range.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(std::min(seconds, 1e9)));
  token.deadline = std::min(token.deadline, until);
  return token;
}

void record_line(search_run& r, const std::string& name, const std::string& value) {
  kv_allocate("run record", [&] { r.result.record.emplace_back(name, value); });
  if (r.observer.record) r.observer.record(name + ": " + value);
}

void check_settings(const graph& source, const graph& target, const search_settings& s) {
  if (source.vertex_count > target.vertex_count)
    kv_fail(
        "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
  const genetic_settings& g = s.genetic;
  if (g.population_size < 1)
    kv_fail("The population size must be at least 1, not %d.", g.population_size);
  if (g.elite < 0 || g.elite > g.population_size)
    kv_fail("The elite must be 0 to the population size (%d), not %d.", g.population_size,
            g.elite);
  if (g.generations && *g.generations < 0)
    kv_fail("The generations must be at least 0, not %d.", *g.generations);
  if (g.frequency < 0) kv_fail("The reports must be at least 0, not %d.", g.frequency);
  if (s.local_moves < 0)
    kv_fail("The local-search moves must be at least 0, not %lld.",
            static_cast<long long>(s.local_moves));
  if (s.threads < 1) kv_fail("The threads must be at least 1, not %d.", s.threads);
  if (s.rounds.search_rounds < 0)
    kv_fail("The search rounds must be at least 0, not %d.", s.rounds.search_rounds);
  if (s.rounds.mending_pieces < 1 || s.rounds.most_rounds < 1 || s.local.calibration_probes < 2)
    kv_fail("The mending pieces and the most rounds must be at least 1, the calibration probes "
            "at least 2, not %d, %d and %d.",
            s.rounds.mending_pieces, s.rounds.most_rounds, s.local.calibration_probes);
  const seeding_settings& t = s.seeding;
  const bool hubs = !t.nucleus_hubs.empty() &&
                    *std::min_element(t.nucleus_hubs.begin(), t.nucleus_hubs.end()) >= 1;
  if (t.recount < 1 || t.nucleus_choices < 1 || t.nucleus_candidates < 1 || !hubs)
    kv_fail("The seeding's recount, nucleus choices, nucleus candidates and nucleus sizes must "
            "each be at least 1 (with at least one size), not %d, %d, %d and %zu sizes.",
            t.recount, t.nucleus_choices, t.nucleus_candidates, t.nucleus_hubs.size());
  // A pair's fit must stay below the slack, or an upper bound could fall below an evaluation.
  const double most_fit = std::max(t.fit_closeness, 2.0 * t.fit_shared) + t.fit_jitter;
  if (!(t.fit_closeness >= 0.0 && t.fit_shared >= 0.0 && t.fit_jitter >= 0.0 &&
        most_fit < t.upper_bound_slack))
    kv_fail("The growth's fit weights must be at least 0 and their largest fit below the upper "
            "bound's slack (%g), not %g.", t.upper_bound_slack, most_fit);
  const std::vector<double>& weights = t.nucleus_common_weights;
  if (weights.empty() || std::any_of(weights.begin(), weights.end(),
                                     [](double w) { return !(w >= 0.0 && w <= 1e6); }))
    kv_fail("The nuclei's common-neighbour weights must be 0 to 1e6 (with at least one), not "
            "%zu weights.", weights.size());
  if (s.time_budget && !(*s.time_budget >= 0.0))
    kv_fail("The time budget must be at least 0 seconds, not %g.", *s.time_budget);
}

// Runs with local search grow their members from the networks unless told otherwise, and keep
// the growths when one stands out.
void decide_start(search_run& r) {
  const search_settings& s = r.settings;
  if (s.local_moves == 0 || r.given || s.start.random_start) {
    record_line(r, "start",
                r.given                ? "the population list"
                : s.start.random_start ? "random (--random-start)"
                                       : "random");
    return;
  }
  // The trials may take a share of what is left of the budget.
  const double trial_seconds = s.time_budget
                                   ? s.start.growth_share * (*s.time_budget - elapsed(r))
                                   : std::numeric_limits<double>::infinity();
  // Without a budget, a run of so many generations: the nuclei's anneals take no more moves
  // than the search itself will, so that the trials never outweigh a short run.
  const double search_moves =
      s.time_budget || !s.genetic.generations
          ? std::numeric_limits<double>::infinity()
          : static_cast<double>(*s.genetic.generations) *
                (s.genetic.population_size - s.genetic.elite) * static_cast<double>(s.local_moves);
  r.plan = seeding_plan_make(r.source, r.target, r.c, r.pool.get(), trial_seconds, search_moves,
                             r.stop, s.seeding);
  const seeding_plan& plan = *r.plan;
  const bool convincing = seeding_plan_convincing(plan, s.start);
  r.mixed = !convincing && seeding_plan_promising(plan, s.start);
  const char* how = convincing ? "grown"
                    : r.mixed                     ? "mixed, rounds grown and at random"
                                                  : "random, no growth stands out";
  // The growths made: the budget's share may end the trials before all are tried.
  const auto made = std::count_if(plan.seed_quality.begin(), plan.seed_quality.end(),
                                  [](double quality) { return quality >= 0.0; });
  record_line(r, "start",
              made == 0 ? std::string("random, no growth finished within its share")
                        : kv_format("%s (best of %td growth%s scores %f, the median %f)", how,
                                    made, made == 1 ? "" : "s", plan.seed_quality[0],
                                    seeding_plan_median(plan)));
  if (!r.mixed && !convincing) r.plan.reset();
  r.grown = r.plan != nullptr && !r.mixed;
}

void make_population(search_run& r, std::span<const partial_alignment> initial) {
  const genetic_settings& g = r.settings.genetic;
  const int32_t t = r.result.threads;
  const uint64_t seed = r.settings.seed;
  const population_shared shared{&r.stop, r.pool, &r.settings};
  r.p = r.given   ? population_given(r.c, g.population_size, g.elite, r.source, r.target, initial,
                                     t, seed, shared)
        : r.grown ? population_grown(r.c, g.population_size, g.elite, r.source, r.target, t, seed,
                                     std::move(r.plan), shared)
        : r.mixed ? population_mixed(r.c, g.population_size, g.elite, r.source, r.target, t, seed,
                                     std::move(r.plan), shared)
                  : population_random(r.c, g.population_size, g.elite, r.source, r.target, t,
                                      seed, shared);
}

// The rounds a search of about `expected` generations is given: -r, or as many as its length
// pays for, the length told by the budget and the pace of the first moves.
int32_t rounds_of(search_run& r, double first_moves_seconds) {
  const search_settings& s = r.settings;
  if (s.rounds.search_rounds > 0) return s.rounds.search_rounds;
  const population& p = *r.p;
  double expected = s.genetic.generations ? *s.genetic.generations
                                          : std::numeric_limits<double>::infinity();
  // A generation's moves are the offspring's, and they cost a share of what the first moves
  // from a random start do (nearly all of which are kept).
  const double per_generation = first_moves_seconds * p.offspring / p.population_size /
                                s.rounds.first_moves_cost;
  if (s.time_budget && per_generation > 0.0) {
    const double left = *s.time_budget - elapsed(r);
    expected = std::min(expected, std::max(left, 0.0) / per_generation);
  }
  return population_search_rounds(p, expected);
}

// With local search the members take their moves before anything is reported, and every
// generation's moves run at the temperature of the share of the run done when it starts.
void prepare_rounds(search_run& r, clock_point population_start) {
  population& p = *r.p;
  population_local_search_enable(p, r.settings.local_moves);
  if (p.local_moves > 0) {
    r.schedule = population_local_search_schedule(p, r.c);
    r.grown_schedule = r.schedule;
    r.grown_schedule.start *= r.settings.start.grown_start_cooling;
    r.grown_schedule.end *= r.settings.start.grown_start_cooling;
    if (r.grown) r.schedule = r.grown_schedule;
    p.temperature = local_search_temperature(r.schedule, 0.0);
    // The moves at the start temperature undo structure; a good alignment read with -i is kept
    // (grown starts are cooled from colder, and a random one is not worth a merge).
    if (r.given) population_keep_best(p, r.c);
    const clock_point moves_start = std::chrono::steady_clock::now();
    population_local_search(p, r.c);
    r.rounds = rounds_of(r, seconds_since(moves_start));
    record_line(r, "search rounds", std::to_string(r.rounds));
    record_line(r, "temperatures", kv_format("%g to %g", r.schedule.start, r.schedule.end));
    // Rounds that share one start cannot tell how sure the answer is: such a run ends with a
    // short line from another start, and leaves it the time its own start took.
    if (r.rounds < 2 || (r.grown && p.plan->starts.size() < 2))
      r.check_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                      population_start)
                            .count();
  }
  if (r.settings.time_budget)
    r.budget = std::max(0.0, *r.settings.time_budget - r.check_seconds);
}

void report(search_run& r, int32_t generation) {
  if (!r.observer.report) return;
  const alignment& best = population_best(*r.p);
  align_report mark;
  mark.generation = generation;
  mark.round = r.p->round + 1;
  mark.best = &best;
  mark.statistics = best_statistics_of(best);
  mark.elapsed = elapsed(r);
  r.observer.report(mark);
}

}  // namespace

double search_share_done(const search_settings& settings, std::optional<double> budget,
                         int32_t g, double elapsed, double begun) {
  double done = 0.0;
  const std::optional<int32_t>& generations = settings.genetic.generations;
  if (generations && *generations > 0) done = static_cast<double>(g - 1) / *generations;
  if (budget) {
    const double left = *budget - begun;
    done = std::max(done, left > 0.0 ? (elapsed - begun) / left : 1.0);
  }
  return std::min(done, 1.0);
}

namespace {

// Each round cools from the start over its share of the search; a new round starts from a new
// population once the share done reaches it.
void cool(search_run& r, mixed_tally& tally, int32_t g, double search_begins) {
  population& p = *r.p;
  const double done =
      search_share_done(r.settings, r.budget, g, elapsed(r), search_begins) * r.rounds;
  const int32_t round = std::min(static_cast<int32_t>(done), r.rounds - 1);
  if (round > p.round) {
    round_lines_add(r.lines, p, population_round_start(p));
    const bool grow_next = mixed_next_round_grown(tally, p);
    p.temperature =
        local_search_temperature(grow_next && r.mixed ? r.grown_schedule : r.schedule, 0.0);
    population_restart(p, r.c, round, grow_next);
  }
  p.temperature = local_search_temperature(
      p.round_grown && r.mixed ? r.grown_schedule : r.schedule, done - round);
}

// The report marks: every interval generations, or, under a budget without generations, as the
// time passes each f-th of the budget (one report however many marks a slow generation passed).
struct report_marks {
  int32_t interval = 0;
  bool by_time = false;
  int32_t timed = 0;  // the timed marks passed
};

bool report_due(const search_run& r, report_marks& marks, int32_t g, double now) {
  if (!marks.by_time) return marks.interval > 0 && g % marks.interval == 0;
  const int32_t frequency = r.settings.genetic.frequency;
  const double passed_marks = std::floor(now / *r.budget * frequency);
  const int32_t passed = static_cast<int32_t>(std::min<double>(passed_marks, frequency));
  const bool due = passed > marks.timed;
  marks.timed = std::max(marks.timed, passed);
  return due;
}

void run_generations(search_run& r) {
  const genetic_settings& gs = r.settings.genetic;
  population& p = *r.p;
  report_marks marks;
  marks.interval = gs.generations && gs.frequency > 0 ? *gs.generations / gs.frequency : 0;
  marks.by_time = !gs.generations && gs.frequency > 0;
  mixed_tally tally;
  if (gs.frequency > 0) report(r, 0);
  const double search_begins = elapsed(r);
  for (int32_t g = 1; !gs.generations || g <= *gs.generations; ++g) {
    if (stop_token_due(r.stop)) break;
    if (p.local_moves > 0) cool(r, tally, g, search_begins);
    population_step_roulette(p, r.c, g);
    r.result.generations_run = g;
    // One reading of the clock for the report and the budget, so that the last report falls on
    // the generation that ends the run.
    const double now = elapsed(r);
    if (report_due(r, marks, g, now)) report(r, g);
    if (r.observer.progress) r.observer.progress(g, now, population_best(p).score);
    if (r.budget && now >= *r.budget) break;
  }
  // The last merge may take a second past the budget for its mending moves; after a stop it
  // takes none.
  r.budget_spent = r.budget && elapsed(r) >= *r.budget;
  // The budget's deadline may end the run between two generations, after the last one read the
  // clock just short of the budget: its report is the last mark's.
  if (marks.by_time && r.budget_spent && stop_token_flag(r.caller) == 0 &&
      r.result.generations_run > 0 && marks.timed < gs.frequency)
    report(r, r.result.generations_run);
  if (r.budget_spent) r.stop = deadline_in(r, 1.0);
}

// The stability of a run with local search, from its rounds, or, when they hold no two starts,
// with a short check line made now: a new population from a start no round used (a kept
// growth, or a random one) after its first moves, given the time the run's own start took. Its
// members replace the population's. The figure is -1 after a stop that left none.
void check_stability(search_run& r) {
  population& p = *r.p;
  round_lines& lines = r.lines;
  const char* compared = "the two best rounds";
  double stability = rounds_stability(lines.bests, lines.scores, lines.starts);
  if (stability < 0.0 && stop_token_flag(r.caller) == 0) {
    r.stop = deadline_in(r, r.settings.time_budget ? r.check_seconds + 1.0 : -1.0);
    // A grown run's check grows from the plan's next start, one no round has taken.
    const bool grown_check = p.plan && p.plan->starts.size() >= 2;
    // A growth's first moves start cold, as a grown round's do: hot moves would undo it.
    p.temperature = local_search_temperature(grown_check ? r.grown_schedule : r.schedule, 0.0);
    population_begin_round(p, r.c, r.rounds, grown_check);
    round_lines_add(lines, p, population_round_start(p));
    stability = rounds_stability(lines.bests, lines.scores, lines.starts);
    // First moves from a random start get nowhere near where a whole round does.
    compared = grown_check ? "the round and a short check from another growth"
                           : "the round and a short random check, which errs low";
  }
  r.result.stability = stability;
  r.result.stability_line =
      stability < 0.0
          ? "stability: none (stopped before the check)\n"
          : kv_format("stability: %.3f (source proteins mapped alike by %s)\n", stability,
                      compared);
  // The record's ending carries the line, after the best score: not a line for the observer.
  const std::string& line = r.result.stability_line;
  kv_allocate("run record", [&] {
    r.result.record.emplace_back("stability", line.substr(11, line.size() - 12));
  });
}

// The best and the final population's agreement on its pairs are taken first, as a check line
// replaces the members.
void finish(search_run& r) {
  population& p = *r.p;
  if (p.local_moves > 0) round_lines_add(r.lines, p, population_round_start(p));
  population_keep_best(p, r.c);
  std::shared_ptr<alignment> best = alignment_calloc(r.source, r.target);
  *best = population_best(p);
  align_result& result = r.result;
  result.final_round = p.round;
  if (p.local_moves > 0) {
    std::vector<const alignment*> members;
    kv_reserve(members, static_cast<std::size_t>(p.population_size), "members");
    for (int32_t m = 0; m < p.population_size; ++m) members.push_back(p.alignments[m].get());
    result.pairs_text = final_pairs_text(*best, r.lines.bests, members);
    result.round_bests = r.lines.bests;
    check_stability(r);
  }
  kv_allocate("alignment", [&] {
    result.image.assign(best->perm.map.begin(), best->perm.map.begin() + r.source.vertex_count);
  });
  result.statistics = best_statistics_of(*best);
  result.best = std::move(best);
  // The caller's deadline ends a search as its own budget does.
  const bool deadline_passed = r.caller.deadline != clock_point::max() &&
                               std::chrono::steady_clock::now() >= r.caller.deadline;
  result.ended = stop_token_flag(r.caller) != 0       ? "interrupted"
                 : r.budget_spent || deadline_passed ? "budget"
                                                     : "done";
  result.seconds = elapsed(r);
}

}  // namespace

align_result align(const graph& source, const graph& target, const carrier& scoring,
                   const search_settings& settings, const align_observer& observer,
                   const stop_token& stop, std::span<const partial_alignment> initial) {
  check_settings(source, target, settings);
  search_run r(source, target, scoring, settings, observer, stop);
  r.result.seed = settings.seed;
  r.result.threads = align_threads(settings);
  r.pool = worker_pool_start(r.result.threads);
  r.stop = deadline_in(r, settings.time_budget ? *settings.time_budget - settings.time_spent
                                               : -1.0);
  r.given = settings.start.population_list || !initial.empty();
  decide_start(r);
  const clock_point population_start = std::chrono::steady_clock::now();
  make_population(r, initial);
  prepare_rounds(r, population_start);
  run_generations(r);
  finish(r);
  return std::move(r.result);
}

}  // namespace kovra
