#!/usr/bin/env bash
# Runs clang-tidy 14 (the checks of .clang-tidy) over the program's sources in
# src/; any warning fails. The compile commands come from a tree of its own,
# build-tidy/, which is configured but never built: nothing in src/ needs a
# generated file to be analysed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out=build-tidy
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_TESTS=OFF -DVORN_BENCH=OFF \
  >/dev/null
status=0
run-clang-tidy -j"$(nproc)" -quiet -p "$out" "^$root/src/" >"$out/tidy.log" 2>&1 || status=$?
# Without its colours, the command line of each file and the counts of
# warnings in system headers (not ours, not shown): what remains is a finding.
sed -r 's/\x1b\[[0-9;]*m//g' "$out/tidy.log" |
  grep -v -E '^[0-9]+ warnings? generated\.$|^clang-tidy-14 ' || true
if [[ $status -ne 0 ]]; then
  echo "tidy: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "tidy: src/ is clean"
