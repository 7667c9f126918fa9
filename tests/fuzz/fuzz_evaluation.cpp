// Fuzzes the readers of the evaluation mode: the first byte chooses the alignment-file reader
// (whatever it accepts maps source vertices injectively, and its measures are shares) or the GO
// annotation reader (every protein's terms sorted and distinct, the consistency a share).
#include "eval/evaluate.hpp"
#include "io/alignment_files.hpp"
#include "io/annotation_files.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<graph> g1 = fuzz_network("e1.el", "a b\nb c\nc a\nd e\n");
  static std::unique_ptr<graph> g2 = fuzz_network("e2.el", "x y\ny z\nz x\na b\nb w\n");
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  std::string path = fuzz_write("ev.txt", data + 1, size - 1);
  try {
    if (choice % 2 == 0) {
      const partial_alignment p = partial_alignment_read(*g1, *g2, path);
      FUZZ_CHECK(p.image.size() == static_cast<size_t>(g1->vertex_count));
      std::vector<char> used(static_cast<size_t>(g2->vertex_count), 0);
      int32_t mapped = 0;
      for (int32_t t : p.image) {
        if (t < 0) continue;
        FUZZ_CHECK(t < g2->vertex_count && !used[t]);
        used[t] = 1;
        ++mapped;
      }
      FUZZ_CHECK(mapped == p.mapped);
      const alignment_measures m = evaluate_measures(*g1, *g2, p.image);
      FUZZ_CHECK(m.mapped == p.mapped && m.conserved <= m.induced);
      FUZZ_CHECK(m.ec >= 0.0 && m.ec <= 1.0 && m.s3 >= 0.0 && m.s3 <= 1.0);
      FUZZ_CHECK(m.lccs.edges <= m.conserved && m.lccs.vertices <= 2 * m.lccs.edges);
    } else {
      const char aspects[] = {0, 'P', 'F', 'C'};
      go_annotations a;
      go_annotations_read(a, path, aspects[(choice / 2) % 4]);
      for (const auto& [name, terms] : a.terms) {
        FUZZ_CHECK(!terms.empty());
        for (size_t k = 1; k < terms.size(); ++k) FUZZ_CHECK(terms[k - 1] < terms[k]);
      }
      std::vector<int32_t> identity = {0, 1, 2, -1, -1};
      const go_consistency k = evaluate_go(a, a, *g1, *g2, identity);
      FUZZ_CHECK(k.pairs == 0 || (k.mean >= 0.0 && k.mean <= 1.0));
    }
  } catch (const kovra::error&) {  // a refused input, as every reader refuses one
  }
  return 0;
}
