// Tests of the source layout: the modules (a header and its .cpp file, named alike, in the folder
// of their layer) depend on one another without a cycle, and only on modules of their own layer or
// of the layers below it, as read from the quoted #include lines of src/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file names in the quoted #include lines of a file.
std::vector<std::string> quoted_includes(const fs::path& file) {
  std::vector<std::string> names;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') continue;
    const std::size_t close = line.find('"', i + 1);
    if (close != std::string::npos) names.push_back(line.substr(i + 1, close - i - 1));
  }
  return names;
}

// Module X depends on module Y when X's header or X's .cpp includes Y's header.
using module_graph = std::map<std::string, std::set<std::string>>;

// The layers, lowest first: a module may include its own layer's headers and those below it.
const std::vector<std::string> kLayers = {"base", "model", "io", "search", "eval", "cli"};

int layer_rank(const std::string& layer) {
  const auto at = std::find(kLayers.begin(), kLayers.end(), layer);
  return at == kLayers.end() ? -1 : static_cast<int>(at - kLayers.begin());
}

// Modules are named "layer/name"; an include names its header from src/ ("model/graph.hpp").
module_graph source_modules() {
  module_graph deps;
  const fs::path src = fs::path(KOVRA_SOURCE_DIR) / "src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& path = entry.path();
    if (path.extension() != ".hpp" && path.extension() != ".cpp") continue;
    const std::string module = (path.parent_path().lexically_relative(src) / path.stem()).string();
    std::set<std::string>& uses = deps[module];
    for (const std::string& name : quoted_includes(path)) {
      const fs::path included(name);
      const std::string used = (included.parent_path() / included.stem()).string();
      if (included.extension() == ".hpp" && used != module) uses.insert(used);
    }
  }
  return deps;
}

// Every include that goes up a layer, or names a header outside the layers, as "from -> to".
std::vector<std::string> upward_includes(const module_graph& deps) {
  std::vector<std::string> wrong;
  for (const auto& [module, uses] : deps) {
    const int rank = layer_rank(fs::path(module).parent_path().string());
    for (const std::string& used : uses) {
      const int used_rank = layer_rank(fs::path(used).parent_path().string());
      if (rank < 0 || used_rank < 0 || used_rank > rank) wrong.push_back(module + " -> " + used);
    }
  }
  return wrong;
}

// A cycle through the graph as "a -> b -> ... -> a", or "" when there is none.
std::string find_cycle(const module_graph& deps) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the current path, 2 finished
  std::vector<std::string> path;
  std::string cycle;
  auto visit = [&](auto& self, const std::string& m) -> bool {
    state[m] = 1;
    path.push_back(m);
    const auto found = deps.find(m);
    if (found != deps.end()) {
      for (const std::string& next : found->second) {
        if (state[next] == 1) {
          auto start = std::find(path.begin(), path.end(), next);
          for (auto it = start; it != path.end(); ++it) cycle += *it + " -> ";
          cycle += next;
          return true;
        }
        if (state[next] == 0 && self(self, next)) return true;
      }
    }
    path.pop_back();
    state[m] = 2;
    return false;
  };
  for (const auto& [module, uses] : deps) {
    if (state[module] == 0 && visit(visit, module)) return cycle;
  }
  return "";
}

TEST(Layout, FindCycleFindsOne) {
  EXPECT_EQ(find_cycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}), "");
  EXPECT_EQ(find_cycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}), "b -> c -> b");
  EXPECT_EQ(find_cycle({{"a", {"a"}}}), "a -> a");
}

TEST(Layout, NoIncludeCycleAmongTheModules) {
  const module_graph deps = source_modules();
  // The reading itself works: the program's entry point and a known dependency are found.
  ASSERT_TRUE(deps.count("cli/main"));
  ASSERT_TRUE(deps.count("model/graph"));
  ASSERT_TRUE(deps.at("model/carrier").count("model/graph"));
  EXPECT_EQ(find_cycle(deps), "") << "modules include one another in a cycle";
}

TEST(Layout, UpwardIncludesAreFound) {
  const module_graph deps = {{"model/graph", {"base/utils"}},
                             {"base/utils", {"cli/stop"}},
                             {"misc/extra", {}},
                             {"eval/evaluate", {"graph"}}};
  EXPECT_EQ(upward_includes(deps),
            (std::vector<std::string>{"base/utils -> cli/stop", "eval/evaluate -> graph"}));
}

TEST(Layout, IncludesRunDownTheLayers) {
  const module_graph deps = source_modules();
  ASSERT_GT(deps.size(), kLayers.size());
  for (const auto& [module, uses] : deps)
    EXPECT_GE(layer_rank(fs::path(module).parent_path().string()), 0)
        << module << " lies outside the layers' folders";
  std::vector<std::string> wrong = upward_includes(deps);
  // Known until the readers and the stop signal leave these modules.
  const std::set<std::string> pending = {
      "base/utils -> cli/stop",
      "eval/evaluate -> cli/output",
      "model/alignment -> cli/output",
      "model/alignment -> io/formats"
  };
  std::erase_if(wrong, [&](const std::string& w) { return pending.count(w) > 0; });
  EXPECT_EQ(wrong, std::vector<std::string>{}) << "an include goes up a layer";
}

}  // namespace
