// Fuzzes the network readers; the first input byte chooses the file name and the options. Names
// 0-2 go through graph_read (GW, SIF, edge list), the others through network_read, which also
// recognises the database exports and tables by their first lines.
#include "io/formats.hpp"
#include "io/network_files.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const names[] = {"net.gw",  "net.sif", "net.el",
                                      "net.txt", "net.csv", "net.tsv"};
  const int kind = data[0] % 6;
  std::string path = fuzz_write(names[kind], data + 1, size - 1);
  try {
    std::unique_ptr<graph> g;
    if (kind < 3) {
      g = graph_read(path);
    } else {
      network_options options;
      if (data[0] & 0x10) options.min_score = 0.5;
      if (data[0] & 0x20) options.keep_genetic = true;
      if (data[0] & 0x40) options.id_column = "Systematic Name";
      std::string summary;
      g = network_read(path, options, summary);
      FUZZ_CHECK(g->edge_count > 0);
    }
    fuzz_check_graph(*g);
    for (const vertex& v : g->vertices_by_number) {
      // No reader keeps a line end in a name; a tab separates fields wherever one is read, and
      // the blanks around a field are no part of it.
      FUZZ_CHECK(v.name.find('\n') == std::string::npos);
      if (kind != 0) {
        FUZZ_CHECK(!v.name.empty());
      }
      if (kind != 0 && kind != 4) {  // a quoted CSV field keeps whatever it holds
        FUZZ_CHECK(v.name.find('\t') == std::string::npos);
        // (SIF keeps vertical tabs and form feeds in its tokens.)
        for (char end : {v.name.front(), v.name.back()}) FUZZ_CHECK(end != ' ' && end != '\r');
      } else if (kind == 0) {
        FUZZ_CHECK(v.name.empty() || v.name.back() != '\r');
      }
    }
    if (kind != 0) {
      for (const edge& e : g->edges) FUZZ_CHECK(e.u < e.v);
    }
  } catch (const kovra::error&) {  // a refused input, as every reader refuses one
  }
  return 0;
}
