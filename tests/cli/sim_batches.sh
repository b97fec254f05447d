#!/usr/bin/env bash
# vorn-sim --batch-every: the simulated unit ends its batches on its own, so
# the ticket a program reads advances with no one writing end batch; with
# --alarm-every it raises alarms on its own, with no batch ending.
source "$(dirname "$0")/lib.bash" "$1"

while read -r expected args; do
  # shellcheck disable=SC2086
  "$SIM" $args >/dev/null 2>&1; check "usage: $args" "$expected" $?
done <<'CASES'
2 --batch-every 0
2 --batch-every 0.05
2 --batch-every -1
2 --batch-every 86401
2 --batch-every soon
2 --batch-every
2 --alarm-every 0
2 --alarm-every 86401
2 --alarm-every often
CASES
check_contains "help names the option" "--batch-every SECONDS" "$("$SIM" --help)"
check_contains "help names the alarms' option" "--alarm-every SECONDS" "$("$SIM" --help)"

start_sim --unit 3 --rtu --baud 19200 --batch-every 1
C=(--device "$DEV" --unit 3 --rtu --baud 19200)
first=$("$VORNCTL" read 5151 "${C[@]}"); check "ticket read" 0 $?
[[ "$first" =~ ^[0-9]+$ ]]; check "ticket is a number: '$first'" 0 $?

# Generous: the unit ends a batch every second; a loaded machine may take longer
# to poll, never this long.
now=$first
for _ in $(seq 60); do
  sleep 0.5
  now=$("$VORNCTL" read 5151 "${C[@]}") || break
  ((now > first)) && break
done
((now > first)); check "ticket advanced from $first (now $now)" 0 $?

# The batch the unit ended is in its history under the ticket it had.
"$VORNCTL" report batches "${C[@]}" >"$WORK/batches.txt" 2>&1; check "batch report" 0 $?
grep -Eq "Ticket Number: +$first\$" "$WORK/batches.txt"
check "history holds ticket $first" 0 $?

# Alarms without a batch end: the alarm history gains records, the ticket stays.
start_sim --unit 4 --rtu --baud 19200 --alarm-every 0.5
A=(--device "$DEV" --unit 4 --rtu --baud 19200)
ticket=$("$VORNCTL" read 5151 "${A[@]}"); check "ticket read" 0 $?
"$VORNCTL" report alarms "${A[@]}" >"$WORK/alarms1.txt" 2>&1; check "alarm report" 0 $?
sleep 1.5
"$VORNCTL" report alarms "${A[@]}" >"$WORK/alarms2.txt" 2>&1; check "alarm report again" 0 $?
newest() { grep -m1 -E "Start Time" "$1"; }
[[ "$(newest "$WORK/alarms1.txt")" != "$(newest "$WORK/alarms2.txt")" ]]
check "a newer alarm record is on top" 0 $?
grep -q "Instantaneous Maximum Flow" "$WORK/alarms2.txt"; check "it names its alarm" 0 $?
after=$("$VORNCTL" read 5151 "${A[@]}"); check "ticket read again" 0 $?
[[ "$after" == "$ticket" ]]; check "no batch ended ($ticket, now $after)" 0 $?

finish
