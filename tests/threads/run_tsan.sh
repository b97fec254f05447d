#!/usr/bin/env bash
# Builds the thread tests and the gateway (its tests, vorn-gateway and
# vorn-sim) with ThreadSanitizer in one tree of their own and runs them: the
# polling thread against the user-interface thread, two lines at once, and
# the gateway's line threads, publisher and MQTT network thread, in the test
# processes and in the vorn-gateway programs the tests start. Any report of
# any of them fails the test: each goes to a file of its own.
set -euo pipefail
src="$1"
out="$2/tsan-build"
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=thread \
  -DVORN_BENCH=OFF >/dev/null
# Only what runs here: the desktop program's windows are not built.
cmake --build "$out" -j"$(nproc)" --target threads_tests gateway_tests gateway_program_tests \
  vorn-gateway vorn-sim >/dev/null

reports="$out/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# A program run as another user (a test of permissions) must be able to
# leave its report too.
chmod 1777 "$reports"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$reports/tsan"

status=0
"$out/tests/threads_tests" || status=$?
# The long run's clock gives a unit real milliseconds to answer, which a
# program under ThreadSanitizer does not keep: it runs in the other builds.
ctest --test-dir "$out" --output-on-failure -j"$(nproc)" -L '^gateway$' -E 'LongRun|longrun' ||
  status=$?

source "$src/scripts/sanitizer-reports.sh"
sanitizer_reports "$reports" "$status"
