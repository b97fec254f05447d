#!/usr/bin/env bash
# Replies outlive the vornctl run that asked for them: against units that
# answer in 3.5 s or 4.9 s (later than the 3 s a unit not heard from yet is
# listened to, within the 5 s a unit may take), runs in a row, and a run
# interrupted by Ctrl-C followed at once by another: every value printed is
# the unit's own for that variable, or the run fails.
source "$(dirname "$0")/lib.bash" "$1"
vars=(1148 5151 1225 1230)

# The unit's own values, from a prompt unit with the same defaults.
start_sim --unit 1 --rtu --baud 19200
expected=$("$VORNCTL" read "${vars[@]}" --device "$DEV" --rtu --baud 19200 --unit 1)
kill "$PID"

# check_run NAME OUT STATUS: every line printed is the unit's value for its
# variable; a run that printed them all succeeded.
check_run() {
  local name=$1 out=$2 status=$3 n
  n=$(grep -c . <<<"$out")
  check "$name: the values printed are the unit's" "$(head -n "$n" <<<"$expected")" "$out"
  if [[ $status -eq 0 ]]; then
    check "$name: a run that succeeds prints every value" "${#vars[@]}" "$n"
  else
    check "$name: a run that fails says why (exit 1)" 1 "$status"
  fi
}

for case in "3500 --rtu 1 3" "4900 --ascii 1 2" "3500 --ascii 0.5 3" "4900 --rtu 0.5 3"; do
  read -r ms framing share runs <<<"$case"
  start_sim --unit 1 "$framing" --baud 19200 --slow "$share" --slow-ms "$ms" --seed 3
  for ((run = 1; run <= runs; run++)); do
    out=$(timeout -s KILL 60 "$VORNCTL" read "${vars[@]}" --device "$DEV" "$framing" \
      --baud 19200 --unit 1 2>"$WORK/err")
    check_run "late by $ms ms ($framing, share $share), run $run" "$out" $?
  done
  kill "$PID"
done

# A silent unit is reported after about 3 s; the run then waits out the
# replies that may still come (5.25 s after its last request) before leaving.
start_sim --unit 9 --rtu --baud 19200
start=$(date +%s%N)
timeout -s KILL 30 "$VORNCTL" read 1101 --device "$DEV" --rtu --baud 19200 --unit 1 \
  2>"$WORK/err"
check "a silent unit fails" 1 $?
took=$((($(date +%s%N) - start) / 1000000))
check "the run leaves once no reply can come ($took ms)" yes "$([[ $took -ge 5000 ]] && echo yes)"
check "no file is left once nothing is on its way" "" "$(ls "$VORN_LOCK_DIR")"
kill "$PID"

# Interrupted after its first requests, followed at once by another run:
# the file beside the line's lock says until when, and for how many
# requests, replies may still come; the next run waits them out and throws
# them away instead of taking the firmware revision for its own variables.
start_sim --unit 1 --rtu --baud 19200 --slow 1 --slow-ms 3500
"$VORNCTL" read 1101 --device "$DEV" --rtu --baud 19200 --unit 1 --frames "$WORK/frames" \
  >/dev/null 2>&1 &
reader=$!
for _ in $(seq 100); do
  [[ $(grep -c ' TX ' "$WORK/frames" 2>/dev/null) -ge 2 ]] && break
  sleep 0.05
done
sleep 0.5
start=$(date +%s%N)
kill -INT "$reader"
wait "$reader"
check "the interrupted run ends (exit 1)" 1 $?
took=$((($(date +%s%N) - start) / 1000000))
check "the interrupted run ends at once ($took ms)" yes "$([[ $took -lt 1000 ]] && echo yes)"
check "the interrupted run leaves word of its replies" 1 "$(ls "$VORN_LOCK_DIR" | grep -c vorn-late)"
out=$(timeout -s KILL 60 "$VORNCTL" read "${vars[@]}" --device "$DEV" --rtu --baud 19200 \
  --unit 1 2>"$WORK/err")
check_run "the run after an interrupted one" "$out" $?
kill "$PID"

finish
