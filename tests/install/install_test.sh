#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_DIR CMAKE PKG_CONFIG CC VERSION EXAMPLES_DIR
# Installs BUILD_DIR into a fresh prefix, checks what landed there, builds the
# consumer program against it through the CMake package and through
# pkg-config, runs both, the installed host and ds2d and the installed Python
# module. Environment: CONSUMER_FLAGS (extra compiler flags, e.g. sanitizers),
# LIBDIR and GET2DA_PYTHON_DIR (the folders below the prefix), GET2DA_PYTHON (an
# interpreter with numpy).
set -euo pipefail
build=$1 consumer=$2 cmake=$3 pkg_config=$4 cc=$5 version=$6 examples=$7
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

lib=$prefix/$LIBDIR
for f in "$lib/libget2da.so" "$lib/libget2da.so.$major" "$lib/libget2da.so.$version" \
         "$prefix/include/get2da.h" "$prefix/bin/get2da-host" "$lib/pkgconfig/get2da.pc" \
         "$lib/cmake/get2da/get2daConfig.cmake" "$lib/cmake/get2da/get2daConfigVersion.cmake" \
         "$prefix/$GET2DA_PYTHON_DIR/get2da/__init__.py"; do
  [ -e "$f" ] || fail "$f was not installed"
done
# The manual pages, each naming what its program does.
for page in ds2d get2da-host; do
  [ -e "$prefix/share/man/man1/$page.1" ] || fail "the manual page $page.1 was not installed"
done
# The page is read whole first: grep -q leaves a pipe early, which pipefail would
# take for a failure of the command writing into it.
ds2d_page=$(sed 's/\\-/-/g' "$prefix/share/man/man1/ds2d.1")
for command in info check convert dump plot fix-endings; do
  grep -qx "\.B ds2d $command" <<<"$ds2d_page" || fail "ds2d.1 does not give the synopsis of $command"
done
soname=$(objdump -p "$lib/libget2da.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libget2da.so.$major" ] || fail "soname is '$soname', not libget2da.so.$major"

# Through the CMake package.
"$cmake" -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${CONSUMER_FLAGS:-}" \
  -DCMAKE_EXE_LINKER_FLAGS="${CONSUMER_FLAGS:-}" >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "the consumer does not configure against the package"; }
"$cmake" --build "$work/cmake-build" >"$work/build.log" ||
  { cat "$work/build.log"; fail "the consumer does not build against the package"; }
out=$("$work/cmake-build/consumer" "$work/a.bin")
[ "$out" = " CONSUMER READ BACK" ] || fail "consumer (CMake package) printed '$out'"

# Through pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$("$pkg_config" --modversion get2da)" = "$version" ] || fail "get2da.pc has another version"
# shellcheck disable=SC2046
"$cc" ${CONSUMER_FLAGS:-} -o "$work/consumer-pc" "$consumer/consumer.c" \
  $("$pkg_config" --cflags --libs get2da) || fail "the consumer does not build through pkg-config"
out=$(LD_LIBRARY_PATH=$lib "$work/consumer-pc" "$work/b.bin")
[ "$out" = " CONSUMER READ BACK" ] || fail "consumer (pkg-config) printed '$out'"

# The installed host finds the installed library by itself.
out=$("$prefix/bin/get2da-host" --version)
[ "$out" = "get2da-host $version" ] || fail "get2da-host --version printed '$out'"
"$prefix/bin/get2da-host" "$examples/grid-points.dat" >"$work/host.out" ||
  { cat "$work/host.out"; fail "the installed host does not read an example"; }
grep -q "grid          10 x 5" "$work/host.out" || fail "the installed host printed no grid"

out=$("$prefix/bin/ds2d" --version) || fail "ds2d was not installed or does not run"
[[ "$out" == *"$version"* ]] || fail "ds2d --version printed '$out'"

# The installed Python module loads the installed library.
if [[ "${CONSUMER_FLAGS:-}" == *-fsanitize=thread* ]]; then
  export LD_PRELOAD=$("$cc" -print-file-name=libtsan.so)
elif [ -n "${CONSUMER_FLAGS:-}" ]; then
  export LD_PRELOAD=$("$cc" -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0
fi
unset GET2DA_LIBRARY
out=$(cd "$work" && PYTHONPATH=$prefix/$GET2DA_PYTHON_DIR "$GET2DA_PYTHON" -c '
import importlib.metadata, sys, get2da
assert get2da.__file__.startswith(sys.argv[1]), get2da.__file__
assert importlib.metadata.version("get2da") == get2da.__version__ == sys.argv[3]
engines = [e.name for e in importlib.metadata.entry_points(group="xarray.backends")]
assert "get2da" in engines, engines
print(next(get2da.read(sys.argv[2])).data.shape)' "$prefix" "$examples/grid-points.dat" "$version")
[ "$out" = "(5, 10)" ] || fail "the installed Python module printed '$out'"
echo "installed into a temporary prefix and used it: CMake package, pkg-config, host, Python"
