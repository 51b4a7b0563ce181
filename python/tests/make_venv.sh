#!/usr/bin/env bash
# make_venv.sh PYTHON SOURCE VENV
# Makes VENV (a venv that sees the system's packages: numpy, xarray, dask) and
# installs the package at SOURCE into it with pip, offline, from a copy (pip
# builds in the tree it is given).
set -euo pipefail
python=$1 source=$2 venv=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
mkdir "$work/src"
cp -r "$source/pyproject.toml" "$source/README.md" "$source/get2da" "$work/src/"
"$venv/bin/python" -m pip install --no-build-isolation --no-index --no-deps --quiet "$work/src"
"$venv/bin/python" -c 'import get2da, sys; assert get2da.__file__.startswith(sys.prefix), get2da.__file__'
