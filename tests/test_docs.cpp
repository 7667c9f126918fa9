// The commands of the README and of the man page's EXAMPLES, run as written on the bundled
// examples in a temporary folder (a budget placeholder gets a short budget): each ends with exit
// status 0 and leaves its outputs, every search the README shows is the recommended one, and the
// statistics the README shows for its deterministic demo are those the demo prints. The README's
// section on users' own data names downloaded files; test_formats runs it on fixtures. The man
// page's OPTIONS and the README's option table name the options of the option table, with its
// defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/settings.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::read_file;
using kvtest::run_result;

// Under a sanitizer the demo's 400 generations take many minutes, and what those builds check is
// the sanitizer's verdict on the code, which the other tests give.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the documented runs are too slow under a sanitizer"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

std::string text_of(const std::string& relative) {
  return read_file(fs::path(KOVRA_SOURCE_DIR) / relative);
}

struct readme_blocks {
  std::vector<std::string> commands;  // of the ```sh blocks, continuation lines joined
  std::vector<std::string> samples;   // the plain ``` blocks, whole
};

// The blocks of README.md, outside the sections whose heading is skipped.
readme_blocks readme(const std::string& skipped) {
  readme_blocks blocks;
  std::istringstream in(text_of("README.md"));
  bool skip = false, in_sh = false, in_plain = false;
  std::string command, sample;
  for (std::string line; std::getline(in, line);) {
    if (!in_sh && !in_plain && line.starts_with("## ")) skip = line == skipped;
    if (line.starts_with("```")) {
      if (in_plain && !skip) blocks.samples.push_back(sample);
      const bool opens = !in_sh && !in_plain;
      in_sh = opens && line == "```sh";
      in_plain = opens && line == "```";
      sample.clear();
      continue;
    }
    if (skip) continue;
    if (in_plain) sample += line + "\n";
    if (!in_sh || line.empty() || line.starts_with("#")) continue;
    command += line;
    if (command.ends_with("\\")) {
      command.pop_back();
      continue;
    }
    blocks.commands.push_back(command);
    command.clear();
  }
  return blocks;
}

// The commands of the man page's EXAMPLES (between .nf and .fi), unescaped and joined.
std::vector<std::string> man_examples() {
  std::vector<std::string> commands;
  std::istringstream in(text_of("doc/kovra.1"));
  bool in_examples = false, in_block = false;
  std::string command;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) in_examples = line == ".SH EXAMPLES";
    if (!in_examples) continue;
    if (line == ".nf" || line == ".fi") {
      in_block = line == ".nf";
      continue;
    }
    if (!in_block) continue;
    std::string plain;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '\\' && k + 1 < line.size() && (line[k + 1] == '-' || line[k + 1] == 'e')) {
        plain += line[k + 1] == '-' ? '-' : '\\';
        ++k;
      } else {
        plain += line[k];
      }
    }
    command += plain;
    if (command.ends_with("\\")) {
      command.pop_back();
      continue;
    }
    commands.push_back(command);
    command.clear();
  }
  return commands;
}

std::vector<std::string> words_of(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Whether a command searches as recommended: S3, 12 members, local search of 200000 moves.
bool recommended_search(const std::string& command) {
  const std::vector<std::string> words = words_of(command);
  auto has = [&words](const char* option, const char* value) {
    for (std::size_t k = 0; k + 1 < words.size(); ++k)
      if (words[k] == option && words[k + 1] == value) return true;
    return false;
  };
  return has("-m", "S3") && has("-p", "12") && has("-l", "200000");
}

// The steps of a command line joined by "&&".
std::vector<std::string> steps_of(const std::string& command) {
  std::vector<std::string> steps;
  std::size_t from = 0;
  for (std::size_t at; (at = command.find("&&", from)) != std::string::npos; from = at + 2)
    steps.push_back(command.substr(from, at - from));
  steps.push_back(command.substr(from));
  return steps;
}

// A folder laid out as the sources are, for the commands to find examples/, build/kovra and
// scripts/, with the hits a BLAST search would have written (made from the bundled scores).
struct sources_like_dir {
  kvtest::temp_dir dir;
  sources_like_dir() {
    fs::create_directory_symlink(KOVRA_EXAMPLES, dir.path / "examples");
    fs::create_directory_symlink(fs::path(KOVRA_SOURCE_DIR) / "scripts", dir.path / "scripts");
    fs::create_directory(dir.path / "build");
    fs::create_symlink(KOVRA_BINARY, dir.path / "build" / "kovra");
    std::istringstream scores(text_of("examples/yeast_human_similarity.csv"));
    std::string hits;
    for (std::string source, target, value; scores >> source >> target >> value;)
      hits += source + "\t" + target + "\t90\t100\t5\t0\t1\t100\t1\t100\t1e-30\t" + value + "\n";
    kvtest::write_file(dir.path / "hits.m8", hits);
  }
};

// Runs one step of a documented command and checks that it did what it says; set-up steps
// (installing, building, testing) are not run. Returns the step's result.
run_result run_step(const fs::path& dir, std::string step) {
  std::vector<std::string> words = words_of(step);
  if (words.empty()) return {};
  const std::string program = words[0];
  if (program != "mkdir" && program != "kovra" && program != "./build/kovra" &&
      program != "kovra_plot.py" && program != "python3")
    return {0, "", ""};
  step = kvtest::with_short_budget(step);
  if (program == "kovra") step = kvtest::quote(KOVRA_BINARY) + step.substr(step.find("kovra") + 5);
  if (program == "kovra_plot.py") step = "python3 scripts/" + step.substr(step.find("kovra_plot"));
  const run_result r = kvtest::shell_in(dir, step);
  EXPECT_EQ(r.status, 0) << step << "\n" << r.out << r.err;
  words = words_of(step);
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    if (words[k] != "-o") continue;
    EXPECT_TRUE(fs::exists(dir / (words[k + 1] + "_final_alignment.txt"))) << step;
    EXPECT_TRUE(fs::exists(dir / (words[k + 1] + "_run.txt"))) << step;
  }
  if (step.find(" --evaluate ") != std::string::npos) {
    EXPECT_TRUE(r.out.starts_with("file\tmapped\t")) << step << "\n" << r.out;
  }
  if (step.find("kovra_plot.py") != std::string::npos) {
    const std::string table = words.back();
    EXPECT_TRUE(fs::exists(dir / (table.substr(0, table.rfind('.')) + ".svg"))) << step;
  }
  return r;
}

// The anchors of a markdown file's headings, made as the web view makes them: lower case, spaces
// to hyphens, punctuation (and here every non-ASCII byte, such as an arrow) dropped.
std::vector<std::string> heading_anchors(const fs::path& file) {
  std::vector<std::string> anchors;
  std::istringstream in(read_file(file));
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) in_block = !in_block;
    if (in_block || !line.starts_with("#")) continue;
    std::string anchor;
    for (char c : line.substr(line.find(' ') + 1)) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_') anchor += static_cast<char>(std::tolower(u));
      if (c == ' ') anchor += '-';
    }
    anchors.push_back(anchor);
  }
  return anchors;
}

// Every link of the README and the doc/ pages to a file of the sources finds the file, and a
// link to a heading finds the heading.
TEST(Readme, LinksFindTheirFilesAndHeadings) {
  std::vector<fs::path> pages = {fs::path(KOVRA_SOURCE_DIR) / "README.md"};
  for (const auto& e : fs::directory_iterator(fs::path(KOVRA_SOURCE_DIR) / "doc"))
    if (e.path().extension() == ".md") pages.push_back(e.path());
  int checked = 0;
  for (const fs::path& page : pages) {
    const std::string text = read_file(page);
    for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos; at += 2) {
      const std::string link = text.substr(at + 2, text.find(')', at) - at - 2);
      if (link.starts_with("http") || link.find(' ') != std::string::npos) continue;
      SCOPED_TRACE(page.filename().string() + ": " + link);
      const std::string file = link.substr(0, link.find('#'));
      const fs::path target = file.empty() ? page : page.parent_path() / file;
      ASSERT_TRUE(fs::exists(target));
      ++checked;
      if (link.find('#') == std::string::npos) continue;
      const std::vector<std::string> anchors = heading_anchors(target);
      EXPECT_NE(std::find(anchors.begin(), anchors.end(), link.substr(link.find('#') + 1)),
                anchors.end());
    }
  }
  EXPECT_GE(checked, 30);
}

TEST(Readme, OpensWithTheSetUpAndTheTests) {
  const readme_blocks blocks = readme("");
  ASSERT_GE(blocks.commands.size(), 2u);
  EXPECT_TRUE(blocks.commands[0].starts_with("scripts/install-deps.sh program &&"));
  EXPECT_NE(blocks.commands[0].find("./build/kovra -G examples/"), std::string::npos);
  EXPECT_TRUE(blocks.commands[1].starts_with("scripts/install-deps.sh tests &&"));
  EXPECT_NE(blocks.commands[1].find("ctest --test-dir build"), std::string::npos);
  // The text before the first command is the title and a paragraph, no table.
  const std::string text = text_of("README.md");
  EXPECT_EQ(text.substr(0, text.find("```")).find('|'), std::string::npos);
  EXPECT_LE(text.size(), 15000u);
}

// Every alignment the README shows is made by the recommended search.
TEST(Readme, EverySearchIsTheRecommendedOne) {
  const readme_blocks blocks = readme("");
  int searches = 0;
  for (const std::string& command : blocks.commands) {
    for (const std::string& step : steps_of(command)) {
      if (step.find("kovra ") == std::string::npos || step.find(" -o ") == std::string::npos)
        continue;
      ++searches;
      EXPECT_TRUE(recommended_search(step)) << step;
    }
  }
  EXPECT_GE(searches, 5);
}

TEST(Readme, CommandsRunAsWrittenAndTheDemoPrintsWhatIsShown) {
  SKIP_UNDER_SANITIZER();
  const readme_blocks blocks = readme("## Your own data");
  ASSERT_GE(blocks.commands.size(), 5u);
  sources_like_dir sources;
  std::string demo_out;
  for (const std::string& command : blocks.commands) {
    for (const std::string& step : steps_of(command)) {
      SCOPED_TRACE(step);
      const run_result r = run_step(sources.dir.path, step);
      if (step.find("-o out/yeast") != std::string::npos) demo_out = r.out;
    }
  }
  // The statistics shown are the demo's final ones, as written and as printed.
  const std::string stats = read_file(sources.dir.path / "out/yeast_final_stats.txt");
  ASSERT_FALSE(stats.empty());
  int shown = 0;
  for (const std::string& sample : blocks.samples) {
    if (!sample.starts_with("generation final\n")) continue;
    ++shown;
    EXPECT_EQ(sample + "\n", stats);
    EXPECT_NE(demo_out.find(sample), std::string::npos) << demo_out;
  }
  EXPECT_EQ(shown, 1);
}

// The man page's searches are the recommended one, but for the one that shows the plain genetic
// search and says so.
TEST(ManPage, EverySearchIsTheRecommendedOneButThePlainExample) {
  int plain = 0, recommended = 0;
  for (const std::string& command : man_examples()) {
    if (!command.starts_with("kovra ") || command.find(" -o ") == std::string::npos) continue;
    if (recommended_search(command))
      ++recommended;
    else
      ++plain;
  }
  EXPECT_GE(recommended, 4);
  EXPECT_EQ(plain, 1);
  EXPECT_NE(text_of("doc/kovra.1").find("The plain genetic search alone, on purpose"),
            std::string::npos);
}

// The options a text names: "-p", "--min-score" (a letter or a long name after a dash that
// starts a word), in the order written.
std::vector<std::string> options_named(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos;) {
    const bool starts_word =
        at == 0 || std::string(" \t`,[(|\"").find(text[at - 1]) != std::string::npos;
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '-') ++end;
    const bool long_name = end == at + 2;
    const std::size_t from = end;
    while (end < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[end])) || (long_name && text[end] == '-')))
      ++end;
    if (starts_word && end > from && (long_name || end == from + 1))
      names.push_back(text.substr(at, end - at));
    at = end;
  }
  return names;
}

// The row of the option table an option name ("-p", "--help") is, or nullptr.
const kovra::option_spec* table_row(const std::string& name) {
  if (name.starts_with("--")) return kovra::option_by_name(name.substr(2));
  return name.size() == 2 ? kovra::option_by_letter(name[1]) : nullptr;
}

// The entries of the man page's OPTIONS: the options the tag names, and the text, with the
// font changes and escapes of the dashes and quotes taken out.
struct man_entry {
  std::vector<std::string> names;
  std::string text;
};
std::vector<man_entry> man_options(const std::string& page) {
  std::vector<man_entry> entries;
  std::istringstream in(page);
  bool in_options = false, tag_next = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    std::string plain;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line.compare(k, 2, "\\f") == 0 && k + 2 < line.size()) {
        k += 2;
      } else if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == '-') {
        plain += '-';
        ++k;
      } else {
        plain += line[k];
      }
    }
    if (line == ".TP") {
      entries.emplace_back();
      tag_next = true;
    } else if (tag_next) {
      entries.back().names = options_named(plain);
      tag_next = false;
    } else if (!entries.empty()) {
      entries.back().text += plain + " ";
    }
  }
  return entries;
}

// Whether an entry's text gives the default: "Default: 0.5." or "Default: "Official Symbol"."
bool gives_default(const std::string& text, const std::string& fallback) {
  for (const std::string& shown : {fallback, "\"" + fallback + "\""}) {
    const std::string said = "Default: " + shown;
    for (std::size_t at = 0; (at = text.find(said, at)) != std::string::npos; ++at) {
      const std::size_t end = at + said.size();
      if (end == text.size() || std::string(" .,:;(").find(text[end]) != std::string::npos)
        return true;
    }
  }
  return false;
}

// Every option of the table has an entry in the man page's OPTIONS that says it is required or
// gives the table's default, and every option an entry names is in the table.
void expect_man_page_is_the_table(const std::string& page) {
  const std::vector<man_entry> entries = man_options(page);
  ASSERT_GE(entries.size(), 20u);
  for (const man_entry& e : entries) {
    for (const std::string& name : e.names) EXPECT_NE(table_row(name), nullptr) << name;
  }
  for (const kovra::option_spec& o : kovra::kOptions) {
    const std::string name =
        o.letter != 0 ? std::string{'-', o.letter} : std::string("--") + o.name;
    SCOPED_TRACE(name);
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const man_entry& e) {
      return std::find(e.names.begin(), e.names.end(), name) != e.names.end();
    });
    ASSERT_NE(entry, entries.end());
    if (o.required) {
      EXPECT_NE(entry->text.find("Required"), std::string::npos) << entry->text;
    }
    if (o.fallback != nullptr) {
      EXPECT_TRUE(gives_default(entry->text, o.fallback)) << entry->text;
    }
  }
}

TEST(ManPage, OptionsAreTheOptionTable) {
  expect_man_page_is_the_table(text_of("doc/kovra.1"));
}

// The options named in the first column of a page's option table (under the heading given, or
// anywhere when it is empty), and how many rows it has.
std::vector<std::string> table_options(const std::string& page, const std::string& heading,
                                       int& rows) {
  std::vector<std::string> names;
  rows = 0;
  std::istringstream in(page);
  bool in_section = heading.empty();
  for (std::string line; std::getline(in, line);) {
    if (!heading.empty() && line.starts_with("## ")) in_section = line == heading;
    if (!in_section || !line.starts_with("| `")) continue;
    ++rows;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (const std::string& name : options_named(cell)) names.push_back(name);
  }
  return names;
}

// The option tables of the README and of doc/options.md name only options of the option table.
TEST(Readme, OptionTableNamesOnlyTheOptionTable) {
  for (const auto& [page, heading] :
       {std::pair<std::string, std::string>{"README.md", "## Options"}, {"doc/options.md", ""}}) {
    SCOPED_TRACE(page);
    int rows = 0;
    const std::vector<std::string> names = table_options(text_of(page), heading, rows);
    EXPECT_GE(rows, 20);
    EXPECT_GE(names.size(), static_cast<std::size_t>(rows));
    for (const std::string& name : names) EXPECT_NE(table_row(name), nullptr) << name;
  }
}

TEST(ManPage, ExamplesRunAsWritten) {
  SKIP_UNDER_SANITIZER();
  const std::vector<std::string> commands = man_examples();
  ASSERT_GE(commands.size(), 6u);
  sources_like_dir sources;
  int run = 0;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    if (command.starts_with("kovra")) ++run;
    run_step(sources.dir.path, command);
  }
  EXPECT_GE(run, 6);
}

}  // namespace
