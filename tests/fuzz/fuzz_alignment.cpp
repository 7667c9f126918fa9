// Fuzzes the alignment-file reader: whatever it accepts is a permutation whose head maps the
// source network injectively.
#include "model/alignment.hpp"
#include "io/alignment_files.hpp"
#include "fuzz_common.hpp"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<graph> g1 = fuzz_network("a1.el", "a b\nb c\n");
  static std::unique_ptr<graph> g2 = fuzz_network("a2.el", "x y\ny z\nz w\nw v\n");
  std::string path = fuzz_write("al.txt", data, size);
  std::unique_ptr<alignment> a = alignment_calloc(*g1, *g2);
  try {
    kv_rng stream;
    alignment_read(*a, path, stream);
    std::vector<char> seen(static_cast<size_t>(a->perm.size), 0);
    FUZZ_CHECK(a->perm.size == g2->vertex_count);
    for (int32_t t : a->perm.map) {
      FUZZ_CHECK(t >= 0 && t < a->perm.size && !seen[t]);
      seen[t] = 1;
    }
  } catch (const kovra::error&) {  // a refused input, as every reader refuses one
  }
  return 0;
}
