#!/usr/bin/env bash
# vornctl control against vorn-sim: each action without and with its level,
# the refusals word for word, what the unit did, and the usage errors.
source "$(dirname "$0")/lib.bash" "$1"
pw() { printf '%s\n' "$1" >"$WORK/pw"; echo "$WORK/pw"; } # pw TEXT: a password file

while read -r expected args; do
  # shellcheck disable=SC2086
  "$VORNCTL" control $args --demo >/dev/null 2>&1; check "usage: control $args" "$expected" $?
done <<'CASES'
2
2 bogus
2 profile
2 profile 0
2 profile 4
2 ticket 65536
2 ticket -1
2 end-batch now
2 set-clock 2031-02-29T00:00:00
2 set-clock 2031-04-31T10:00:00
2 set-clock 2031-13-01T10:00:00
2 set-clock 2031-07-04T24:00:00
2 set-clock 2031-07-04
CASES
check_contains "set-clock names the part" "'2031-04-31T10:00:00': The day must be 1 to 30 in month 4 of 2031." \
  "$("$VORNCTL" control set-clock 2031-04-31T10:00:00 --demo 2>&1)"
check_contains "usage text" "control set-clock" "$("$VORNCTL" --help)"

start_sim --rtu --baud 19200 --verbose
C=(--device "$DEV" --rtu --baud 19200)
WM="Current password does not have weights and measures permission."

# Without their levels: the operation's own message, nothing written.
while IFS='|' read -r action message; do
  # shellcheck disable=SC2086
  err=$("$VORNCTL" control $action "${C[@]}" 2>&1 >/dev/null); check "$action refused" 1 $?
  check "$action message" "vornctl: $message" "$err"
done <<CASES
end-batch|Current password does not have end batch permission.
reset-totals|Current password does not have reset totalizer permission.
profile 2|$WM
ticket 7|$WM
set-clock|Current password does not have date and time permission.
CASES
[[ "$(cat "$WORK/sim.err")" != *"write 570"* ]]; check "no flag written" 0 $?

# Clearing the latched alarms needs no level.
out=$("$VORNCTL" control clear-alarms "${C[@]}"); check "clear-alarms" 0 $?
check "clear-alarms says so" "Latched alarms cleared on unit 1" "$out"
check_contains "5701 written" "unit 1: write 5701+1" "$(cat "$WORK/sim.err")"

# With their levels.
ticket=$("$VORNCTL" read 5151 "${C[@]}")
out=$("$VORNCTL" control end-batch "${C[@]}" --password-file "$(pw batch)"); check "end-batch" 0 $?
check "end-batch says which batch" "Batch ended on unit 1: ticket $ticket" "$out"
check "the next ticket" "$((ticket + 1))" "$("$VORNCTL" read 5151 "${C[@]}")"

"$VORNCTL" control reset-totals "${C[@]}" --password-file "$(pw reset)"; check "reset-totals" 0 $?
log=$(cat "$WORK/sim.err")
check_contains "5700 written" "unit 1: write 5700+1" "$log"
[[ "$log" != *"refused 5700"* ]]; check "5700 applied" 0 $?

"$VORNCTL" control profile 3 "${C[@]}" --password-file "$(pw weight)"; check "profile 3" 0 $?
check "active recipe" "2" "$("$VORNCTL" read 5061 "${C[@]}")"
VORN_PASSWORD=weight "$VORNCTL" control ticket 4321 "${C[@]}"; check "ticket" 0 $?
check "ticket number" "4321" "$("$VORNCTL" read 5151 "${C[@]}")"

# Parameter entry alone: the dialog's ticket button is off, so is the command.
err=$("$VORNCTL" control ticket 99 "${C[@]}" --password-file "$(pw param)" 2>&1 >/dev/null)
check "ticket with parameter entry" 1 $?
check "ticket refusal" "vornctl: $WM" "$err"

"$VORNCTL" control set-clock 2031-07-04T00:30:07 "${C[@]}" --password-file "$(pw clock)"
check "set-clock" 0 $?
sent=$(python3 -c 'import calendar; print(calendar.timegm((2031, 7, 4, 0, 30, 7)))')
now=$("$VORNCTL" read 5158 "${C[@]}")
[[ $now -ge $sent && $now -le $((sent + 10)) ]]; check "the unit's clock ($now, sent $sent)" 0 $?
"$VORNCTL" control set-clock now "${C[@]}" --password-file "$(pw clock)"; check "set-clock now" 0 $?

# Weights-and-measures write protection: resetting needs weights & measures.
"$VORNCTL" write 1149 1 "${C[@]}" --password-file "$(pw super)"; check "protect" 0 $?
err=$("$VORNCTL" control reset-totals "${C[@]}" --password-file "$(pw reset)" 2>&1 >/dev/null)
check "protected reset" 1 $?
check "protected reset message" "vornctl: $WM" "$err"
stop_sims
sims=()

# The key switch off: the supervisor is told about the switch.
start_sim --rtu --baud 19200 --keyswitch off
C=(--device "$DEV" --rtu --baud 19200)
err=$("$VORNCTL" control profile 2 "${C[@]}" --password-file "$(pw super)" 2>&1 >/dev/null)
check "key switch off" 1 $?
check "key switch message" "vornctl: Modifications to parameters protected by weights and measures are not allowed due to the key switch being off." "$err"

finish
