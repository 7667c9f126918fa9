// Fuzzes the three network readers; the format comes from the first input byte.
#include "fuzz_common.hpp"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz_init(), true);
  (void)ready;
  if (size == 0) return 0;
  static const char* const names[] = {"net.gw", "net.sif", "net.el"};
  std::string path = fuzz_write(names[data[0] % 3], data + 1, size - 1);
  try {
    std::unique_ptr<graph> g = graph_read(path);
    fuzz_check_graph(*g);
    if (data[0] % 3 != 0) {
      // Edge-list and SIF names are whole words: no separator inside, no self-loop stored.
      for (const vertex& v : g->vertices_by_number) {
        FUZZ_CHECK(!v.name.empty());
        for (char c : v.name) FUZZ_CHECK(c != ' ' && c != '\t' && c != '\n' && c != '\r');
      }
      for (const edge& e : g->edges) FUZZ_CHECK(e.u < e.v);
    } else {
      for (const vertex& v : g->vertices_by_number) {
        for (char c : v.name) FUZZ_CHECK(c != '|' && c != '{' && c != '}');
        FUZZ_CHECK(v.name.empty() || v.name.back() != '\n');
      }
    }
  } catch (const fuzz_quit&) {
  }
  return 0;
}
