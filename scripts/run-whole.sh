#!/usr/bin/env bash
# Runs every test binary whole (all its tests in one process), JOBS at a
# time. CTest gives every test a process of its own; this shows the tests of
# one binary also hold together: no test leans on another's leftovers, and the
# leak check sees the process as a user's program ends. The binaries that
# took longest last time start first, so the runs end near one another. Each one's
# output is kept apart and printed whole when it fails.
set -uo pipefail
bin=${1:?usage: run-whole.sh BIN_DIR [JOBS]}
jobs=${2:-$(nproc)}
times="$bin/../whole-run-times.txt"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Without a last run to go by (a fresh clone), a binary's size stands in for
# how much it tests.
mapfile -t binaries < <(
  for t in "$bin"/*_tests; do
    name=$(basename "$t")
    if [ -f "$times" ]; then
      weight=$(awk -v n="$name" '$1 == n { print $2 }' "$times")
    else
      weight=$(stat -L -c %s "$t")
    fi
    echo "${weight:-0} $name"
  done | sort -k1,1nr -k2 | awk '{ print $2 }')

run_one() {
  local name=$1 from=$SECONDS
  "$bin/$name" --gtest_brief=1 >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.rc"
  echo "$name $((SECONDS - from))" >"$logs/$name.time"
}

running=0
for name in "${binaries[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

failed=0
: >"$logs/times"
for name in "${binaries[@]}"; do
  rc=$(cat "$logs/$name.rc")
  read -r _ took <"$logs/$name.time"
  echo "$name $took" >>"$logs/times"
  summary=$(grep -E '^\[==========\] .* ran\.' "$logs/$name.log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "$name, all tests in one process: passed in ${took} s ${summary#\[==========\] }"
  else
    failed=$((failed + 1))
    echo "$name, all tests in one process: FAILED (exit $rc) after ${took} s; its output:"
    cat "$logs/$name.log"
  fi
done
cp "$logs/times" "$times" 2>/dev/null || true
passed=$((${#binaries[@]} - failed))
echo "binaries: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
