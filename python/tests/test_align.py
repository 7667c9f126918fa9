"""kovra.align: every way of giving the networks and the similarities, equality with the
command line for a seed and a number of generations, Ctrl-C, progress and two searches at once."""
import os
import signal
import subprocess
import threading
import time

import networkx
import pandas
import pytest

import kovra
from conftest import SOURCE_PAIRS, TARGET_PAIRS, write_edge_list

# A short search with local search on the small networks: a few members, moves and generations.
SMALL = dict(generations=4, seed=11, threads=2, population=4, moves=200)
# The same on the bundled yeast networks, long enough for grown starts and two rounds.
YEAST = dict(generations=5, seed=7, threads=2, population=6, moves=20000)


def outcome(result):
    return result.mapping, result.scores


def test_every_way_of_giving_the_networks_aligns_alike(small_files):
    source_file, target_file = small_files
    expected = kovra.align(source_file, target_file, **SMALL)
    assert sorted(expected.mapping) == ["a", "b", "c", "d"]
    assert len(set(expected.mapping.values())) == 4  # one-to-one
    assert set(expected.mapping.values()) <= {"A", "B", "C", "D", "E"}
    assert expected.ended == "done" and expected.generations == 4 and expected.seed == 11
    source_graph, target_graph = networkx.Graph(), networkx.Graph()
    source_graph.add_edges_from(SOURCE_PAIRS)
    target_graph.add_edges_from(TARGET_PAIRS)
    ways = [
        (str(source_file), str(target_file)),
        (SOURCE_PAIRS, TARGET_PAIRS),
        (pandas.DataFrame(SOURCE_PAIRS), pandas.DataFrame(TARGET_PAIRS, columns=["x", "y"])),
        (source_graph, target_graph),
        (kovra.read_network(source_file), kovra.read_network(target_file)),
    ]
    for source, target in ways:
        assert outcome(kovra.align(source, target, **SMALL)) == outcome(expected)


def test_result_scores_conserved_pairs_and_record():
    result = kovra.align(SOURCE_PAIRS, TARGET_PAIRS, **SMALL)
    image = result.mapping
    target_edges = {frozenset(e) for e in TARGET_PAIRS}
    conserved = {frozenset(e) for e in SOURCE_PAIRS if frozenset(map(image.get, e)) in target_edges}
    assert {frozenset(p) for p in result.conserved} == conserved
    assert result.scores["EC"] == pytest.approx(len(conserved) / len(SOURCE_PAIRS))
    assert set(result.scores) == {"score", "node_score", "EC", "ICS", "S3", "node_correctness",
                                  "LCCS_vertices", "LCCS_edges"}
    assert result.record["search rounds"].isdigit()
    frame = result.pairs()
    assert list(frame.columns) == ["source", "target", "round_share", "population_share"]
    assert dict(zip(frame.source, frame.target)) == image


def test_similarity_from_a_dict_a_dataframe_and_a_file(tmp_path):
    # Similar names are similar: a with A, b with B, ...; every other pair 0.
    values = {(s, s.upper()): 1.0 for s in "abcd"}
    values[("a", "E")] = 0.25
    path = tmp_path / "similarity.tsv"
    path.write_text("".join(f"{s}\t{t}\t{v}\n" for (s, t), v in values.items()))
    frame = pandas.DataFrame([(s, t, v) for (s, t), v in values.items()])
    settings = dict(SMALL, alpha=0.5, sparse=True)
    results = [kovra.align(SOURCE_PAIRS, TARGET_PAIRS, similarity=s, **settings)
               for s in (values, frame, path, str(path))]
    for result in results[1:]:
        assert outcome(result) == outcome(results[0])
    mapped = [values.get(pair, 0.0) for pair in results[0].mapping.items()]
    assert results[0].scores["node_score"] == pytest.approx(sum(mapped) / 4)


def read_block(path):
    """The statistics block of a _final_stats.txt file: {key: number}."""
    pairs = (line.split() for line in path.read_text().splitlines() if line.strip())
    return {k: v for k, v in pairs if k != "generation"}


def test_equals_the_command_line_for_a_seed_and_generations(tmp_path, kovra_binary, examples):
    source, target = examples / "yeast0.gw", examples / "yeast5.gw"
    subprocess.run([kovra_binary, "-G", source, "-H", target, "-m", "S3",
                    "-p", str(YEAST["population"]), "-l", str(YEAST["moves"]),
                    "-n", str(YEAST["generations"]), "-t", str(YEAST["threads"]),
                    "-s", str(YEAST["seed"]), "-o", tmp_path / "run"],
                   check=True, capture_output=True)
    result = kovra.align(source, target, **YEAST)
    lines = (tmp_path / "run_final_alignment.txt").read_text().split("\n")
    assert result.mapping == dict(line.split() for line in lines if line)
    block = read_block(tmp_path / "run_final_stats.txt")
    names = {"score": "score", "node_score": "node_score", "EC": "EC_score", "ICS": "ICS_score",
             "S3": "S3_score", "node_correctness": "node_correctness"}
    for ours, theirs in names.items():
        assert f"{result.scores[ours]:f}" == block[theirs]
    assert str(result.scores["LCCS_vertices"]) == block["LCCS_vertices"]
    assert str(result.scores["LCCS_edges"]) == block["LCCS_edges"]
    assert result._pairs_text == (tmp_path / "run_final_pairs.tsv").read_text()
    # The conserved subgraph file names each conserved pair as "s=t i s2=t2".
    sif = (tmp_path / "run_final_visualize.sif").read_text().split("\n")
    conserved = {frozenset(w.split("=")[0] for w in line.split()[::2]) for line in sif if line}
    assert {frozenset(p) for p in result.conserved} == conserved
    # The record's values the search learnt are those of the run record.
    record = dict(line.split(": ", 1) for line in (tmp_path / "run_run.txt").read_text().splitlines()
                  if ": " in line)
    for name in set(record) - {"command", "wall time", "wrote"}:
        assert result.record[name] == record[name], name
    assert set(result.record) == set(record) - {"command", "wall time", "wrote"}


def test_ctrl_c_returns_the_best_so_far_within_a_second(examples):
    sent = []

    def interrupt():
        time.sleep(1.0)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    # A budget far beyond the signal, so that a search that misses it ends all the same.
    result = kovra.align(examples / "yeast0.gw", examples / "yeast25.gw",
                         **dict(YEAST, generations=None, seconds=30))
    returned = time.monotonic()
    sender.join()
    assert result.ended == "interrupted"
    assert returned - sent[0] < 1.0
    assert len(result.mapping) == 1004 and len(set(result.mapping.values())) == 1004
    assert 0 < result.scores["S3"] <= 1
    with pytest.raises(KeyboardInterrupt):
        result.raise_if_interrupted()


def test_two_searches_at_once_in_two_threads(examples):
    # Each alone first, then both at once: the same results.
    calls = [(examples / "yeast0.gw", examples / "yeast5.gw", dict(YEAST, seed=1)),
             (examples / "yeast0.gw", examples / "yeast10.gw", dict(YEAST, seed=2))]
    alone = [outcome(kovra.align(s, t, **settings)) for s, t, settings in calls]
    together = [None, None]
    spans = [None, None]

    def run(k):
        s, t, settings = calls[k]
        result = kovra.align(s, t, **settings)
        ended = time.monotonic()
        together[k] = outcome(result)
        spans[k] = (ended - result.seconds, ended)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone
    # The searches ran at the same time: neither waited for the other to end.
    assert spans[0][0] < spans[1][1] and spans[1][0] < spans[0][1]


def test_progress_is_called_and_a_raising_callback_stops_the_search():
    seen = []
    kovra.align(SOURCE_PAIRS, TARGET_PAIRS, **dict(SMALL, generations=20, reports=4),
                progress=lambda g, seconds, best: seen.append((g, seconds, best)))
    assert [g for g, _, _ in seen] == [0, 5, 10, 15, 20]
    assert all(0 <= best <= 1 for _, _, best in seen)

    def stop(g, seconds, best):
        raise RuntimeError(f"stop at {g}")

    with pytest.raises(RuntimeError, match="stop at"):
        kovra.align(SOURCE_PAIRS, TARGET_PAIRS, **dict(SMALL, generations=10**9, reports=10**9),
                    progress=stop)


def test_a_time_budget_ends_the_search_with_its_best(examples):
    result = kovra.align(examples / "yeast0.gw", examples / "yeast5.gw",
                         **dict(YEAST, generations=None, seconds=0.5))
    assert result.ended == "budget"
    assert result.record["time budget"] != "none" and result.record["ended"] == "time budget"
    assert len(result.mapping) == 1004
