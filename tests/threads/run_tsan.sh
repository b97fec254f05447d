#!/usr/bin/env bash
# Builds the thread tests with ThreadSanitizer in a tree of their own and runs
# them; any data race fails the test.
set -euo pipefail
src="$1"
out="$2/tsan-build"
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=thread \
  -DVORN_BENCH=OFF >/dev/null
cmake --build "$out" --target threads_tests -j"$(nproc)" >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "$out/tests/threads_tests"
