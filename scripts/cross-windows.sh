#!/usr/bin/env bash
# Cross-compiles the Windows program's own code with mingw-w64, so it keeps
# building and linking on a Linux machine where no Windows Qt exists. The
# program is linked without the toolkit; the file that joins it to Qt is
# checked against this machine's Qt headers, which declare the same API.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WIN32:-build-win32}
CXX=x86_64-w64-mingw32-g++

cmake -S launcher/win32 -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" > /dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
# The resources went in: the version block and the manifest.
strings -el "$BUILD/orva.exe" > "$BUILD/wide-strings.txt"
strings "$BUILD/orva.exe" > "$BUILD/strings.txt"
grep -qx "1.0.0+1" "$BUILD/wide-strings.txt"
grep -q "PerMonitorV2" "$BUILD/strings.txt"

# The C library's own folder must stay out of the search path: only the Qt,
# QCoro and JSON folders are taken from this machine.
mkdir -p "$BUILD/include"
ln -sfn /usr/include/nlohmann "$BUILD/include/nlohmann"
QT_FLAGS=()
for flag in $(pkg-config --cflags-only-I Qt6Widgets); do
  [ "$flag" = "-I/usr/include" ] || QT_FLAGS+=("-isystem" "${flag#-I}")
done
"$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes \
  -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 \
  "${QT_FLAGS[@]}" -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro \
  -isystem /usr/include/qcoro6/QCoro -isystem "$BUILD/include" \
  -Ilauncher -Ilauncher/win32 -Iapp -Iapp/core launcher/win32/qt_view_controller.cpp
echo "built $BUILD/orva.exe; the Qt side compiles"
