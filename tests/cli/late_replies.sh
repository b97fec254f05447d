#!/usr/bin/env bash
# vornctl against a simulated unit that answers late (vorn-sim --slow): every
# value printed is the unit's own, a unit that always answers in 1.5 s or 3 s
# is read, one end batch gives one ticket, and a silent line still fails.
source "$(dirname "$0")/lib.bash" "$1"
conn=(--rtu --baud 19200 --unit 1)

# The unit's own values, read from a prompt unit with the same defaults.
start_sim --unit 1 --rtu --baud 19200
expected=$("$VORNCTL" read 1101 1225 1148 5052 1230 5151 --device "$DEV" "${conn[@]}")
kill "$PID"

# Half the replies 0.6 s late (and the same with 1.5 s): a reply after its
# time is never taken for the next request.
for ms in 600 1500; do
  for seed in 1 2 3; do
    start_sim --unit 1 --rtu --baud 19200 --slow 0.5 --slow-ms "$ms" --seed "$seed"
    out=$(timeout -s KILL 120 "$VORNCTL" read 1101 1225 1148 5052 1230 5151 --device "$DEV" \
      "${conn[@]}" 2>"$WORK/err")
    status=$?
    check "late by $ms ms (seed $seed): exit" 0 "$status"
    check "late by $ms ms (seed $seed): the unit's values" "$expected" "$out"
    kill "$PID"
  done
done

# A unit that always answers in 1.5 s (both framings) or about 3 s is read
# (just under: exactly 3 s is the first contact's limit, tested on the
# virtual clock; a loaded machine must not tip this test over it).
for case in "1500 --rtu" "1500 --ascii" "2900 --rtu"; do
  read -r ms framing <<<"$case"
  start_sim --unit 1 "$framing" --baud 19200 --slow 1 --slow-ms "$ms"
  out=$(timeout -s KILL 120 "$VORNCTL" read 1101 1148 --device "$DEV" "$framing" --baud 19200 \
    --unit 1 2>"$WORK/err")
  check "a unit answering in $ms ms ($framing) is read" "300
$(sed -n 3p <<<"$expected")" "$out"
  kill "$PID"
done

# One end batch on a unit whose replies come 0.6 s late gives one new ticket.
start_sim --unit 1 --rtu --baud 19200 --slow 0.5 --slow-ms 600 --seed 7
before=$("$VORNCTL" read 5151 --device "$DEV" "${conn[@]}")
VORN_PASSWORD=batch timeout -s KILL 120 "$VORNCTL" control end-batch --device "$DEV" "${conn[@]}" \
  >/dev/null 2>"$WORK/err"
check "end batch on a late unit succeeds" 0 $?
after=$("$VORNCTL" read 5151 --device "$DEV" "${conn[@]}")
check "end batch on a late unit gives one ticket" "$((before + 1))" "$after"
kill "$PID"

# A line where nothing answers is still reported, and says so.
start_sim --unit 9 --rtu --baud 19200
timeout -s KILL 30 "$VORNCTL" read 1101 --device "$DEV" "${conn[@]}" 2>"$WORK/err"
check "a silent line fails" 1 $?
check_contains "a silent line says why" "the unit does not answer" "$(cat "$WORK/err")"
kill "$PID"

finish
