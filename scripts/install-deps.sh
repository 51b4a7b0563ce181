#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Runs apt-get directly as root, otherwise through sudo.
set -euo pipefail
packages=(cmake ninja-build g++ gfortran make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libf2c2-dev python3 python3-numpy libpng-dev libfreetype-dev fonts-dejavu-core
          python3-xarray python3-dask python3-distributed python3-netcdf4 python3-setuptools
          python3-venv python3-pip python3-build libnetcdf-dev netcdf-bin libfast-float-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
