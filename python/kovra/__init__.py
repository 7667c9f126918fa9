"""kovra from Python: global alignment of two protein interaction networks.

    import kovra
    result = kovra.align("yeast0.gw", "yeast25.gw", generations=100, seed=1)
    result.scores["S3"], result.mapping["YAL001C"], result.pairs().head()

A network is a networkx graph, an iterable of (name, name) pairs, a pandas DataFrame of two
columns or the path of any network file the command line reads; names are text (other values are
turned into text with str). A vertex of a networkx graph is numbered by its place in G.nodes, a
vertex given by pairs by its first pair, as a file's by its first line; the search depends on
these numbers, so that the same network given in the same order aligns the same for a seed.

Similarities are a dict {(source name, target name): value}, a DataFrame of three columns or the
path of a similarity file. Bad input raises ValueError, a file that cannot be opened or read
OSError, each with the command line's message.

Ctrl-C during align stops the search within a second and align returns the best alignment so
far, with result.ended == "interrupted": the interrupt is taken by align, so that the result is
not lost, and the caller that should stop too checks result.ended (or calls
result.raise_if_interrupted()). A second Ctrl-C before align returns raises KeyboardInterrupt.
"""
import os
import sys
import time

from . import _kovra

__version__ = _kovra.__version__

__all__ = ["align", "evaluate", "consensus", "read_network", "Result"]


def _name(value, what):
    """A vertex name as the library takes it: text without tabs or line ends."""
    if value is None:
        raise ValueError(f"{what}: a vertex name is None")
    name = value if isinstance(value, str) else str(value)
    if not name or any(c in name for c in "\t\n\r"):
        raise ValueError(f"{what}: expected a vertex name without tabs or line ends, found {name!r}")
    return name


def _is_path(value):
    return isinstance(value, (str, bytes, os.PathLike))


def _is_dataframe(value):
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(value, pandas.DataFrame)


def _rows(frame, columns, what):
    """The rows of a DataFrame of exactly `columns` columns, as tuples."""
    if frame.shape[1] != columns:
        raise ValueError(f"{what}: expected a DataFrame of {columns} columns, found {frame.shape[1]}")
    return frame.itertuples(index=False, name=None)


def _pairs(value, what):
    """The (name, name) pairs of a network that is not a file."""
    if hasattr(value, "nodes") and hasattr(value, "edges"):
        # Every node first, paired with itself (a vertex and no edge), so that the numbering
        # follows G.nodes and a node without edges is kept.
        pairs = [(n, n) for n in (_name(v, what) for v in value.nodes)]
        pairs += [(_name(u, what), _name(v, what)) for u, v, *_ in value.edges]
        return pairs
    rows = _rows(value, 2, what) if _is_dataframe(value) else value
    pairs = []
    try:
        for row in rows:
            if _is_path(row) or len(row) != 2:
                raise ValueError(f"{what}: expected pairs of names, found {row!r}")
            pairs.append((_name(row[0], what), _name(row[1], what)))
    except TypeError:
        raise ValueError(f"{what}: expected a networkx graph, pairs of names, a DataFrame of two "
                         f"columns or a file name, found {type(value).__name__}") from None
    return pairs


def _network(value, what, reading):
    """The library's network of a network given in any of the accepted ways."""
    if isinstance(value, _kovra.Network):
        return value
    if _is_path(value):
        return _kovra.read_network(os.fsdecode(value), **reading)
    return _kovra.network_from_pairs(_pairs(value, what), what)


def _reading(min_score, id_column, keep_genetic):
    """The options of the network readers, as the command line's --min-score, --id-column and
    --keep-genetic."""
    reading = {"min_score": min_score, "keep_genetic": bool(keep_genetic)}
    if id_column is not None:
        reading["id_column"] = id_column
    return reading


def read_network(path, min_score=None, id_column=None, keep_genetic=False):
    """Reads a network file as the command line does and returns it as a networkx Graph.

    The nodes come in the library's vertex order (so that aligning the graph aligns the file);
    G.graph holds "name" (the path), "summary" (what a database export or a table kept and left
    out, "" for the plain formats) and "messages" (the lines the command line prints).
    """
    import networkx

    n = _kovra.read_network(os.fsdecode(path), **_reading(min_score, id_column, keep_genetic))
    names = n.names()
    g = networkx.Graph(name=os.fsdecode(path), summary=n.summary, messages=list(n.messages))
    g.add_nodes_from(names)
    g.add_edges_from((names[u], names[v]) for u, v in n.edges())
    return g


# The recommended search of the command line (-m S3 -p 12 -l 200000): what align does unless told
# otherwise.
_DEFAULTS = {"population": 12, "elite": 0.5, "moves": 200000, "rounds": 0, "random_start": False,
             "reports": 0}
# Settings of the readers, not of the search.
_READING = ("min_score", "id_column", "keep_genetic")


class Result:
    """What align found.

    mapping: {source name: target name}; scores: score, node_score, EC, ICS, S3,
    node_correctness, LCCS_vertices, LCCS_edges (as the final statistics); record: the run
    record's values {name: value}; conserved: the source interactions whose image is a target
    interaction, as (name, name) pairs; ended: "done", "budget" or "interrupted"; seed,
    generations (run), seconds, threads (run on), stability (None without one) and messages
    (the notes the command line prints on standard error).
    """

    def __init__(self, found, source_names, target_names):
        self.mapping = {s: target_names[t] for s, t in zip(source_names, found["image"])}
        self.scores = dict(found["scores"])
        self.record = dict(found["record"])
        self.conserved = [(source_names[u], source_names[v]) for u, v in found["conserved"]]
        self.ended = found["ended"]
        self.seed = found["seed"]
        self.generations = found["generations"]
        self.seconds = found["seconds"]
        self.threads = found["threads"]
        self.stability = found["stability"] if found["stability"] >= 0 else None
        self.messages = list(found["messages"])
        self._pairs_text = found["pairs_text"]

    def pairs(self):
        """The mapping as a DataFrame, a row per source protein: source, target and, with local
        search, round_share and population_share (how many of the rounds' bests and of the final
        population map the source protein alike, as _final_pairs.tsv)."""
        import io
        import pandas

        if self._pairs_text:
            return pandas.read_csv(io.StringIO(self._pairs_text), sep="\t", dtype={"source": str, "target": str},
                                   keep_default_na=False, na_values={"round_share": ["NA"],
                                                                     "population_share": ["NA"]})
        return pandas.DataFrame(list(self.mapping.items()), columns=["source", "target"])

    def raise_if_interrupted(self):
        """Raises KeyboardInterrupt when a Ctrl-C ended the search: for a caller that should stop
        with it."""
        if self.ended == "interrupted":
            raise KeyboardInterrupt

    def __repr__(self):
        return (f"<kovra.Result {len(self.mapping)} pairs, S3 {self.scores['S3']:.6f}, "
                f"{self.generations} generations, {self.ended}>")


def _check(name, value, least, most, whole):
    """The range checks of the command line's options, for align's settings."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) or (
            whole and value != int(value)) or not least <= value <= most:
        kind = "a whole number" if whole else "a number"
        raise ValueError(f"{name} must be {kind} from {least} to {most}, not {value!r}")
    return int(value) if whole else float(value)


def _search_settings(measure, seconds, generations, threads, seed, alpha, settings):
    unknown = sorted(set(settings) - set(_DEFAULTS) - set(_READING) - {"sparse"})
    if unknown:
        raise TypeError(f"align() got an unexpected keyword argument {unknown[0]!r}")
    values = dict(_DEFAULTS, **{k: v for k, v in settings.items() if k in _DEFAULTS})
    if seconds is None and generations is None:
        raise ValueError("align needs generations (a number of generations) or seconds (a time "
                         "budget)")
    s = _kovra.SearchSettings()
    s.measure = measure
    s.alpha = _check("alpha", alpha, 0, 1, False)
    s.population = _check("population", values["population"], 1, 10**8, True)
    s.elite = _check("elite", values["elite"], 0, 1, False)
    if generations is not None:
        s.generations = _check("generations", generations, 0, 10**9, True)
    if seconds is not None:
        s.seconds = _check("seconds", seconds, 0, 10**9, False)
    s.reports = _check("reports", values["reports"], 0, 10**9, True)
    if threads is None:
        threads = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 1
    s.threads = _check("threads", threads, 1, 1024, True)
    s.seed = _check("seed", int(time.time()) % 2**32 if seed is None else seed, 0, 2**32 - 1, True)
    s.moves = _check("moves", values["moves"], 0, 10**9, True)
    s.rounds = _check("rounds", values["rounds"], 0, 1024, True)
    s.random_start = bool(values["random_start"])
    return s


def align(source, target, measure="S3", seconds=None, generations=None, threads=None, seed=None,
          similarity=None, alpha=1.0, progress=None, **settings):
    """Aligns source (the smaller network) with target; returns a Result.

    The search is the command line's recommended one unless settings say otherwise: measure
    "EC", "ICS" or "S3" (-m), population=12 (-p), moves=200000 (-l, 0 for the plain genetic
    search), elite=0.5 (-e), rounds (-r, 0: by the budget), random_start (--random-start),
    reports (-f: how many report marks). It runs for `generations` (-n) or `seconds` (-T), on
    `threads` (-t, default: every core the process may use; the result does not depend on it),
    from `seed` (-s, default: the clock; result.seed says which). similarity (-d) with alpha
    (-a) and sparse (-z, for a file); min_score, id_column and keep_genetic read network files
    as --min-score, --id-column and --keep-genetic do. progress(generation, seconds, best score)
    is called at each report mark, or without reports at most five times a second.
    For the same networks, seed and generations the result is that of the command line.
    """
    reading = _reading(settings.get("min_score"), settings.get("id_column"),
                       settings.get("keep_genetic", False))
    call = _search_settings(measure, seconds, generations, threads, seed, alpha, settings)
    call.read_as(**dict({"id_column": _kovra.DEFAULT_ID_COLUMN}, **reading))
    g1 = _network(source, "source network", reading)
    g2 = _network(target, "target network", reading)
    if similarity is None and alpha != 1.0:
        raise ValueError("alpha weighs the similarity: give similarity too")
    if similarity is None or _is_path(similarity):
        path = None if similarity is None else os.fsdecode(similarity)
        found = _kovra.align(g1, g2, call, similarity_path=path, similarity_name=path,
                             sparse=bool(settings.get("sparse", False)), progress=progress)
    else:
        # Held in memory by the library, taken by the pair lists' rules.
        found = _kovra.align(g1, g2, call, triples=list(_triples(similarity)), progress=progress)
    return Result(found, g1.names(), g2.names())


def _triples(similarity):
    """(source name, target name, value) of a dict or a DataFrame of three columns."""
    what = "similarity"
    if _is_dataframe(similarity):
        rows = _rows(similarity, 3, what)
    elif isinstance(similarity, dict):
        rows = ((s, t, v) for (s, t), v in similarity.items())
    else:
        raise ValueError(f"{what}: expected a dict {{(source, target): value}}, a DataFrame of "
                         f"three columns or a file name, found {type(similarity).__name__}")
    for s, t, v in rows:
        yield _name(s, what), _name(t, what), float(v)


def _table(text, names):
    """A table the command line prints (tab-separated, a header, "NA" for no value) as a
    DataFrame; the columns in names stay text."""
    import io
    import pandas

    return pandas.read_csv(io.StringIO(text), sep="\t", dtype={n: str for n in names},
                           keep_default_na=False, na_values=["NA"])


class _alignment_files:
    """The alignments to score as files the library reads: a file name as it is, a mapping
    (a dict {source: target} or a Result) in a temporary file; labels are the names of the
    table's rows (the file name, or "alignment K" for the K-th alignment given, from 1)."""

    def __init__(self, alignments):
        if _is_path(alignments) or isinstance(alignments, (dict, Result)):
            alignments = [alignments]
        self.alignments = list(alignments)
        self.folder = None

    def __enter__(self):
        import tempfile

        paths, labels = [], []
        for k, a in enumerate(self.alignments, 1):
            if _is_path(a):
                paths.append(os.fsdecode(a))
                labels.append(os.fsdecode(a))
                continue
            mapping = a.mapping if isinstance(a, Result) else a
            if not isinstance(mapping, dict):
                raise ValueError(f"alignment {k}: expected a file name, a dict {{source: target}} "
                                 f"or a kovra.Result, found {type(a).__name__}")
            if self.folder is None:
                self.folder = tempfile.mkdtemp(prefix="kovra-")
            path = os.path.join(self.folder, f"alignment {k}")
            with open(path, "w") as out:
                out.writelines(f"{_name(s, f'alignment {k}')}\t{_name(t, f'alignment {k}')}\n"
                               for s, t in mapping.items())
            paths.append(path)
            labels.append(f"alignment {k}")
        return paths, labels

    def __exit__(self, kind, error, trace):
        if self.folder is not None:
            import shutil

            shutil.rmtree(self.folder, ignore_errors=True)
            # A message about a mapping names it as the table does, not by its temporary file.
            if isinstance(error, (ValueError, OSError)) and self.folder in str(error):
                raise type(error)(str(error).replace(self.folder + os.sep, "")) from None


def _annotation_files(annotations):
    """--annotations, --annotations-source and --annotations-target: a file name or a list of
    them (each goes to the network it names more proteins of), or a dict with "source" and
    "target" lists."""
    def names(value):
        if value is None:
            return []
        return [os.fsdecode(value)] if _is_path(value) else [os.fsdecode(v) for v in value]

    if isinstance(annotations, dict):
        unknown = set(annotations) - {"source", "target"}
        if unknown:
            raise ValueError(f"annotations: expected the keys source and target, found {unknown}")
        return [], names(annotations.get("source")), names(annotations.get("target"))
    return names(annotations), [], []


def _evaluation_call(source, target, settings):
    reading = _reading(settings.pop("min_score", None), settings.pop("id_column", None),
                       settings.pop("keep_genetic", False))
    target_first = bool(settings.pop("target_first", False))
    if settings:
        raise TypeError(f"unexpected keyword argument {sorted(settings)[0]!r}")
    return (_network(source, "source network", reading),
            _network(target, "target network", reading), target_first)


def evaluate(source, target, alignments, similarity=None, annotations=None, aspect=None,
             sparse=False, **settings):
    """Scores alignments as --evaluate does and returns its table as a DataFrame, a row per
    alignment: file, mapped, mapped_share, EC, ICS, S3, LCCS_vertices, LCCS_edges, node_score,
    node_correctness and the GO columns (NaN where a value does not apply).

    alignments: a file name, a dict {source: target}, a Result, or a list of them. similarity
    (-d, as for align; sparse as -z for a file), annotations (a GO file or a list of them, or {"source": [...],
    "target": [...]}) and aspect ("P", "F" or "C") as the options of --evaluate;
    target_first, min_score, id_column and keep_genetic too.
    """
    g1, g2, target_first = _evaluation_call(source, target, settings)
    any_side, source_side, target_side = _annotation_files(annotations)
    if aspect is not None and aspect not in ("P", "F", "C"):
        raise ValueError(f"aspect must be P, F or C, not {aspect!r}")
    matrix = os.fsdecode(similarity) if _is_path(similarity) else None
    triples = None if similarity is None or matrix else list(_triples(similarity))
    with _alignment_files(alignments) as (paths, labels):
        text, notes = _kovra.evaluate(g1, g2, paths, matrix, bool(sparse), triples, any_side,
                                      source_side, target_side, aspect or "", target_first)
    frame = _table(text, ["file"])
    frame["file"] = labels
    frame.attrs["messages"] = list(notes)
    return frame


def consensus(source, target, alignments, **settings):
    """The pairs that the alignments map, as --consensus gives them: a DataFrame of source,
    target, count (how many alignments map the pair) and frequency (count / alignments), the
    most frequent first. alignments as for evaluate; target_first, min_score, id_column and
    keep_genetic as the options of --consensus."""
    g1, g2, target_first = _evaluation_call(source, target, settings)
    with _alignment_files(alignments) as (paths, _):
        text, notes = _kovra.consensus(g1, g2, paths, target_first)
    frame = _table(text, ["source", "target"])
    frame.attrs["messages"] = list(notes)
    return frame

