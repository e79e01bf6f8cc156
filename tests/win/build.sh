#!/bin/bash
# Configures (once) and builds the Windows host and its tests with mingw-w64, in a build folder
# of its own. Runs no Windows program: the tests run later, under wine (run-tests.sh).
# Usage: build.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
src=$1 build=$2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
