#!/usr/bin/env bash
# Builds one libFuzzer target with clang++ and runs it briefly over a seed corpus.
#
#   run_fuzz.sh SOURCE_DIR BUILD_DIR TARGET CORPUS_DIR [SECONDS]
#   run_fuzz.sh SOURCE_DIR BUILD_DIR --build-only
#
# The second form builds every target and runs none: the tests build once
# (fuzz.build) and then run the targets side by side, each with
# VORN_FUZZ_PREBUILT=1, which skips the build (two builds in one tree at
# once would trip over each other) and needs the target there.
#
# SOURCE_DIR  the project's source tree
# BUILD_DIR   where fuzz/standalone is configured and built (kept between runs)
# TARGET      the fuzz target (an executable of fuzz/standalone)
# CORPUS_DIR  the committed seeds (the files directly in it; fuzz/corpus keeps
#             the other targets' seeds in subfolders); they are copied to a
#             temporary directory, so the fuzzer's new inputs never land in the
#             source tree
# SECONDS     how long to fuzz (default 20)
#
# Fails (non-zero) when clang++ or the libFuzzer runtime is missing, when the
# build fails, when the corpus is empty, or when the target crashes, leaks,
# trips a sanitizer or aborts. Crash inputs are kept in BUILD_DIR/artifacts.
# Environment: VORN_FUZZ_CXX picks the compiler (default clang++, then clang++-14).
set -euo pipefail

build_only=
if [ $# -eq 3 ] && [ "$3" = --build-only ]; then
  build_only=1
elif [ $# -lt 4 ]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR TARGET CORPUS_DIR [SECONDS]" >&2
  echo "       $0 SOURCE_DIR BUILD_DIR --build-only" >&2
  exit 2
fi
src=$1 build=$2 target=${3:-} corpus=${4:-} seconds=${5:-20}

fail() {
  echo "run_fuzz.sh: FAILED: $*" >&2
  exit 1
}

probe=
work=
cleanup() {
  [ -z "$probe" ] || rm -rf "$probe"
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT

build_targets() {
  cxx=${VORN_FUZZ_CXX:-}
  if [ -z "$cxx" ]; then
    for c in clang++ clang++-14; do
      if command -v "$c" >/dev/null 2>&1; then cxx=$(command -v "$c"); break; fi
    done
  fi
  [ -n "$cxx" ] && command -v "$cxx" >/dev/null 2>&1 ||
    fail "compiler '${cxx:-clang++}' not found; install clang and libclang-rt-14-dev (libFuzzer needs clang)"

  # libFuzzer and the sanitizer runtimes ship separately (libclang-rt-*-dev).
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
  "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >"$probe/log" 2>&1 || {
    cat "$probe/log" >&2
    fail "$cxx cannot link a libFuzzer target; install libclang-rt-14-dev (the fuzzer and sanitizer runtimes)"
  }

  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  # A build directory made with another generator is started afresh.
  if [ -f "$build/CMakeCache.txt" ] && [ ${#generator[@]} -gt 0 ] &&
    ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build"
  fi
  cmake -S "$src/fuzz/standalone" -B "$build" "${generator[@]}" \
    -DCMAKE_CXX_COMPILER="$cxx" -DVORN_SOURCE_DIR="$src" >/dev/null ||
    fail "configuring $src/fuzz/standalone"
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ -n "$build_only" ]; then
    cmake --build "$build" -j "$jobs" || fail "building the fuzz targets with $cxx"
  else
    cmake --build "$build" --target "$target" -j "$jobs" || fail "building $target with $cxx"
  fi
}

if [ "${VORN_FUZZ_PREBUILT:-}" = 1 ]; then
  [ -x "$build/$target" ] || fail "$build/$target is not built (run_fuzz.sh SOURCE_DIR BUILD_DIR --build-only)"
else
  build_targets
fi
if [ -n "$build_only" ]; then
  echo "run_fuzz.sh: every fuzz target built in $build"
  exit 0
fi

seeds=$(find "$corpus" -maxdepth 1 -type f | wc -l)
[ "$seeds" -gt 0 ] || fail "no seeds in $corpus"
work=$(mktemp -d)
find "$corpus" -maxdepth 1 -type f -exec cp -t "$work" {} +
mkdir -p "$build/artifacts"

# -timeout: one input running longer than 10 s counts as a hang (a failure).
"$build/$target" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" ||
  fail "$target found a crashing input; see $build/artifacts/"
echo "run_fuzz.sh: $target ran ${seconds}s over $seeds seeds without a failure"
