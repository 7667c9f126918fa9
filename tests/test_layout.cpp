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
  const std::set<std::string> pending = {};
  std::erase_if(wrong, [&](const std::string& w) { return pending.count(w) > 0; });
  EXPECT_EQ(wrong, std::vector<std::string>{}) << "an include goes up a layer";
}

}  // namespace

// ---- The source's rules: short functions, and nothing below the command line that prints to
// the terminal or ends the process ----

namespace {

// The text of a line without its string and character literals and its // comment, so that
// braces and names inside them are not read as code.
std::string code_of(const std::string& line) {
  std::string code;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
      code += c;
      code += c;
      i = j;
      continue;
    }
    code += c;
  }
  return code;
}

// Every function body at namespace level longer than `most` lines, as "name (N lines)": a body
// is a brace at namespace depth whose head (the text since the last ';' or '}' there) holds a
// '(' and is no namespace, record, enum or initialiser. Lambdas count in their function.
std::vector<std::string> long_functions(const std::vector<std::string>& lines, int most) {
  std::vector<std::string> found;
  int depth = 0;
  std::vector<int> namespaces;  // depths of the open namespace braces
  std::string head;
  int start = -1;         // line of the open function body, -1 for none
  bool skipping = false;  // inside a record, an enum or an initialiser at namespace level
  std::string name;
  for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
    const std::string code = code_of(lines[n]);
    if (code.find_first_not_of(" \t") != std::string::npos &&
        code[code.find_first_not_of(" \t")] == '#')
      continue;
    for (const char c : code) {
      const int level = namespaces.empty() ? 0 : namespaces.back();
      const bool at_namespace_level = depth == level && start < 0 && !skipping;
      if (c == '{' && at_namespace_level) {
        const auto word = [&](const char* w) {
          const std::size_t at = head.find(w);
          return at != std::string::npos;
        };
        if (word("namespace") && head.find('(') == std::string::npos) {
          namespaces.push_back(depth + 1);
        } else if (head.find('(') != std::string::npos && !word("struct ") && !word("enum ") &&
                   !word("class ") &&
                   head.substr(0, head.find('(')).find('=') == std::string::npos) {
          start = n;
          std::string before = head.substr(0, head.find('('));
          while (!before.empty() && before.back() == ' ') before.pop_back();
          const std::size_t cut = before.find_last_of(" *&:");
          name = cut == std::string::npos ? before : before.substr(cut + 1);
        } else {
          skipping = true;
        }
        head.clear();
        ++depth;
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}') {
        --depth;
        if (!namespaces.empty() && depth < namespaces.back()) namespaces.pop_back();
        const int now = namespaces.empty() ? 0 : namespaces.back();
        if (depth == now) {
          if (start >= 0 && n - start + 1 > most)
            found.push_back(name + " (" + std::to_string(n - start + 1) + " lines)");
          start = -1;
          skipping = false;
          head.clear();
        }
        continue;
      }
      if (depth == (namespaces.empty() ? 0 : namespaces.back()) && start < 0 && !skipping) {
        if (c == ';')
          head.clear();
        else
          head += c;
      }
    }
    if (start < 0 && !skipping) head += ' ';
  }
  return found;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<fs::path> source_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(KOVRA_SOURCE_DIR) / "src"))
    if (entry.path().extension() == ".hpp" || entry.path().extension() == ".cpp")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string source_name(const fs::path& file) {
  return file.lexically_relative(fs::path(KOVRA_SOURCE_DIR) / "src").string();
}

}  // namespace

TEST(SourceRules, LongFunctionsAreFound) {
  std::vector<std::string> text = {"namespace kovra {",
                                   "namespace {",
                                   "struct s {",
                                   "  int f() { return 1; }",
                                   "};",
                                   "}  // namespace",
                                   "int g(int a,",
                                   "      int b) {",
                                   "  auto l = [] {",
                                   "    return 2;",
                                   "  };",
                                   "  if (a) {",
                                   "    return \"}\"[0];",
                                   "  }",
                                   "  return b;",
                                   "}",
                                   "const int table[] = {1, 2};",
                                   "void h() {}",
                                   "}"};
  EXPECT_EQ(long_functions(text, 8), (std::vector<std::string>{"g (9 lines)"}));
  EXPECT_EQ(long_functions(text, 9), std::vector<std::string>{});
}

TEST(SourceRules, NoFunctionLongerThanAScreen) {
  // Known until their modules are split.
  const std::set<std::string> pending = {};
  std::size_t scanned = 0;
  for (const fs::path& file : source_files()) {
    ++scanned;
    for (const std::string& f : long_functions(lines_of(file), 80)) {
      const std::string key = source_name(file) + ": " + f.substr(0, f.find(' '));
      if (!pending.count(key)) ADD_FAILURE() << key << f.substr(f.find(' '));
    }
  }
  EXPECT_GT(scanned, 20u);
}

// Below the command line's driver nothing ends the process or writes to the terminal.
TEST(SourceRules, NothingBelowTheDriverPrintsOrExits) {
  const std::vector<std::string> calls = {"kv_quit(",  "exit(",     "abort(",   "printf(",
                                          "puts(",     "putc(",     "stdout",   "stderr",
                                          "std::cout", "std::cerr", "kv_error("};
  // Known until their modules throw and report through a message sink.
  const std::set<std::string> pending = {"base/kovra.cpp", "base/kovra.hpp",
                                         "model/permutation.cpp"};
  for (const fs::path& file : source_files()) {
    const std::string name = source_name(file);
    if (name.starts_with("cli/") || pending.count(name)) continue;
    const std::vector<std::string> lines = lines_of(file);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::string code = code_of(lines[n]);
      for (const std::string& call : calls) {
        const std::size_t at = code.find(call);
        if (at == std::string::npos) continue;
        // snprintf and vsnprintf write to memory.
        if (call == "printf(" && at > 0 && (code[at - 1] == 'n' || code[at - 1] == 's')) continue;
        ADD_FAILURE() << name << ":" << n + 1 << ": " << lines[n];
      }
    }
  }
}
