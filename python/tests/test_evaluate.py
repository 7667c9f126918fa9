"""kovra.evaluate and kovra.consensus: the tables of --evaluate and --consensus as DataFrames,
for alignment files, dicts and results alike."""
import math
import subprocess

import pandas
import pytest

import kovra
from conftest import SOURCE_PAIRS, TARGET_PAIRS



@pytest.fixture
def two_alignments(tmp_path, small_files):
    """Two alignment files of the small networks: the identity by name, and one that moves d."""
    first, second = tmp_path / "first.txt", tmp_path / "second.txt"
    first.write_text("a A\nb B\nc C\nd D\n")
    second.write_text("a A\nb B\nc C\nd E\n")
    return first, second


def cli_table(kovra_binary, mode, files, small_files, *options):
    source, target = small_files
    out = subprocess.run([kovra_binary, mode, *map(str, files), "-G", source, "-H", target,
                          *options], check=True, capture_output=True, text=True).stdout
    rows = [line.split("\t") for line in out.splitlines()]
    return rows[0], rows[1:]


def cells(frame):
    """A DataFrame's rows as the command line prints them ("%f" numbers, "NA")."""
    def cell(value):
        if isinstance(value, float):
            return "NA" if math.isnan(value) else f"{value:f}"
        return str(value)
    return [[cell(v) for v in row] for row in frame.itertuples(index=False)]


def test_evaluate_gives_the_command_lines_table(kovra_binary, small_files, two_alignments):
    header, rows = cli_table(kovra_binary, "--evaluate", two_alignments, small_files)
    frame = kovra.evaluate(*small_files, list(two_alignments))
    assert list(frame.columns) == header
    assert cells(frame) == rows
    assert frame.EC.tolist() == [1.0, pytest.approx(3 / 5)]
    assert math.isnan(frame.GO_consistency[0])


def test_evaluate_takes_dicts_and_results_alike(small_files, two_alignments):
    from_files = kovra.evaluate(SOURCE_PAIRS, TARGET_PAIRS, list(two_alignments))
    result = kovra.align(SOURCE_PAIRS, TARGET_PAIRS, generations=2, seed=3, population=4, moves=50)
    mappings = [dict(zip("abcd", "ABCD")), dict(zip("abcd", "ABCE")), result]
    frame = kovra.evaluate(SOURCE_PAIRS, TARGET_PAIRS, mappings)
    assert frame.file.tolist() == ["alignment 1", "alignment 2", "alignment 3"]
    assert cells(frame.drop(columns="file"))[:2] == cells(from_files.drop(columns="file"))
    assert frame.S3[2] == pytest.approx(result.scores["S3"])


def test_evaluate_with_similarity_and_annotations(tmp_path, small_files, two_alignments):
    similarity = {("a", "A"): 1.0, ("d", "E"): 0.5}
    source_go, target_go = tmp_path / "source_go.txt", tmp_path / "target_go.txt"
    source_go.write_text("a GO:0000001\nd GO:0000002\n")
    target_go.write_text("A GO:0000001\nE GO:0000002\nD GO:0000003\n")
    frame = kovra.evaluate(*small_files, list(two_alignments), similarity=similarity,
                           annotations={"source": [source_go], "target": [target_go]})
    assert frame.node_score.tolist() == [pytest.approx(1 / 4), pytest.approx(1.5 / 4)]
    assert frame.GO_consistency.tolist() == [pytest.approx(0.5), pytest.approx(1.0)]
    # Files given together go to the network whose proteins they name.
    matched = kovra.evaluate(*small_files, list(two_alignments), similarity=similarity,
                             annotations=[target_go, source_go])
    assert cells(matched) == cells(frame)


def test_consensus_gives_the_command_lines_table(kovra_binary, small_files, two_alignments):
    header, rows = cli_table(kovra_binary, "--consensus", two_alignments, small_files)
    frame = kovra.consensus(*small_files, list(two_alignments))
    assert list(frame.columns) == header
    assert cells(frame) == rows
    assert frame[frame.source == "a"]["count"].tolist() == [2]
    assert sorted(frame[frame.source == "d"].target) == ["D", "E"]


def test_a_bad_mapping_is_named_as_its_row():
    with pytest.raises(ValueError, match=r"^Name Q is in neither network: alignment 2:1: "):
        kovra.evaluate(SOURCE_PAIRS, TARGET_PAIRS, [dict(zip("abcd", "ABCD")), {"a": "Q"}])
