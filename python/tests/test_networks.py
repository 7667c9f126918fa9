"""Networks from files, networkx graphs, pairs and DataFrames: read_network and the conversions
that align, evaluate and consensus share."""
import networkx
import pandas
import pytest

import kovra
from conftest import SOURCE_PAIRS, write_edge_list


def library_network(value):
    """What the library is handed for a network given in any way: its names by vertex number
    and its edges by name."""
    n = kovra._network(value, "source network", {})
    names = n.names()
    return names, sorted(tuple(sorted((names[u], names[v]))) for u, v in n.edges())


def test_read_network_gives_the_files_graph_and_the_command_lines_lines(tmp_path):
    # GW: header, 3 vertices, 2 edges (positions from 1); c has no edge.
    path = tmp_path / "net.gw"
    path.write_text("LEDA.GRAPH\nstring\nshort\n-2\n3\n|{a}|\n|{b}|\n|{c}|\n2\n1 2 0 |{}|\n2 1 0 |{}|\n")
    g = kovra.read_network(path)
    assert isinstance(g, networkx.Graph)
    assert list(g.nodes) == ["a", "b", "c"]
    assert sorted(map(sorted, g.edges)) == [["a", "b"]]
    assert g.graph["name"] == str(path)
    assert g.graph["summary"] == ""
    assert g.graph["messages"][0] == f"Graph {path} read. 3 vertices, 1 edges."


def test_read_network_table_summary_and_min_score(tmp_path):
    # A table with a header and a score column: --min-score keeps the rows scored at least it.
    path = tmp_path / "scored.csv"
    path.write_text("protein1,protein2,score\na,b,0.9\nb,c,0.2\nc,d,0.7\n")
    g = kovra.read_network(path, min_score=0.5)
    assert sorted(map(sorted, g.edges)) == [["a", "b"], ["c", "d"]]
    assert g.graph["summary"].startswith(f"{path}: ")
    assert g.graph["summary"] in g.graph["messages"]


def test_every_way_of_giving_a_network_gives_the_same_network(tmp_path):
    path = write_edge_list(tmp_path / "net.txt", SOURCE_PAIRS)
    expected = library_network(path)
    assert expected[0] == ["a", "b", "c", "d"]  # numbered by first occurrence
    g = networkx.Graph()
    g.add_edges_from(SOURCE_PAIRS)
    frame = pandas.DataFrame(SOURCE_PAIRS, columns=["from", "to"])
    for value in (str(path), SOURCE_PAIRS, iter(SOURCE_PAIRS), g, frame, kovra.read_network(path)):
        assert library_network(value) == expected


def test_networkx_nodes_keep_their_order_and_isolated_nodes():
    g = networkx.Graph()
    g.add_nodes_from(["z", "y", 3])
    g.add_edges_from([("y", "z"), ("y", "y")])  # a self-loop is no edge
    names, edges = library_network(g)
    assert names == ["z", "y", "3"]
    assert edges == [("y", "z")]


@pytest.mark.parametrize("value, words", [
    ([("a", "b", "c")], "expected pairs of names"),
    ([("a", None)], "is None"),
    ([("a", "b\tc")], "without tabs or line ends"),
    (pandas.DataFrame({"a": ["x"], "b": ["y"], "c": ["z"]}), "DataFrame of 2 columns, found 3"),
    (42, "found int"),
])
def test_a_network_that_is_no_network_raises_value_error(value, words):
    with pytest.raises(ValueError, match=words):
        kovra._network(value, "source network", {})
