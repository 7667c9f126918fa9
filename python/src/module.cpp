// The extension kovra._kovra: the library's networks, similarities, search and evaluation for
// the package kovra (python/kovra/__init__.py), which turns Python's data into these calls and
// their results into Python's. Every failure leaves as a Python exception with the library's
// message; nothing here ends the interpreter.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/kovra.hpp"
#include "io/formats.hpp"
#include "model/carrier.hpp"
#include "model/conserved.hpp"
#include "model/graph.hpp"
#include "cli/settings.hpp"
#include "search/align.hpp"
#include "eval/evaluate.hpp"
#include "io/alignment_files.hpp"
#include "io/annotation_files.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"

namespace py = pybind11;
using namespace kovra;

namespace {

// A network as the library holds it, with what reading it said.
struct network {
  std::unique_ptr<graph> g;
  std::string path;                   // the file read; empty for a network made in memory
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

// A sink that keeps the lines of both kinds, in their order, from any thread.
message_sink collecting_sink(std::vector<std::string>& lines) {
  auto lock = std::make_shared<std::mutex>();
  auto keep = [&lines, lock](std::string_view line) {
    std::lock_guard<std::mutex> hold(*lock);
    lines.emplace_back(line);
  };
  return {keep, keep};
}

// Runs search(token) on a thread of its own while the calling thread watches for Ctrl-C (below).
template <class Result>
Result run_stoppable(const std::function<Result(const stop_token&)>& search,
                     std::atomic<int>& flag, bool& interrupted);

network read_network(const std::string& path, std::optional<double> min_score,
                     const std::string& id_column, bool keep_genetic) {
  network_options options;
  options.min_score = min_score;
  options.id_column = id_column;
  options.keep_genetic = keep_genetic;
  network n;
  n.path = path;
  // On a thread of its own, so that a Ctrl-C stops the reader (which then throws).
  const message_sink sink = collecting_sink(n.messages);
  std::atomic<int> flag{0};
  bool interrupted = false;
  n.g = run_stoppable<std::unique_ptr<graph>>(
      [&](const stop_token& stop) { return network_read(path, options, n.summary, sink, stop); },
      flag, interrupted);
  return n;
}

// A network from (name, name) pairs, in their order, through the builder every reader feeds: a
// pair of one name twice makes its vertex and no edge.
network network_from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                           const std::string& label) {
  network n;
  n.g = graph_from_name_pairs(pairs, label, collecting_sink(n.messages));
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

// Similarities held in Python: (source name, target name, value), or none.
using triple_list = std::optional<std::vector<std::tuple<std::string, std::string, float>>>;

// The scoring context of similarities held in memory, by the pair lists' rules.
std::unique_ptr<carrier> scoring_of(const graph& g1, const graph& g2, measure_kind measure,
                                    float alpha,
                                    const std::vector<std::tuple<std::string, std::string, float>>& triples,
                                    const message_sink& messages) {
  std::vector<similarity_triple> given;
  given.reserve(triples.size());
  for (const auto& [s, t, value] : triples) given.push_back({s, t, value});
  return carrier_from_triples(g1, g2, measure, alpha, given, "similarity", messages);
}

// The settings of a search as Python gives them, checked there; elite is the fraction of -e.
struct search_call {
  std::string measure = "S3";
  float alpha = 1.0f;
  int32_t population = 12;
  double elite = 0.5;
  std::optional<int32_t> generations;
  std::optional<double> seconds;
  int32_t reports = 0;
  int32_t threads = 1;
  uint64_t seed = 0;
  int64_t moves = 0;
  int32_t rounds = 0;
  bool random_start = false;
  network_options reading;  // how network files were read, for the record
};

measure_kind measure_of(const std::string& name) {
  for (measure_kind kind : {measure_kind::ec, measure_kind::ics, measure_kind::s3})
    if (name == measure_name(kind)) return kind;
  kv_fail("Unknown measure: %s (the measures are EC, ICS and S3)", name.c_str());
}

search_settings settings_of(const search_call& call) {
  search_settings s;
  s.genetic.population_size = call.population;
  s.genetic.elite = elite_count(call.elite, call.population);  // as the command line counts -e
  s.genetic.generations = call.generations;
  s.genetic.frequency = call.reports;
  s.local_moves = call.moves;
  s.start.random_start = call.random_start;
  s.rounds.search_rounds = call.rounds;
  s.threads = call.threads;
  s.seed = call.seed;
  s.time_budget = call.seconds;
  return s;
}

// The progress callback: at every report mark when there are reports, else after a generation
// at most five times a second. A callback that raises stops the search; align raises it then.
struct progress_relay {
  py::object callback;
  bool by_reports = false;
  std::chrono::steady_clock::time_point last{};
  std::exception_ptr raised;
  std::atomic<int>* stop = nullptr;

  void call(int32_t generation, double elapsed, double best) {
    if (callback.is_none() || raised) return;
    py::gil_scoped_acquire locked;
    try {
      callback(generation, elapsed, best);
    } catch (py::error_already_set&) {
      raised = std::current_exception();
      stop->store(-1);
    }
  }
  void progress(int32_t generation, double elapsed, double best) {
    if (by_reports) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(200)) return;
    last = now;
    call(generation, elapsed, best);
  }
};

// Runs the search on a thread of its own with the interpreter unlocked, while this thread looks
// for signals every 50 ms: Python runs its signal handlers only here, and a Ctrl-C (a
// KeyboardInterrupt from its handler) sets the stop flag, so that the search ends with its best.
// Any other exception a handler raises, and a second Ctrl-C, also stop it and are raised once
// it has ended.
template <class Result>
Result run_stoppable(const std::function<Result(const stop_token&)>& search,
                     std::atomic<int>& flag, bool& interrupted) {
  const stop_token token{&flag};
  Result result;
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  std::optional<py::error_already_set> raised;
  {
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
      try {
        result = search(token);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> hold(lock);
      done = true;
      done_signal.notify_all();
    });
    for (;;) {
      std::unique_lock<std::mutex> wait(lock);
      if (done_signal.wait_for(wait, std::chrono::milliseconds(50), [&] { return done; })) break;
      wait.unlock();
      py::gil_scoped_acquire locked;
      if (PyErr_CheckSignals() == 0) continue;
      if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) && !interrupted && !raised) {
        PyErr_Clear();
        interrupted = true;
        flag.store(SIGINT);
      } else {
        if (!raised) raised.emplace();  // takes the exception that is set
        PyErr_Clear();
        flag.store(SIGINT);
      }
    }
    worker.join();
  }
  if (raised) throw std::move(*raised);
  if (failure) std::rethrow_exception(failure);
  return result;
}

// The source edges that the image conserves, as pairs of source vertex numbers.
std::vector<std::pair<int32_t, int32_t>> conserved_pairs(const graph& g1, const graph& g2,
                                                         std::span<const int32_t> image) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const edge& e : g1.edges)
    if (conserved_edge(g2, image, e)) pairs.emplace_back(e.u, e.v);
  return pairs;
}

py::dict statistics_dict(const best_statistics& s) {
  py::dict d;
  d["score"] = s.score;
  d["node_score"] = s.node_score;
  d["EC"] = s.ec;
  d["ICS"] = s.ics;
  d["S3"] = s.s3;
  d["node_correctness"] = s.node_correctness;
  d["LCCS_vertices"] = s.lccs.vertices;
  d["LCCS_edges"] = s.lccs.edges;
  return d;
}

// What a network's and the similarity's lines of the run record say: the file, or "in memory".
std::string input_name(const std::string& path) { return path.empty() ? "in memory" : path; }

std::string network_line(const network& n) {
  const graph& g = *n.g;
  return kv_format("%s (%d vert%s, %d edge%s)", input_name(n.path).c_str(), g.vertex_count,
                   g.vertex_count == 1 ? "ex" : "ices", g.edge_count, g.edge_count == 1 ? "" : "s");
}

// "name: value" lines of a record text, in their order.
void add_record_lines(std::vector<std::pair<std::string, std::string>>& into,
                      std::string_view text) {
  for (const std::string& line : split_lines(text)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) into.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
}

// The run record's values as the command line writes them for the same search, but for its
// command line, its files and its times.
std::vector<std::pair<std::string, std::string>> record_of(const search_call& call,
                                                           const search_settings& settings,
                                                           const network& source,
                                                           const network& target,
                                                           const carrier& scoring,
                                                           const std::string& similarity,
                                                           const align_result& r) {
  run_options options;
  options.measure = measure_of(call.measure);
  options.alpha = call.alpha;
  options.search = settings;
  options.network = call.reading;
  std::vector<std::pair<std::string, std::string>> record;
  record.emplace_back("seed", std::to_string(r.seed));
  record.emplace_back("threads", r.threads == settings.threads
                                     ? std::to_string(r.threads)
                                     : kv_format("%d (-t %d)", r.threads, settings.threads));
  add_record_lines(record, settings_record(options));
  record.emplace_back("source network", network_line(source));
  record.emplace_back("target network", network_line(target));
  std::string text = "none";
  if (scoring.use_node_score) {
    text = input_name(similarity) + " (" +
           similarity_summary_text(scoring.summary, source.g->vertex_count) +
           (scoring.sparse ? ", pairs not listed count 0)" : ")");
  }
  record.emplace_back("similarity", text);
  if (scoring.use_node_score) add_record_lines(record, similarity_record_text(scoring.summary));
  record.insert(record.end(), r.record.begin(), r.record.end());
  record.emplace_back("generations run", std::to_string(r.generations_run));
  record.emplace_back("ended", r.ended == "done"     ? "generations done"
                               : r.ended == "budget" ? "time budget"
                                                     : kv_format("signal %d", SIGINT));
  record.emplace_back("best score", kv_format("%f", static_cast<double>(r.best->score)));
  return record;
}

py::dict result_dict(const align_result& r, const graph& g1, const graph& g2,
                     std::vector<std::pair<std::string, std::string>> record,
                     std::vector<std::string> notes) {
  py::dict d;
  d["image"] = r.image;
  d["scores"] = statistics_dict(r.statistics);
  d["conserved"] = conserved_pairs(g1, g2, r.image);
  d["pairs_text"] = r.pairs_text;
  d["stability"] = r.stability;
  d["generations"] = r.generations_run;
  d["seconds"] = r.seconds;
  d["ended"] = r.ended;
  d["seed"] = r.seed;
  d["threads"] = r.threads;
  d["record"] = std::move(record);
  d["round_bests"] = r.round_bests;
  d["messages"] = std::move(notes);
  return d;
}

py::dict align_networks(const network& source, const network& target, const search_call& call,
                        const std::optional<std::string>& similarity_path,
                        const std::optional<std::string>& similarity_name, bool sparse,
                        const triple_list& triples,
                        py::object progress) {
  const measure_kind measure = measure_of(call.measure);
  std::vector<std::string> notes;
  std::unique_ptr<carrier> scoring;
  {
    py::gil_scoped_release unlocked;
    if (triples) {
      scoring = scoring_of(*source.g, *target.g, measure, call.alpha, *triples,
                           collecting_sink(notes));
    } else {
      scoring = carrier_create(*source.g, *target.g, measure, call.alpha,
                               similarity_path ? similarity_path->c_str() : nullptr, sparse,
                               collecting_sink(notes));
    }
  }
  // A Ctrl-C while the inputs were read leaves nothing to keep: it is raised, as it would be
  // after any other call.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  std::atomic<int> flag{0};
  progress_relay relay;
  relay.callback = std::move(progress);
  relay.by_reports = call.reports > 0;
  relay.stop = &flag;
  std::mutex notes_lock;
  align_observer observer;
  observer.progress = [&](int32_t g, double elapsed, double best) { relay.progress(g, elapsed, best); };
  if (relay.by_reports) {
    observer.report = [&](const align_report& r) {
      relay.call(r.generation, r.elapsed, r.statistics.score);
    };
  }
  observer.messages.note = [&](std::string_view line) {
    std::lock_guard<std::mutex> hold(notes_lock);
    notes.emplace_back(line);
  };
  const search_settings settings = settings_of(call);
  bool interrupted = false;
  align_result result = run_stoppable<align_result>(
      [&](const stop_token& token) {
        return align(*source.g, *target.g, *scoring, settings, observer, token);
      },
      flag, interrupted);
  if (relay.raised) std::rethrow_exception(relay.raised);
  return result_dict(result, *source.g, *target.g,
                     record_of(call, settings, source, target, *scoring,
                               similarity_name.value_or(similarity_path.value_or("")), result),
                     std::move(notes));
}

// The alignment files of --evaluate and --consensus, read against the networks; their notes go
// to notes.
std::vector<partial_alignment> alignments_read(const network& source, const network& target,
                                               const std::vector<std::string>& paths,
                                               bool target_first, std::vector<std::string>& notes) {
  std::vector<partial_alignment> alignments;
  for (const std::string& path : paths) {
    alignments.push_back(
        partial_alignment_read(*source.g, *target.g, path, {target_first}, &notes));
  }
  return alignments;
}

// The --evaluate table's text for the alignment files, and the notes reading them gave.
std::pair<std::string, std::vector<std::string>> evaluate_networks(
    const network& source, const network& target, const std::vector<std::string>& paths,
    const std::optional<std::string>& matrix, bool sparse, const triple_list& triples,
    const std::vector<std::string>& annotations, const std::vector<std::string>& source_annotations,
    const std::vector<std::string>& target_annotations, const std::string& aspect,
    bool target_first) {
  std::vector<std::string> notes;
  const message_sink sink = collecting_sink(notes);
  py::gil_scoped_release unlocked;
  const graph& g1 = *source.g;
  const graph& g2 = *target.g;
  std::unique_ptr<carrier> similarity;
  if (matrix) similarity = carrier_create(g1, g2, measure_kind::ec, 1.0f, matrix->c_str(), sparse, sink);
  if (triples) similarity = scoring_of(g1, g2, measure_kind::ec, 1.0f, *triples, sink);
  side_annotations sides;
  const char kept = aspect.empty() ? 0 : aspect[0];
  for (const std::string& path : annotations)
    side_annotations_add(sides, path, kept, std::nullopt, g1, g2, sink);
  for (const std::string& path : source_annotations)
    side_annotations_add(sides, path, kept, annotation_side::source, g1, g2, sink);
  for (const std::string& path : target_annotations)
    side_annotations_add(sides, path, kept, annotation_side::target, g1, g2, sink);
  const bool annotated =
      !annotations.empty() || !source_annotations.empty() || !target_annotations.empty();
  const std::vector<partial_alignment> alignments =
      alignments_read(source, target, paths, target_first, notes);
  const evaluation_inputs inputs{&g1, &g2, similarity.get(), annotated ? &sides : nullptr};
  return {evaluation_table_text(evaluate_table(inputs, paths, alignments)), std::move(notes)};
}

// The --consensus table's text for the alignment files, and the notes reading them gave.
std::pair<std::string, std::vector<std::string>> consensus_networks(
    const network& source, const network& target, const std::vector<std::string>& paths,
    bool target_first) {
  std::vector<std::string> notes;
  py::gil_scoped_release unlocked;
  const std::vector<partial_alignment> alignments =
      alignments_read(source, target, paths, target_first, notes);
  return {consensus_table_text(consensus_table(*source.g, *target.g, alignments)),
          std::move(notes)};
}

}  // namespace

PYBIND11_MODULE(_kovra, m) {
  m.doc() = "The kovra library: networks, similarities, the search and its evaluation.";
  m.attr("__version__") = kv_version();
  m.attr("DEFAULT_ID_COLUMN") = kDefaultIdColumn;

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const kovra::error& e) {
      // A reader that a Ctrl-C stopped throws with the command line's status for it.
      PyObject* kind = e.status == 128 + SIGINT ? PyExc_KeyboardInterrupt
                       : is_file_error(e.what()) ? PyExc_OSError
                                                 : PyExc_ValueError;
      PyErr_SetString(kind, e.what());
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
  py::class_<search_call>(m, "SearchSettings")
      .def(py::init<>())
      .def_readwrite("measure", &search_call::measure)
      .def_readwrite("alpha", &search_call::alpha)
      .def_readwrite("population", &search_call::population)
      .def_readwrite("elite", &search_call::elite)
      .def_readwrite("generations", &search_call::generations)
      .def_readwrite("seconds", &search_call::seconds)
      .def_readwrite("reports", &search_call::reports)
      .def_readwrite("threads", &search_call::threads)
      .def_readwrite("seed", &search_call::seed)
      .def_readwrite("moves", &search_call::moves)
      .def_readwrite("rounds", &search_call::rounds)
      .def_readwrite("random_start", &search_call::random_start)
      .def("read_as", [](search_call& c, std::optional<double> min_score, const std::string& id_column,
                         bool keep_genetic) {
        c.reading = {min_score, id_column, keep_genetic};
      }, py::arg("min_score"), py::arg("id_column"), py::arg("keep_genetic"));
  m.def("align", &align_networks, py::arg("source"), py::arg("target"), py::arg("settings"),
        py::arg("similarity_path") = py::none(), py::arg("similarity_name") = py::none(),
        py::arg("sparse") = false, py::arg("triples") = py::none(),
        py::arg("progress") = py::none(),
        "One search; the interpreter is unlocked while it runs and Ctrl-C stops it.");
  m.def("evaluate", &evaluate_networks, "The --evaluate table's text and the notes.");
  m.def("consensus", &consensus_networks, "The --consensus table's text and the notes.");
  m.def("network_from_pairs", &network_from_pairs, py::arg("pairs"), py::arg("label"),
        "A network from (name, name) pairs; a name paired with itself makes a vertex only.");
}
