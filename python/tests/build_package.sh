#!/usr/bin/env bash
# build_package.sh PYTHON SOURCE VERSION
# Builds the sdist and the wheel of the package at SOURCE offline and checks
# that the wheel carries the version, the modules and the xarray engine.
set -euo pipefail
python=$1 source=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cp -r "$source/pyproject.toml" "$source/README.md" "$source/get2da" "$work/src/"
(cd "$work/src" && "$python" -m build --no-isolation --outdir "$work/dist" . >"$work/build.log" 2>&1) ||
  { cat "$work/build.log"; exit 1; }
wheel=$work/dist/get2da-$version-py3-none-any.whl
[ -f "$work/dist/get2da-$version.tar.gz" ] || { echo "no sdist of version $version"; ls "$work/dist"; exit 1; }
"$python" - "$wheel" "$version" <<'PY'
import sys, zipfile
wheel, version = sys.argv[1:]
with zipfile.ZipFile(wheel) as z:
    names = set(z.namelist())
    info = f"get2da-{version}.dist-info/"
    for name in ("get2da/__init__.py", "get2da/_version.py", "get2da/xarray_backend.py",
                 info + "METADATA", info + "entry_points.txt"):
        assert name in names, f"the wheel lacks {name}"
    assert f"Version: {version}\n" in z.read(info + "METADATA").decode()
    entry = z.read(info + "entry_points.txt").decode()
    assert "[xarray.backends]" in entry and "get2da.xarray_backend:Get2daBackendEntrypoint" in entry, entry
print(f"built {wheel.rsplit('/', 1)[1]} and its sdist")
PY
