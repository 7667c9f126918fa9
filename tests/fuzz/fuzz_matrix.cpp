// Fuzzes the plain and the CSV similarity-matrix readers against two small fixed networks.
#include <cmath>

#include "model/carrier.hpp"
#include "io/similarity_files.hpp"
#include "fuzz_common.hpp"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<graph> g1 = fuzz_network("g1.el", "a b\nb c\n");
  static std::unique_ptr<graph> g2 = fuzz_network("g2.el", "x y\ny z\nz w\n");
  if (size == 0) return 0;
  int mode = data[0] % 3;  // plain, CSV, sparse CSV
  std::string path = fuzz_write(mode == 0 ? "m.txt" : "m.csv", data + 1, size - 1);
  try {
    std::vector<float> m = mode == 0 ? matrix_read(path, g1->vertex_count, g2->vertex_count)
                                     : matrix_read_csv(path, *g1, *g2, mode == 2);
    FUZZ_CHECK(m.size() == static_cast<size_t>(g1->vertex_count) * g2->vertex_count);
    for (float v : m) FUZZ_CHECK(std::isfinite(v) && v >= 0.0f);
    if (mode == 2) {
      // The sparse table answers every pair as the dense matrix read by the same rules.
      carrier c;
      c.sparse = true;
      c.scores = sparse_read_csv(path, *g1, *g2);
      for (int32_t i = 0; i < g1->vertex_count; ++i) {
        for (int32_t t = 0; t < g2->vertex_count; ++t) {
          FUZZ_CHECK(carrier_similarity(c, i, t) ==
                     m[static_cast<size_t>(i) * g2->vertex_count + t]);
        }
      }
    }
  } catch (const kovra::error&) {  // a refused input, as every reader refuses one
  }
  return 0;
}
