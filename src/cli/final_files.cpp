// Writing the library's texts of an alignment as files.
#include "cli/final_files.hpp"

#include "io/alignment_files.hpp"

namespace kovra {

namespace {

void write_text(std::FILE* file, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), file);
}

}  // namespace

void alignment_print(const alignment& a, std::FILE* file) {
  write_text(file, alignment_text(a));
}

void alignment_common_subgraph_print(const alignment& a, std::FILE* file,
                                     compute_aux_space& space) {
  write_text(file, alignment_common_subgraph_text(a, space));
}

}  // namespace kovra
