"""Builds the extension kovra._kovra with CMake (python/CMakeLists.txt) for the interpreter that
runs pip, and packages it with python/kovra."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    """The project's version, as CMakeLists.txt sets it."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(kovra VERSION ([0-9.]+)", text).group(1)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DKOVRA_TESTS=OFF", "-DKOVRA_PYTHON=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_kovra", "-j", jobs],
                       check=True)
        built = next((build / "python" / "kovra").glob("_kovra*"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    packages=["kovra"],
    package_dir={"": "python"},
    ext_modules=[Extension("kovra._kovra", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
    options={"build": {"build_base": "build-pip"}},
)
