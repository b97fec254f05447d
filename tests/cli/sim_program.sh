#!/usr/bin/env bash
# vorn-sim as a program: the device path on its first line, its options and
# exit codes, and a clean end on an interrupt.
source "$(dirname "$0")/lib.bash" "$1"
SIM="$BIN/vorn-sim"

while read -r expected args; do
  # shellcheck disable=SC2086
  "$SIM" $args >/dev/null 2>&1; check "usage: $args" "$expected" $?
done <<'CASES'
2 --bogus
2 --unit 0
2 --unit 248
2 --baud 1234
2 --parity sideways
2 --keyswitch maybe
2 --corrupt 1.5
2 --password 9=abc
2 --password 0=toolongpw
0 --help
CASES
check_contains "help names the passwords" "Supervisor" "$("$SIM" --help)"

fifo="$WORK/out"
mkfifo "$fifo"
"$SIM" --unit 4 --rtu --baud 9600 >"$fifo" 2>/dev/null &
pid=$!
read -r dev <"$fifo"
[[ -c "$dev" ]]; check "first line is a terminal device" 0 $?
check "answers at its own speed" 4 "$("$VORNCTL" read 1225 --device "$dev" --rtu --baud 9600 --unit 4)"
kill -INT "$pid"
wait "$pid"; check "interrupt ends it cleanly" 0 $?

finish
