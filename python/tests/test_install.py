"""Installing: cmake --install puts kovra where the build's python3 imports it from under the
prefix (the user site for ~/.local), and pip builds and installs it offline."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
PROBE = "import kovra; print(kovra.__file__); print(kovra.align([('a', 'b')], [('x', 'y')], " \
        "generations=1, seed=1, population=2, moves=1).mapping)"


def imported_from(python, home, cwd):
    """Where python, run with HOME=home outside the sources, imports kovra from, and what a
    tiny alignment gives."""
    env = dict(os.environ, HOME=str(home))
    env.pop("PYTHONPATH", None)
    out = subprocess.run([python, "-c", PROBE], env=env, cwd=cwd, capture_output=True, text=True,
                         check=True).stdout.split("\n")
    return pathlib.Path(out[0]), out[1]


def test_cmake_install_to_the_user_base_is_imported(tmp_path):
    build, python = os.environ.get("KOVRA_BUILD_DIR"), os.environ.get("KOVRA_BUILD_PYTHON")
    if not build or not python:
        pytest.skip("KOVRA_BUILD_DIR and KOVRA_BUILD_PYTHON are not set (ctest sets them)")
    prefix = tmp_path / ".local"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], env=dict(
        os.environ, HOME=str(tmp_path)), check=True, capture_output=True)
    where, mapping = imported_from(python, tmp_path, tmp_path)
    assert where.is_relative_to(prefix)
    assert mapping in ("{'a': 'x', 'b': 'y'}", "{'a': 'y', 'b': 'x'}")


@pytest.mark.skipif(bool(os.environ.get("KOVRA_SKIP_PIP")),
                    reason="a sanitizer build: pip's build would be a plain one")
def test_pip_builds_and_installs_offline(tmp_path):
    # A copy of the sources, so that pip's build leaves the work tree as it is.
    sources = tmp_path / "kovra"
    shutil.copytree(SOURCE, sources, ignore=shutil.ignore_patterns(
        ".git", "build", "build-*", "*.egg-info", "__pycache__", "out"))
    target = tmp_path / "site"
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("KOVRA_PIP_JOBS", "4"))
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                    "--no-deps", "--target", target, sources], env=env, check=True,
                   capture_output=True)
    env = dict(os.environ, PYTHONPATH=str(target))
    out = subprocess.run([sys.executable, "-c", PROBE], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout.split("\n")
    assert pathlib.Path(out[0]).is_relative_to(target)
    assert out[1] in ("{'a': 'x', 'b': 'y'}", "{'a': 'y', 'b': 'x'}")
