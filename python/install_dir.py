"""Prints the folder, relative to the prefix given, where this interpreter
looks for packages installed under that prefix: the shortest of its own
schemes' package folders below the prefix that it searches, else its
posix_prefix scheme's for that prefix. Used by CMake for GET2DA_PYTHON_DIR."""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
base = {"base": sys.base_prefix, "platbase": sys.base_exec_prefix}
searched = {os.path.normpath(p) for p in sys.path if p}
found = []
for scheme in sysconfig.get_scheme_names():
    if any(word in scheme for word in ("user", "home", "venv", "nt", "osx")):
        continue
    path = os.path.normpath(sysconfig.get_path("purelib", scheme, vars=base))
    if path in searched and path.startswith(prefix + os.sep):
        found.append(os.path.relpath(path, prefix))
if not found:
    found.append(os.path.relpath(sysconfig.get_path(
        "purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix}), prefix))
print(min(found, key=lambda p: (p.count(os.sep), p)))
