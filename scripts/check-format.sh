#!/usr/bin/env bash
# Checks the formatting of the C++ lines changed since a commit (default: the
# parent of HEAD, so a fresh clone of main checks what its newest commit
# brought). Old lines stay as they are until someone edits them.
set -euo pipefail
cd "$(dirname "$0")/.."
base="${1:-HEAD~1}"
if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
  echo "Format check: no commit $base to compare with, nothing to check."
  exit 0
fi
# git clang-format exits 0 either way; a clean check prints no diff.
out=$(git clang-format --quiet --diff --extensions c,cc,cpp,h,hpp "$base" 2>&1)
if [ -n "$out" ]; then
  echo "$out"
  echo "Format check: the lines above, changed since $base, don't follow .clang-format" \
    "(git clang-format $base fixes them)."
  exit 1
fi
echo "Format check: the lines changed since $base follow .clang-format."
