// Writes one of the harder pairs (see hard_pair.hpp) as OUT_source.el, OUT_target.el and
// OUT_planted.txt ("source target" lines, one per planted pair), with -S also OUT_similarity.tsv,
// and prints the pair's figures as "key value" lines.
//   hard_pair -F overlap     -o OUT [-N proteins] [-k kept_share] [-r rewired_share] [-s seed] [-S]
//   hard_pair -F network     -o OUT -n NETWORK [-k source_share] [-K target_share] [-r share] ...
//   hard_pair -F duplication -o OUT [-N ancestor] [-r rewired_share] [-s seed] [-S]
#include "hard_pair.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/modes.hpp"
#include "io/formats.hpp"

using namespace kovra;

namespace {

// Holds the command line as parsed. Negative defaults mean "not given", so make() can pick a
// default by family; parse() accepts no negative share and no n below 6, so a given value cannot
// be mistaken for one.
struct hard_options {
  std::string family, out, network;
  int32_t n = -1;          // -1: the family's default
  double kept_share = -1;  // -1: the family's default
  // Needs no -1 marker, since the network family alone reads it and has one default.
  double target_share = 0.75;
  double rewired_share = -1;
  uint64_t seed = 1;
  bool similarity = false;
};

void usage(const char* program) {
  std::fprintf(
      stderr,
      "usage: %s -F FAMILY -o OUT [options]\n"
      "  -F family   overlap, network or duplication\n"
      "  -N n        overlap: target proteins [5000]; duplication: ancestor proteins [4000]\n"
      "  -n file     network: the network the two sides are drawn from\n"
      "  -k share    overlap: share of the target the source keeps [0.5];\n"
      "              network: share of the proteins the second side keeps [0.75]\n"
      "  -K share    network: share of the proteins the first side keeps [0.75]\n"
      "  -r share    share of each drawn side's edges replaced [overlap 0.2, else 0.1]\n"
      "  -s seed     seed [1]\n"
      "  -S          also write OUT_similarity.tsv (noisy \"source target value\" hits)\n",
      program);
}

// The whole text must be a number: an empty text fails on end == text, "0.5x" on the character
// left over. The range is the caller's to check.
bool parse_double(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// Base 10 whole numbers only: "1e4" fails because reading stops at the e.
bool parse_long(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

// Reads every option even after a bad one; ok only ever goes from true to false, so a later good
// option cannot hide an earlier error.
bool parse(int argc, char** argv, hard_options& o) {
  int option;
  bool ok = true;
  // Both ends count, so 0 and 1 are valid shares; "nan" parses as a number but fails both
  // comparisons.
  const auto share = [](const char* text, double& value) {
    return parse_double(text, value) && value >= 0.0 && value <= 1.0;
  };
  while ((option = getopt(argc, argv, "F:o:N:n:k:K:r:s:S")) != -1) {
    long long whole = 0;
    switch (option) {
      case 'F':
        o.family = optarg;
        break;
      case 'o':
        o.out = optarg;
        break;
      case 'n':
        o.network = optarg;
        break;
      case 'N':
        // The upper bound keeps the narrowing to int32_t below exact.
        ok &= parse_long(optarg, whole) && whole >= 6 && whole < (1LL << 28);
        o.n = static_cast<int32_t>(whole);
        break;
      case 'k':
        ok &= share(optarg, o.kept_share);
        break;
      case 'K':
        ok &= share(optarg, o.target_share);
        break;
      case 'r':
        ok &= share(optarg, o.rewired_share);
        break;
      case 's':
        ok &= parse_long(optarg, whole) && whole >= 0;
        o.seed = static_cast<uint64_t>(whole);
        break;
      case 'S':
        o.similarity = true;
        break;
      default:
        ok = false;
    }
  }
  // Only the network family needs -n. The return below also refuses operands left after the
  // options, through optind.
  ok &= o.family == "overlap" || o.family == "duplication" ||
        (o.family == "network" && !o.network.empty());
  return ok && !o.out.empty() && optind == argc;
}

// fclose comes first in the return so that the file is closed even after a short write; its result
// counts too, as buffered text may fail only when flushed.
bool write_text(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// Relies on parse() having checked the family: whatever is not overlap or network is taken as
// duplication. Shares are tested with >= 0, so an explicit "-r 0" means no rewiring, not the
// default.
hard_pair make(const hard_options& o) {
  if (o.family == "overlap") {
    planted_pair_params p;
    p.n = o.n > 0 ? o.n : 5000;
    p.kept_share = o.kept_share >= 0 ? o.kept_share : 0.5;
    p.rewired_share = o.rewired_share >= 0 ? o.rewired_share : 0.2;
    p.seed = o.seed;
    return hard_pair_from_planted(p);
  }
  if (o.family == "network") {
    std::string summary;
    const std::unique_ptr<graph> network = network_read(o.network, {}, summary, terminal_sink(stderr));
    // The pair holds its own names and edges, so the network can go when this returns.
    return hard_pair_from_network(*network, o.kept_share >= 0 ? o.kept_share : 0.75, o.target_share,
                                  o.rewired_share >= 0 ? o.rewired_share : 0.1, o.seed);
  }
  // Starts from the struct's own defaults and overrides only what was given; -k and -K have no
  // effect here.
  hard_duplication_params p;
  if (o.n > 0) p.ancestor = o.n;
  if (o.rewired_share >= 0) p.rewired_share = o.rewired_share;
  return hard_pair_duplication(p, o.seed);
}

}  // namespace

// Exit status: 2 for bad usage, 1 for a file that cannot be written, else 0.
int main(int argc, char** argv) {
  hard_options o;
  if (!parse(argc, argv, o)) {
    usage(argv[0]);
    return 2;
  }
  const hard_pair r = make(o);
  // Counted by edges, because the name lists also hold proteins that appear in no file.
  const int32_t source_vertices = hard_present_count(r.source);
  const int32_t target_vertices = hard_present_count(r.target);
  // The files' line orders, the similarity and the completion each have their own stream.
  planted_rng lines = planted_rng_seed(o.seed ^ 0x6c696e65206f7264ULL);
  planted_rng hits = planted_rng_seed(o.seed ^ 0x73696d696c617269ULL);
  // Since -S draws from hits alone, planted_S3 is the same with and without it.
  planted_rng completion = planted_rng_seed(o.seed ^ 0x636f6d706c657465ULL);
  std::string planted;
  for (const auto& [s, t] : r.planted)
    (((planted += r.source.name[s]) += ' ') += r.target.name[t]) += '\n';
  // Both edge lists draw from the same stream, source first, so swapping these calls would change
  // both files for a given seed. The first failure skips the remaining writes.
  bool ok = write_text(o.out + "_source.el", hard_edge_list(r.source, lines)) &&
            write_text(o.out + "_target.el", hard_edge_list(r.target, lines)) &&
            write_text(o.out + "_planted.txt", planted);
  if (ok && o.similarity) ok = write_text(o.out + "_similarity.tsv", hard_similarity(r, hits));
  if (!ok) {
    std::fprintf(stderr, "hard_pair: cannot write the files %s_*\n", o.out.c_str());
    return 1;
  }
  // Only a warning: the files are already written, and the figures below count the edges really
  // there.
  if (!r.complete) {
    std::fprintf(stderr, "hard_pair: gave up drawing edges; a side has fewer than asked\n");
  }
  // With 100 source edges, 120 target edges among the images and 80 conserved, planted_S3 is 80 /
  // (100 + 120 - 80) = 0.571429.
  std::printf(
      "family %s\nsource_vertices %d\nsource_edges %zu\ntarget_vertices %d\ntarget_edges %zu\n"
      "planted_pairs %zu\nplanted_conserved %lld\nplanted_S3 %.6f\n",
      o.family.c_str(), source_vertices, r.source.edges.size(), target_vertices,
      r.target.edges.size(), r.planted.size(), static_cast<long long>(hard_planted_conserved(r)),
      hard_planted_s3(r, completion));
  return 0;
}
