#!/usr/bin/env bash
# Cross-compiles the Windows program's own code (without the toolkit) with
# mingw-w64, so it keeps building and linking on a Linux machine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WIN32:-build-win32}
cmake -S launcher/win32 -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" > /dev/null
cmake --build "$BUILD"
file "$BUILD/orva.exe" 2>/dev/null || ls -l "$BUILD/orva.exe"
