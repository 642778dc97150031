#!/usr/bin/env bash
# Checks that every C++ file in the tree follows .clang-format, so a file
# nobody edited for a while can't drift from the style the rest keeps.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/orva-format.$$; then
  head -n 60 /tmp/orva-format.$$
  rm -f /tmp/orva-format.$$
  echo "Format check: the files above don't follow .clang-format" \
    "(clang-format -i on them fixes it)."
  exit 1
fi
rm -f /tmp/orva-format.$$
echo "Format check: all ${#files[@]} C++ files follow .clang-format."
