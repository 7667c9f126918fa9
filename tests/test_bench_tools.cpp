// The benchmarks' planted pairs: a small pair has the properties the generator promises, and the
// files it writes read back as the same networks with shared names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../bench/hard_pair.hpp"
#include "../bench/planted_pair.hpp"
#include "model/graph.hpp"
#include "io/network_files.hpp"
#include "cli/modes.hpp"
#include "test_support.hpp"

namespace {

using namespace kovra;

planted_pair_params small_params(uint64_t seed) {
  planted_pair_params p;
  p.n = 200;
  p.seed = seed;
  return p;
}

std::set<uint64_t> key_set(const std::vector<planted_edge>& edges) {
  std::set<uint64_t> keys;
  for (const planted_edge& e : edges) keys.insert(planted_key(e.first, e.second));
  return keys;
}

// Loops, repeats and the cap, for any edge list over n proteins.
void expect_simple(const std::vector<planted_edge>& edges, int32_t n, int32_t cap) {
  std::vector<int32_t> degree(static_cast<std::size_t>(n), 0);
  for (const planted_edge& e : edges) {
    EXPECT_LT(e.first, e.second);
    ++degree[e.first];
    ++degree[e.second];
  }
  EXPECT_EQ(key_set(edges).size(), edges.size()) << "a repeated edge";
  if (cap > 0) {
    EXPECT_LE(*std::max_element(degree.begin(), degree.end()), cap);
  }
}

TEST(PlantedPair, SmallPairHasTheAdvertisedShape) {
  struct case_t {
    int32_t module_size;
    double cap_share;
    double rewired_share;  // high enough for the added edges to meet the dropped ones
  };
  for (const case_t c :
       {case_t{25, 0.1, 0.1}, case_t{0, 0.1, 0.1}, case_t{25, 0.0, 0.1}, case_t{25, 0.1, 0.6}}) {
    planted_pair_params p = small_params(3);
    p.module_size = c.module_size;
    p.cap_share = c.cap_share;
    p.rewired_share = c.rewired_share;
    const planted_pair r = planted_pair_make(p);
    SCOPED_TRACE(c.module_size);
    SCOPED_TRACE(c.cap_share);
    SCOPED_TRACE(c.rewired_share);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.target_edges.size(), 1200u);  // mean degree 12 over 200 proteins
    EXPECT_EQ(r.degree_cap, c.cap_share > 0 ? 20 : 0);
    for (double w : r.weight) EXPECT_LE(w, c.cap_share > 0 ? 20.0 + 1e-9 : 1e9);
    expect_simple(r.target_edges, r.n, r.degree_cap);
    expect_simple(r.source_edges, r.n, 0);

    // The source keeps 75 % of the proteins, and only edges among them.
    EXPECT_EQ(r.kept.size(), 150u);
    std::vector<bool> kept(200, false);
    for (int32_t v : r.kept) kept[v] = true;
    for (const planted_edge& e : r.source_edges) EXPECT_TRUE(kept[e.first] && kept[e.second]);

    // The rewired share of the induced edges is replaced by new ones; the edge count stays.
    const std::set<uint64_t> target = key_set(r.target_edges);
    int64_t induced = 0;
    for (const planted_edge& e : r.target_edges) induced += kept[e.first] && kept[e.second];
    EXPECT_EQ(r.induced_edges, induced);
    EXPECT_EQ(static_cast<int64_t>(r.source_edges.size()), induced);
    const std::set<uint64_t> source = key_set(r.source_edges);
    int64_t dropped = 0;
    for (const planted_edge& e : r.target_edges) {
      dropped += kept[e.first] && kept[e.second] && !source.count(planted_key(e.first, e.second));
    }
    EXPECT_EQ(dropped, std::llround(c.rewired_share * static_cast<double>(induced)));
    int64_t conserved = 0;
    for (uint64_t k : source) conserved += target.count(k);
    EXPECT_EQ(conserved, induced - dropped) << "an added edge is a target edge";
    EXPECT_EQ(r.conserved_edges, conserved);
    EXPECT_DOUBLE_EQ(planted_pair_s3(r), static_cast<double>(induced - dropped) /
                                             static_cast<double>(induced + dropped));

    // Most edges stay inside a module when there are modules (fewer than the draws' 70 %: draws
    // inside a module meet repeats more often).
    int64_t inside = 0;
    for (const planted_edge& e : r.target_edges) inside += r.module[e.first] == r.module[e.second];
    EXPECT_EQ(r.module_edges, c.module_size > 0 ? inside : 0);
    if (c.module_size > 0) {
      EXPECT_GT(static_cast<double>(inside), 0.55 * static_cast<double>(r.target_edges.size()));
    }
  }
}

TEST(PlantedPair, SameSeedSamePairOtherSeedAnother) {
  const planted_pair a = planted_pair_make(small_params(7));
  const planted_pair b = planted_pair_make(small_params(7));
  const planted_pair c = planted_pair_make(small_params(8));
  EXPECT_EQ(a.target_edges, b.target_edges);
  EXPECT_EQ(a.source_edges, b.source_edges);
  EXPECT_EQ(a.label, b.label);
  EXPECT_NE(a.target_edges, c.target_edges);
  EXPECT_NE(a.kept, c.kept);

  kvtest::temp_dir dir;
  const std::string one = (dir.path / "one").string(), two = (dir.path / "two").string();
  ASSERT_TRUE(planted_pair_write(a, 7, one));
  ASSERT_TRUE(planted_pair_write(b, 7, two));
  EXPECT_EQ(kvtest::read_file(one + "_source.el"), kvtest::read_file(two + "_source.el"));
  EXPECT_EQ(kvtest::read_file(one + "_target.el"), kvtest::read_file(two + "_target.el"));
}

TEST(PlantedPair, FilesShareNamesInTheirOwnOrders) {
  const planted_pair r = planted_pair_make(small_params(5));
  kvtest::temp_dir dir;
  const std::string out = (dir.path / "pair").string();
  ASSERT_TRUE(planted_pair_write(r, 5, out));
  const auto source = graph_read(out + "_source.el", terminal_messages());
  const auto target = graph_read(out + "_target.el", terminal_messages());
  EXPECT_EQ(source->edge_count, static_cast<int32_t>(r.source_edges.size()));
  EXPECT_EQ(target->edge_count, static_cast<int32_t>(r.target_edges.size()));
  EXPECT_EQ(source->vertex_count, planted_vertex_count(r, r.source_edges));
  EXPECT_EQ(target->vertex_count, planted_vertex_count(r, r.target_edges));

  // Every source name is a target protein's, the two files list the proteins in unrelated
  // orders (about half of the source's neighbours in order are the other way round in the
  // target), and the planted alignment (same names) conserves exactly the counted edges.
  std::vector<int32_t> image(static_cast<std::size_t>(source->vertex_count));
  for (int32_t i = 0; i < source->vertex_count; ++i) {
    const std::string& name = source->vertices_by_number[i].name;
    image[i] = graph_find_vertex_number(*target, name);
    ASSERT_GE(image[i], 0) << name;
  }
  int32_t reversed = 0;
  for (std::size_t i = 1; i < image.size(); ++i) reversed += image[i - 1] > image[i];
  EXPECT_GT(reversed, 0.3 * static_cast<double>(image.size()));
  EXPECT_LT(reversed, 0.7 * static_cast<double>(image.size()));
  int64_t conserved = 0;
  for (const edge& e : source->edges) {
    const int32_t u = graph_find_vertex_number(*target, source->vertices_by_number[e.u].name);
    const int32_t v = graph_find_vertex_number(*target, source->vertices_by_number[e.v].name);
    for (const edge& f : target->edges)
      conserved += (f.u == u && f.v == v) || (f.u == v && f.v == u);
  }
  EXPECT_EQ(conserved, r.conserved_edges);
}

// A network of 300 proteins for the subsets: a ring with chords every seventh protein.
std::unique_ptr<graph> ring_network(const kvtest::temp_dir& dir) {
  std::string text;
  for (int32_t i = 0; i < 300; ++i) {
    for (int32_t step : {1, 40}) {
      if (step != 1 && i % 7 != 0) continue;
      char line[32];
      text.append(line, static_cast<std::size_t>(
                            std::snprintf(line, sizeof line, "n%d n%d\n", i, (i + step) % 300)));
    }
  }
  kvtest::write_file(dir.path / "ring.el", text);
  return graph_read((dir.path / "ring.el").string(), terminal_messages());
}

void expect_side_simple(const hard_side& side) {
  expect_simple(side.edges, static_cast<int32_t>(side.name.size()), 0);
}

TEST(HardPair, FamiliesHaveTheAdvertisedShape) {
  kvtest::temp_dir dir;
  const std::unique_ptr<graph> ring = ring_network(dir);
  planted_pair_params overlap;
  overlap.n = 400;
  overlap.kept_share = 0.5;
  overlap.rewired_share = 0.2;
  overlap.seed = 4;
  hard_duplication_params duplication;
  duplication.ancestor = 300;
  struct case_t {
    const char* family;
    hard_pair r;
  };
  const case_t cases[] = {{"overlap", hard_pair_from_planted(overlap)},
                          {"network", hard_pair_from_network(*ring, 0.5, 0.75, 0.1, 4)},
                          {"duplication", hard_pair_duplication(duplication, 4)}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_TRUE(c.r.complete);
    expect_side_simple(c.r.source);
    expect_side_simple(c.r.target);
    EXPECT_LE(hard_present_count(c.r.source), hard_present_count(c.r.target));
    // Planted partners carry the same name, and both have edges.
    const std::vector<int32_t> source_degree =
        hard_degrees(static_cast<int32_t>(c.r.source.name.size()), c.r.source.edges);
    const std::vector<int32_t> target_degree =
        hard_degrees(static_cast<int32_t>(c.r.target.name.size()), c.r.target.edges);
    ASSERT_GT(c.r.planted.size(), 50u);
    for (const auto& [s, t] : c.r.planted) {
      EXPECT_EQ(c.r.source.name[s], c.r.target.name[t]);
      EXPECT_GT(source_degree[s], 0);
      EXPECT_GT(target_degree[t], 0);
    }
    // And no other protein shares a name across the sides.
    std::set<std::string> target_names;
    for (std::size_t t = 0; t < target_degree.size(); ++t) {
      if (target_degree[t] > 0) target_names.insert(c.r.target.name[t]);
    }
    std::size_t shared = 0;
    for (std::size_t s = 0; s < source_degree.size(); ++s)
      shared += source_degree[s] > 0 && target_names.count(c.r.source.name[s]);
    EXPECT_EQ(shared, c.r.planted.size());
    EXPECT_GT(hard_planted_conserved(c.r), 0);
  }
  // Overlap: the source holds half the target's proteins at most; a fifth of its edges are new.
  EXPECT_LE(hard_present_count(cases[0].r.source), 200);
  // Network: each side keeps its share of the ring's proteins, and a tenth of its edges (the
  // rewired ones) are not the ring's.
  const std::set<uint64_t> ring_keys = [&] {
    std::set<uint64_t> keys;
    for (const edge& e : ring->edges) keys.insert(planted_key(e.u, e.v));
    return keys;
  }();
  for (const hard_side* side : {&cases[1].r.source, &cases[1].r.target}) {
    int64_t foreign = 0;
    for (const planted_edge& e : side->edges)
      foreign += !ring_keys.count(planted_key(e.first, e.second));
    EXPECT_EQ(foreign, std::llround(0.1 * static_cast<double>(side->edges.size())));
  }
  EXPECT_LE(hard_present_count(cases[1].r.source), 150);
  EXPECT_LE(hard_present_count(cases[1].r.target), 225);
  // Duplication: 20 % and 30 % more proteins than the ancestor; only ancestral ones are planted.
  EXPECT_EQ(cases[2].r.source.name.size(), 360u);
  EXPECT_EQ(cases[2].r.target.name.size(), 390u);
  for (const auto& [s, t] : cases[2].r.planted) EXPECT_LT(s, 300);
}

TEST(HardPair, SameSeedSamePairOtherSeedAnother) {
  hard_duplication_params p;
  p.ancestor = 200;
  const hard_pair a = hard_pair_duplication(p, 9), b = hard_pair_duplication(p, 9);
  const hard_pair c = hard_pair_duplication(p, 10);
  EXPECT_EQ(a.source.edges, b.source.edges);
  EXPECT_EQ(a.target.edges, b.target.edges);
  EXPECT_EQ(a.source.name, b.source.name);
  EXPECT_NE(a.source.edges, c.source.edges);
  kvtest::temp_dir dir;
  const std::unique_ptr<graph> ring = ring_network(dir);
  const hard_pair d = hard_pair_from_network(*ring, 0.75, 0.75, 0.1, 3);
  const hard_pair e = hard_pair_from_network(*ring, 0.75, 0.75, 0.1, 3);
  EXPECT_EQ(d.source.edges, e.source.edges);
  EXPECT_NE(d.source.edges, d.target.edges) << "the two sides are drawn alike";
}

TEST(HardPair, SimilarityHidesHalfThePartnersAmongFalseHits) {
  hard_duplication_params p;
  p.ancestor = 300;
  const hard_pair r = hard_pair_duplication(p, 2);
  planted_rng g = planted_rng_seed(5);
  std::istringstream lines(hard_similarity(r, g));
  std::map<std::pair<std::string, std::string>, double> listed;
  std::map<std::string, int> source_hits, target_hits;
  std::string s, t;
  double value = 0.0;
  while (lines >> s >> t >> value) {
    EXPECT_TRUE(listed.emplace(std::pair{s, t}, value).second) << "listed twice: " << s << " " << t;
    ++source_hits[s];
    ++target_hits[t];
  }
  std::size_t partners = 0;
  for (const auto& [source, target] : r.planted) {
    const auto found = listed.find({r.source.name[source], r.target.name[target]});
    if (found == listed.end()) continue;
    ++partners;
    EXPECT_GE(found->second, 0.4);
  }
  EXPECT_EQ(partners, r.planted.size() / 2);
  // Three false hits each way for every protein with edges, in a range that overlaps the partners'.
  for (const auto& [side, hits] :
       {std::pair{&r.source, &source_hits}, std::pair{&r.target, &target_hits}}) {
    const std::vector<int32_t> degree =
        hard_degrees(static_cast<int32_t>(side->name.size()), side->edges);
    for (std::size_t v = 0; v < degree.size(); ++v) {
      if (degree[v] > 0) {
        EXPECT_GE((*hits)[side->name[v]], 3) << side->name[v];
      }
    }
  }
  std::size_t low = 0;
  for (const auto& [names, score] : listed) low += score < 0.4;
  EXPECT_GT(low, 0u);
}

}  // namespace
