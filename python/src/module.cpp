// The extension kovra._kovra: the library's networks, similarities, search and evaluation for
// the package kovra (python/kovra/__init__.py), which turns Python's data into these calls and
// their results into Python's. Every failure leaves as a Python exception with the library's
// message; nothing here ends the interpreter.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/kovra.hpp"
#include "io/formats.hpp"
#include "model/graph.hpp"

namespace py = pybind11;
using namespace kovra;

namespace {

// A network as the library holds it, with what reading it said.
struct network {
  std::unique_ptr<graph> g;
  std::string summary;                // the database or table line; empty for the plain formats
  std::vector<std::string> messages;  // the lines the command line prints while reading it
};

// Whether an error is about a file that could not be opened or read, rather than its content:
// those messages start with these words and name no line.
bool is_file_error(std::string_view message) {
  for (std::string_view lead : {"Couldn't open", "Error reading", "File format error"}) {
    if (!message.starts_with(lead)) continue;
    if (lead == "Couldn't open") return true;
    // "<lead> file: <path> (<reason>)": the reader's reason, no line number.
    return message.ends_with(")") && message.find(" (") != std::string_view::npos &&
           message.find(": expected ") == std::string_view::npos;
  }
  return false;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Runs a reader that prints on a FILE*, collecting what it prints.
template <class Read>
auto collecting(std::vector<std::string>& lines, Read read) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  if (memory == nullptr) throw std::bad_alloc();
  struct closer {
    std::FILE* file;
    char*& data;
    std::size_t& size;
    std::vector<std::string>& lines;
    ~closer() {
      std::fclose(file);
      for (std::string& line : split_lines(std::string_view(data, size))) lines.push_back(line);
      std::free(data);
    }
  } close{memory, data, size, lines};
  return read(memory);
}

network read_network(const std::string& path, std::optional<double> min_score,
                     const std::string& id_column, bool keep_genetic) {
  network_options options;
  options.min_score = min_score;
  options.id_column = id_column;
  options.keep_genetic = keep_genetic;
  network n;
  py::gil_scoped_release unlocked;
  n.g = collecting(n.messages, [&](std::FILE* report) {
    return network_read(path, options, n.summary, report);
  });
  if (!n.summary.empty()) n.messages.push_back(n.summary);
  return n;
}

// A network from (name, name) pairs, in their order, through the builder every reader feeds: a
// pair of one name twice makes its vertex and no edge.
network network_from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                           const std::string& label) {
  network n;
  n.g = graph_new();
  graph_builder builder(*n.g, label);
  for (const auto& [a, b] : pairs) graph_builder_add(builder, a, b);
  graph_builder_finish(builder);
  return n;
}

std::vector<std::string> network_names(const network& n) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(n.g->vertex_count));
  for (const vertex& v : n.g->vertices_by_number) names.push_back(v.name);
  return names;
}

// The distinct edges as pairs of vertex numbers, in the graph's order.
std::vector<std::pair<int32_t, int32_t>> network_edges(const network& n) {
  std::vector<std::pair<int32_t, int32_t>> edges;
  edges.reserve(n.g->edges.size());
  for (const edge& e : n.g->edges) edges.emplace_back(e.u, e.v);
  return edges;
}

}  // namespace

PYBIND11_MODULE(_kovra, m) {
  m.doc() = "The kovra library: networks, similarities, the search and its evaluation.";
  m.attr("__version__") = kv_version();

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const kovra::error& e) {
      PyErr_SetString(is_file_error(e.what()) ? PyExc_OSError : PyExc_ValueError, e.what());
    }
  });

  py::class_<network>(m, "Network")
      .def_property_readonly("vertex_count", [](const network& n) { return n.g->vertex_count; })
      .def_property_readonly("edge_count", [](const network& n) { return n.g->edge_count; })
      .def_readonly("summary", &network::summary)
      .def_readonly("messages", &network::messages)
      .def("names", &network_names, "vertex names by vertex number")
      .def("edges", &network_edges, "distinct edges as pairs of vertex numbers");

  m.def("read_network", &read_network, py::arg("path"), py::arg("min_score") = py::none(),
        py::arg("id_column") = std::string(kDefaultIdColumn), py::arg("keep_genetic") = false,
        "Reads a network file as the command line does.");
  m.def("network_from_pairs", &network_from_pairs, py::arg("pairs"), py::arg("label"),
        "A network from (name, name) pairs; a name paired with itself makes a vertex only.");
}
