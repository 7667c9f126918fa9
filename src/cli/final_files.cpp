// Writing the library's texts of an alignment as files.
#include "cli/final_files.hpp"

#include "eval/evaluate.hpp"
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

void alignment_write(const alignment& a, const std::string& path, output_sync sync) {
  output_write_text(path, alignment_text(a), sync);
}

void alignment_common_subgraph_print(const alignment& a, std::FILE* file,
                                     compute_aux_space& space) {
  write_text(file, alignment_common_subgraph_text(a, space));
}

void alignment_common_subgraph_write(const alignment& a, const std::string& path,
                                     compute_aux_space& space) {
  output_write_text(path, alignment_common_subgraph_text(a, space));
}

void final_pairs_write(const std::string& path, const alignment& best,
                       std::span<const std::vector<int32_t>> round_bests,
                       std::span<const alignment* const> members) {
  output_write_text(path, final_pairs_text(best, round_bests, members));
}

}  // namespace kovra
