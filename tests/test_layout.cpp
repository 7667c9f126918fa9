// Tests of the source layout: the modules (a header and its .cpp file, named alike) depend on one
// another without a cycle, as read from the quoted #include lines of src/.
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

module_graph source_modules() {
  module_graph deps;
  for (const auto& entry : fs::directory_iterator(fs::path(KOVRA_SOURCE_DIR) / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".hpp" && path.extension() != ".cpp") continue;
    const std::string module = path.stem().string();
    std::set<std::string>& uses = deps[module];
    for (const std::string& name : quoted_includes(path)) {
      const fs::path included(name);
      if (included.extension() == ".hpp" && included.stem() != module)
        uses.insert(included.stem().string());
    }
  }
  return deps;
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
  ASSERT_TRUE(deps.count("main"));
  ASSERT_TRUE(deps.count("graph"));
  ASSERT_TRUE(deps.at("carrier").count("graph"));
  EXPECT_EQ(find_cycle(deps), "") << "modules include one another in a cycle";
}

}  // namespace
