// What the growths of a pair with a planted alignment reach: the seeding plan's kept starts (S3
// and node correctness over the planted pairs) and the nuclei's right pairs.
//   growth_study SOURCE TARGET PLANTED [SIMILARITY ALPHA]
// PLANTED holds "source target" name lines; SIMILARITY is a pair list read as with -d FILE -z.
// Each nucleus line is followed by its pairs in order: + right, - wrong, o a source hub without
// a planted partner. The plan's trials take all the time they need, on 6 threads.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/alignment.hpp"
#include "model/carrier.hpp"
#include "model/graph.hpp"
#include "base/kovra.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "model/permutation.hpp"
#include "search/seeding.hpp"

using namespace kovra;

namespace {

// Per source vertex its planted partner, -1 where it has none.
std::vector<int32_t> planted_read(const graph& g1, const graph& g2, const std::string& path) {
  std::vector<int32_t> partner(static_cast<std::size_t>(g1.vertex_count), -1);
  std::ifstream in(path);
  std::string a, b;
  while (in >> a >> b) {
    const int32_t u = graph_find_vertex_number(g1, a);
    const int32_t v = graph_find_vertex_number(g2, b);
    if (u >= 0 && v >= 0) partner[u] = v;
  }
  return partner;
}

double correctness(const std::vector<int32_t>& map, const std::vector<int32_t>& partner) {
  int64_t right = 0;
  int64_t planted = 0;
  for (std::size_t u = 0; u < partner.size(); ++u) {
    if (partner[u] < 0) continue;
    ++planted;
    right += map[u] == partner[u];
  }
  return planted > 0 ? static_cast<double>(right) / planted : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s SOURCE TARGET PLANTED [SIMILARITY ALPHA]\n", argv[0]);
    return 2;
  }
  const auto g1 = graph_read(argv[1]);
  const auto g2 = graph_read(argv[2]);
  const std::vector<int32_t> partner = planted_read(*g1, *g2, argv[3]);
  const bool similar = argc == 6;
  const auto c = carrier_create(*g1, *g2, measure_kind::s3,
                                similar ? static_cast<float>(std::atof(argv[5])) : 1.0f,
                                similar ? argv[4] : nullptr, similar);
  const auto plan = seeding_plan_make(*g1, *g2, *c, 6);
  auto a = alignment_calloc(*g1, *g2);
  auto scoring = compute_aux_space_malloc(*g1, *g2);
  std::printf("median %.4f best %.4f ratio %.3f trials %zu\n", plan->median,
              plan->seed_quality.empty() ? -1.0 : plan->seed_quality[0],
              plan->median > 0 ? plan->seed_quality[0] / plan->median : 0.0,
              plan->seed_quality.size());
  for (std::size_t k = 0; k < plan->starts.size(); ++k) {
    a->perm.map = plan->starts[k];
    a->computed = 0;
    alignment_compute(*a, *c, *scoring);
    std::printf("start %zu score %.4f NC %.4f\n", k, a->score, correctness(a->perm.map, partner));
  }
  for (const double weight : plan->tuning.nucleus_common_weights) {
    for (const int32_t hubs : {32, 48, 64}) {
      for (uint64_t stream = 0; stream < 3; ++stream) {
        const std::vector<seed_pair> nucleus =
            seeding_nucleus(*g1, *g2, *c, *plan, hubs, weight, kv_mix64(~stream));
        int32_t right = 0;
        std::string where;
        for (const seed_pair p : nucleus) {
          right += partner[p.source] == p.target;
          where += partner[p.source] == p.target ? '+' : partner[p.source] < 0 ? 'o' : '-';
        }
        std::printf("nucleus weight %g h %d stream %llu pairs %zu right %d\n", weight, hubs,
                    static_cast<unsigned long long>(stream), nucleus.size(), right);
        std::printf("  %s\n", where.c_str());
      }
    }
  }
  return 0;
}
