"""Fixtures of the kovra module's tests: small networks written here, the built command line."""
import os
import pathlib

import pytest

# A 4-cycle with a chord, and a copy of it under other names with one more vertex:
#   a - b          A - B
#   | / |          | / |   E - A
#   d - c          D - C
SOURCE_PAIRS = [("a", "b"), ("b", "c"), ("c", "d"), ("d", "a"), ("b", "d")]
TARGET_PAIRS = [("A", "B"), ("B", "C"), ("C", "D"), ("D", "A"), ("B", "D"), ("E", "A")]


@pytest.fixture
def kovra_binary():
    """The command line built beside the module."""
    path = os.environ.get("KOVRA_BINARY")
    if not path:
        pytest.skip("KOVRA_BINARY is not set (ctest sets it)")
    return path


@pytest.fixture
def examples():
    path = os.environ.get("KOVRA_EXAMPLES")
    return pathlib.Path(path) if path else pathlib.Path(__file__).resolve().parents[2] / "examples"


def write_edge_list(path, pairs):
    path.write_text("".join(f"{a}\t{b}\n" for a, b in pairs))
    return path


@pytest.fixture
def small_files(tmp_path):
    """The two small networks as edge-list files."""
    return (write_edge_list(tmp_path / "source.txt", SOURCE_PAIRS),
            write_edge_list(tmp_path / "target.txt", TARGET_PAIRS))
