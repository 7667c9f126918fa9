"""Prints the folder under an install prefix where this interpreter imports packages from.

Usage: python3 site_dir.py PREFIX. The user site when PREFIX is the user base (~/.local), else
the first folder of the interpreter's search path under PREFIX (Debian's python3 reads
/usr/local/lib/python3.X/dist-packages), else PREFIX/lib/python3.X/site-packages, which then
needs to be on PYTHONPATH (said on standard error).
"""
import os
import site
import sys


def main():
    prefix = os.path.realpath(sys.argv[1])
    version = f"python{sys.version_info[0]}.{sys.version_info[1]}"
    candidates = [site.getusersitepackages()] + site.getsitepackages() + sys.path
    for folder in candidates:
        folder = os.path.realpath(folder)
        if folder.startswith(prefix + os.sep) and folder.endswith(("site-packages", "dist-packages")):
            print(folder)
            return
    folder = os.path.join(prefix, "lib", version, "site-packages")
    print(f"{sys.executable} does not import from {prefix}: add {folder} to PYTHONPATH",
          file=sys.stderr)
    print(folder)


if __name__ == "__main__":
    main()
