#!/usr/bin/env bash
# Configures a build directory with the given CMake arguments. When the
# arguments differ from those the directory was last configured with, the
# cache starts afresh, so a flag that was dropped does not linger in it.
# Usage: configure.sh BUILD_DIR [cmake arguments...]
set -euo pipefail
dir=$1
shift
stamp="$dir/.configure-args"
args="$*"
if [ -f "$dir/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$args" ]; then
  exit 0
fi
fresh=()
[ -f "$dir/CMakeCache.txt" ] && fresh=(--fresh)
cmake "${fresh[@]}" -S . -B "$dir" "$@"
printf '%s' "$args" > "$stamp"
