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
