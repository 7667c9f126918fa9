// The search as a library call: align on networks built in memory writes no file, prints
// nothing and never ends the process; its errors are thrown; a stop token ends it with the best
// alignment; and it gives what the command line writes for the same seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/similarity_files.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "kovra/kovra.hpp"
#include "search/worker_pool.hpp"
#include "test_support.hpp"

using namespace kovra;

namespace {

namespace fs = std::filesystem;
using kvtest::read_file;
using kvtest::temp_dir;
using kvtest::write_file;

// The edges of a pair of networks: a source of n vertices (a ring with chords) and a target that
// holds it under other names, with extra vertices and edges, as "name name" lines.
struct network_pair {
  std::string source, target;
};

// "s12": a vertex name built without operator+ on a literal, which g++ 12 warns about wrongly.
std::string name(char network, int32_t k) {
  std::string text(1, network);
  text += std::to_string(k);
  return text;
}

network_pair pair_text(int32_t n) {
  network_pair p;
  auto edge = [](std::string& text, const std::string& a, const std::string& b) {
    text += a + " " + b + "\n";
  };
  for (int32_t i = 0; i < n; ++i) {
    const std::string a = name('s', i);
    edge(p.source, a, name('s', (i + 1) % n));
    if (i % 3 == 0) edge(p.source, a, name('s', (i * 7 + 5) % n));
    // The target's vertex for s_i is t_(n - 1 - i), so that no numbering lines up by chance.
    const std::string x = name('t', n - 1 - i);
    edge(p.target, x, name('t', n - 1 - (i + 1) % n));
    if (i % 3 == 0) edge(p.target, x, name('t', n - 1 - (i * 7 + 5) % n));
    if (i % 4 == 0) edge(p.target, x, name('t', n + i % 5));
  }
  return p;
}

std::unique_ptr<graph> built(const std::string& text) {
  auto g = std::make_unique<graph>();
  graph_builder builder(*g);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = text.find('\n', space);
    graph_builder_add(builder, std::string_view(text).substr(at, space - at),
                      std::string_view(text).substr(space + 1, end - space - 1));
    at = end + 1;
  }
  graph_builder_finish(builder);
  return g;
}

struct networks {
  std::unique_ptr<graph> source, target;
  std::unique_ptr<carrier> scoring;
};

networks networks_of(const network_pair& p) {
  networks n;
  n.source = built(p.source);
  n.target = built(p.target);
  n.scoring = carrier_create(*n.source, *n.target, measure_kind::s3, 1.0f, nullptr);
  return n;
}

search_settings small_search(uint64_t seed) {
  search_settings s;
  s.genetic.population_size = 8;
  s.genetic.elite = 4;
  s.genetic.generations = 12;
  s.local_moves = 2000;
  s.threads = 2;
  s.seed = seed;
  return s;
}

// Every source vertex mapped, no target vertex twice.
bool injective(const std::vector<int32_t>& image, int32_t targets) {
  std::vector<char> seen(static_cast<std::size_t>(targets), 0);
  for (int32_t t : image) {
    if (t < 0 || t >= targets || seen[static_cast<std::size_t>(t)] != 0) return false;
    seen[static_cast<std::size_t>(t)] = 1;
  }
  return true;
}

// Standard output and error go to files of their own while it lives; `text` says what came.
struct captured_streams {
  temp_dir dir;
  int saved_out = dup(STDOUT_FILENO);
  int saved_err = dup(STDERR_FILENO);
  captured_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = open((dir.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((dir.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
  }
  std::string text() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    return read_file(dir.path / "out") + read_file(dir.path / "err");
  }
  ~captured_streams() {
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
  }
};

TEST(Align, InMemoryWritesNothingAndPrintsNothing) {
  const networks n = networks_of(pair_text(40));
  temp_dir work;
  const fs::path cwd = fs::current_path();
  fs::current_path(work.path);
  std::vector<std::string> lines;
  int32_t reports = 0, generations = 0;
  align_observer observer;
  observer.record = [&](std::string_view line) { lines.emplace_back(line); };
  observer.report = [&](const align_report&) { ++reports; };
  observer.progress = [&](int32_t, double, double) { ++generations; };
  search_settings settings = small_search(3);
  settings.genetic.frequency = 3;
  captured_streams streams;
  const align_result r = align(*n.source, *n.target, *n.scoring, settings, observer, {});
  const std::string printed = streams.text();
  fs::current_path(cwd);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(fs::is_empty(work.path));
  EXPECT_EQ(r.ended, "done");
  EXPECT_EQ(r.generations_run, 12);
  EXPECT_EQ(generations, 12);
  EXPECT_EQ(reports, 4);  // generations 0, 4, 8 and 12
  ASSERT_EQ(r.image.size(), 40u);
  EXPECT_TRUE(injective(r.image, n.target->vertex_count));
  ASSERT_TRUE(r.best);
  EXPECT_EQ(r.statistics.score, r.best->score);
  EXPECT_FALSE(r.pairs_text.empty());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("start: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("search rounds: ", 0), 0u) << lines[1];
}

TEST(Align, BadSettingsAreThrownAsErrors) {
  const networks n = networks_of(pair_text(20));
  const struct {
    const char* what;
    void (*change)(search_settings&);
    std::string message;
  } cases[] = {
      {"no member", [](search_settings& s) { s.genetic.population_size = 0; },
       "The population size must be at least 1, not 0."},
      {"elite beyond the members", [](search_settings& s) { s.genetic.elite = 9; },
       "The elite must be 0 to the population size (8), not 9."},
      {"no thread", [](search_settings& s) { s.threads = 0; },
       "The threads must be at least 1, not 0."},
      {"negative moves", [](search_settings& s) { s.local_moves = -1; },
       "The local-search moves must be at least 0, not -1."},
      {"no nucleus size", [](search_settings& s) { s.seeding.nucleus_hubs.clear(); },
       "The seeding's recount, nucleus choices, nucleus candidates and nucleus sizes must each be "
       "at least 1 (with at least one size), not 8, 32, 3 and 0 sizes."},
      {"a nucleus of no hub", [](search_settings& s) { s.seeding.nucleus_hubs = {4, 0}; },
       "The seeding's recount, nucleus choices, nucleus candidates and nucleus sizes must each be "
       "at least 1 (with at least one size), not 8, 32, 3 and 2 sizes."},
      {"a fit above the slack", [](search_settings& s) { s.seeding.fit_closeness = 0.95; },
       "The growth's fit weights must be at least 0 and their largest fit below the upper bound's "
       "slack (0.95), not 0.99."},
      {"no common-neighbour weight",
       [](search_settings& s) { s.seeding.nucleus_common_weights.clear(); },
       "The nuclei's common-neighbour weights must be 0 to 1e6 (with at least one), not 0 weights."},
      {"a weight that is not a number",
       [](search_settings& s) { s.seeding.nucleus_common_weights = {0.2, std::nan("")}; },
       "The nuclei's common-neighbour weights must be 0 to 1e6 (with at least one), not 2 weights."},
      {"no recount", [](search_settings& s) { s.seeding.recount = 0; },
       "The seeding's recount, nucleus choices, nucleus candidates and nucleus sizes must each be "
       "at least 1 (with at least one size), not 0, 32, 3 and 4 sizes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    search_settings settings = small_search(1);
    c.change(settings);
    try {
      align(*n.source, *n.target, *n.scoring, settings, {}, {});
      ADD_FAILURE() << "not refused";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.status, 1);
    }
  }
  // The larger network as the source.
  const std::unique_ptr<carrier> swapped =
      carrier_create(*n.target, *n.target, measure_kind::s3, 1.0f, nullptr);
  EXPECT_THROW(align(*n.target, *n.source, *swapped, small_search(1), {}, {}), error);
}

// Stopped during the generations (a random start), and during the growth trials, which without
// a limit on the generations take long on their own.
TEST(Align, StopTokenEndsALongSearchWithItsBest) {
  const networks n = networks_of(pair_text(60));
  for (const bool random_start : {true, false}) {
    SCOPED_TRACE(random_start ? "in the generations" : "in the growth trials");
    search_settings settings = small_search(5);
    settings.genetic.generations = 1000000000;
    settings.time_budget = 1e6;
    settings.start.random_start = random_start;
    std::atomic<int> flag{0};
    std::chrono::steady_clock::time_point set_at;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      set_at = std::chrono::steady_clock::now();
      flag.store(1);
    });
    const align_result r =
        align(*n.source, *n.target, *n.scoring, settings, {}, stop_token{&flag});
    const double after_stop =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - set_at).count();
    stopper.join();
    EXPECT_LT(after_stop, 1.0);
    EXPECT_EQ(r.ended, "interrupted");
    if (random_start) {
      EXPECT_GT(r.generations_run, 0);
    }
    EXPECT_TRUE(injective(r.image, n.target->vertex_count));
    ASSERT_TRUE(r.best);
    EXPECT_EQ(r.best->score, static_cast<float>(r.statistics.score));
  }
}

// The token's deadline ends a search as a budget does, with the best alignment.
TEST(Align, TokenDeadlineEndsTheSearchAsABudget) {
  const networks n = networks_of(pair_text(40));
  search_settings settings = small_search(4);
  settings.genetic.generations = 1000000000;
  settings.start.random_start = true;
  const auto start = std::chrono::steady_clock::now();
  const align_result r = align(*n.source, *n.target, *n.scoring, settings, {},
                               stop_token{nullptr, start + std::chrono::milliseconds(200)});
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  EXPECT_EQ(r.ended, "budget");
  EXPECT_TRUE(injective(r.image, n.target->vertex_count));
}

// The search's tunables come from its settings: here the most rounds a run is given.
TEST(Align, TunablesComeFromTheSettings) {
  const networks n = networks_of(pair_text(40));
  const auto rounds_of = [&](int32_t most) {
    search_settings settings = small_search(2);
    settings.genetic.generations = 60;
    settings.start.random_start = true;
    if (most > 0) settings.rounds.most_rounds = most;
    const align_result r = align(*n.source, *n.target, *n.scoring, settings, {}, {});
    for (const auto& [name, value] : r.record)
      if (name == "search rounds") return value;
    return std::string("none");
  };
  EXPECT_EQ(rounds_of(0), "8");  // 60 * 2000 / (8 * 40 * 45)
  EXPECT_EQ(rounds_of(3), "3");
}

// The lines of the final alignment file: "source target" in source vertex order.
std::string alignment_lines(const graph& g1, const graph& g2, const std::vector<int32_t>& image) {
  std::string text;
  for (std::size_t i = 0; i < image.size(); ++i)
    text += g1.vertices_by_number[i].name + " " +
            g2.vertices_by_number[static_cast<std::size_t>(image[i])].name + "\n";
  return text;
}

TEST(Align, GivesWhatTheCommandLineWritesForTheSeed) {
  temp_dir dir;
  // Too few moves to find the one right answer, so that the alignment depends on the seed.
  const network_pair text = pair_text(120);
  write_file(dir.path / "s.el", text.source);
  write_file(dir.path / "t.el", text.target);
  const kvtest::run_result cli =
      kvtest::run_in(dir.path, {"-G", "s.el", "-H", "t.el", "-m", "S3", "-p", "8", "-l", "100",
                                "-n", "6", "-t", "2", "-s", "3", "-o", "out"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  // Built in the order of the file's lines, as the reader numbers the vertices.
  const networks n = networks_of(text);
  search_settings settings = small_search(3);
  settings.local_moves = 100;
  settings.genetic.generations = 6;
  const align_result r = align(*n.source, *n.target, *n.scoring, settings, {}, {});
  EXPECT_EQ(alignment_lines(*n.source, *n.target, r.image),
            read_file(dir.path / "out_final_alignment.txt"));
  EXPECT_EQ(r.pairs_text, read_file(dir.path / "out_final_pairs.tsv"));
}

}  // namespace

namespace {

// An error on any thread of a pass is thrown on the caller once every item is done, and the
// pool serves the next pass as before.
TEST(WorkerPool, AnErrorOnAnyThreadIsThrownOnTheCaller) {
  const worker_pool_ptr pool = worker_pool_start(3);
  ASSERT_EQ(worker_pool_threads(pool.get()), 3);
  for (int32_t failing : {0, 5, 39}) {
    SCOPED_TRACE(failing);
    std::vector<std::atomic<int>> done(40);
    try {
      parallel_for(pool.get(), 40, [&](int32_t item, int32_t thread) {
        EXPECT_GE(thread, 0);
        EXPECT_LT(thread, 3);
        if (item == failing) kv_fail("item %d failed", item);
        done[static_cast<std::size_t>(item)].store(1);
      });
      ADD_FAILURE() << "no error";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), "item " + std::to_string(failing) + " failed");
    }
    for (int32_t item = 0; item < 40; ++item)
      EXPECT_EQ(done[static_cast<std::size_t>(item)].load(), item == failing ? 0 : 1) << item;
  }
  std::atomic<int> sum{0};
  parallel_for(pool.get(), 10, [&](int32_t item, int32_t) { sum += item; });
  EXPECT_EQ(sum.load(), 45);
}

}  // namespace
