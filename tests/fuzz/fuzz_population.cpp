// Fuzzes the population-list reader: entries name alignment files relative to the list's folder,
// and the members made from what it read.
#include "cli/run.hpp"
#include "fuzz_common.hpp"
#include "io/similarity_files.hpp"
#include "search/genetic.hpp"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz_init(), true);
  (void)ready;
  static std::unique_ptr<graph> g1 = fuzz_network("p1.el", "a b\nb c\n");
  static std::unique_ptr<graph> g2 = fuzz_network("p2.el", "x y\ny z\nz w\n");
  static std::unique_ptr<carrier> c = carrier_create(*g1, *g2, measure_kind::s3, 1.0f, nullptr);
  static bool files = [] {
    const std::string one = "a x\nb y\nc z\n", two = "c x b y a w\n";
    fuzz_write("one.txt", reinterpret_cast<const uint8_t*>(one.data()), one.size());
    fuzz_write("two.txt", reinterpret_cast<const uint8_t*>(two.data()), two.size());
    return true;
  }();
  (void)files;
  std::string path = fuzz_write("list.txt", data, size);
  try {
    const std::vector<partial_alignment> given = initial_alignments_read(path, 3, *g1, *g2, {});
    std::unique_ptr<population> p = population_given(*c, 3, 1, *g1, *g2, given, 1, 1);
    for (int32_t k = 0; k < p->population_size; ++k) {
      const alignment& a = *p->alignments[k];
      FUZZ_CHECK(a.computed == 1);
      if (k > 0) FUZZ_CHECK(!(p->alignments[k - 1]->score < a.score));
      std::vector<char> seen(static_cast<size_t>(a.perm.size), 0);
      for (int32_t t : a.perm.map) {
        FUZZ_CHECK(t >= 0 && t < a.perm.size && !seen[t]);
        seen[t] = 1;
      }
    }
  } catch (const fuzz_quit&) {
  } catch (const kovra::error&) {  // a refused input, as every reader refuses one
  }
  return 0;
}
