#!/usr/bin/env bash
# Builds a Debug tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (plus float-cast-overflow, which GCC leaves out of "undefined": a float
# outside an integer's range converted to it) into build-asan/ and runs the
# unit, command-line, interoperability, Qt and gateway tests in it (the
# gateway's tests start vorn-gateway and vorn-sim of this tree). Any sanitizer
# report fails the run, even one from a program a test expected to fail (the
# command-line tests check for exit 1, which is also what a sanitizer would
# exit with by default): every report goes to a file of its own, and the run
# fails if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-asan
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVORN_SANITIZE=address,undefined,float-cast-overflow -DVORN_BENCH=OFF >/dev/null
cmake --build "$out" -j"$(nproc)"

reports="$PWD/$out/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# A program a test runs as another user (nobody) leaves its report here too.
chmod 1777 "$reports"
# Leak detection stays on for everything, the Qt tests included: Qt's own
# allocations are still reachable at exit, so LeakSanitizer has nothing to
# say about them.
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$reports/ubsan"

status=0
# The gateway's long run (simulated days, five minutes here) runs in the
# RelWithDebInfo build only: its clock gives a unit real milliseconds to
# answer, which a Debug build under the sanitizers on a loaded machine misses.
ctest --test-dir "$out" --output-on-failure -j"$(nproc)" -L '^(unit|cli|interop|gui|gateway)$' \
  -E '^OGatewayLongRun\.' || status=$?

source scripts/sanitizer-reports.sh
sanitizer_reports "$reports" "$status"
