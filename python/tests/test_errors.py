"""Bad input raises ValueError, a file that cannot be opened OSError, each with the command
line's message naming the file and line; the interpreter goes on."""
import re

import pytest

import kovra
from conftest import SOURCE_PAIRS, TARGET_PAIRS


SMALL = dict(generations=2, seed=1, threads=1, population=4, moves=100)


def test_a_missing_network_file_raises_os_error(tmp_path):
    missing = tmp_path / "missing.txt"
    with pytest.raises(OSError, match=f"^Couldn't open network file: {re.escape(str(missing))}"):
        kovra.read_network(missing)
    with pytest.raises(OSError, match="Couldn't open network file"):
        kovra.align(missing, TARGET_PAIRS, **SMALL)


def test_a_bad_line_raises_value_error_naming_the_file_and_line(tmp_path):
    path = tmp_path / "net.txt"
    path.write_text("a b\nlonely\n")
    with pytest.raises(ValueError, match=re.escape(f"{path}:2: expected two names")):
        kovra.read_network(path)
    with pytest.raises(ValueError, match=re.escape(f"{path}:2: ")):
        kovra.align(path, TARGET_PAIRS, **SMALL)


def test_a_bad_similarity_file_raises_value_error_naming_the_file_and_line(tmp_path):
    path = tmp_path / "similarity.tsv"
    path.write_text("a\tA\t0.5\nb\tB\tmuch\n")
    with pytest.raises(ValueError, match=re.escape(f'(line = 2, field 3 "much" is not a number): {path}')):
        kovra.align(SOURCE_PAIRS, TARGET_PAIRS, similarity=path, sparse=True, **SMALL)


@pytest.mark.parametrize("call, words", [
    (dict(source=TARGET_PAIRS, target=SOURCE_PAIRS),
     "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2"),
    (dict(measure="XX"), "Unknown measure: XX"),
    (dict(population=0), "population must be a whole number"),
    (dict(alpha=0.5), "alpha weighs the similarity"),
])
def test_bad_settings_raise_value_error(call, words):
    arguments = dict(dict(source=SOURCE_PAIRS, target=TARGET_PAIRS), **SMALL)
    arguments.update(call)
    with pytest.raises(ValueError, match=words):
        kovra.align(**arguments)


def test_an_unknown_setting_is_a_type_error():
    with pytest.raises(TypeError, match="'populaton'"):
        kovra.align(SOURCE_PAIRS, TARGET_PAIRS, populaton=4, generations=1)
