#!/usr/bin/env bash
# vornctl --dial through vorn-sim --modem: a call that connects, carries the
# command and is hung up; a busy line; the saved dial settings.
source "$(dirname "$0")/lib.bash" "$1"

"$SIM" --modem-result RINGING >/dev/null 2>&1; check "an unknown result word is a usage error" 2 $?
"$VORNCTL" read 1101 --demo --dial >/dev/null 2>&1; check "--dial needs a number" 2 $?
check_contains "vorn-sim help" "--modem-result WORD" "$("$SIM" --help)"
check_contains "vornctl help" "--dial NUMBER" "$("$VORNCTL" --help)"

# The saved prefix, suffix and timeout go with the number given.
mkdir -p "$XDG_CONFIG_HOME/Quillon"
printf '[Dial%%20Setup]\nPrefix=ATDT\nSuffix=9\nTimeout=0\n' >"$XDG_CONFIG_HOME/Quillon/VORN.conf"
err=$("$VORNCTL" read 1101 --demo --dial 5551234 2>&1 >/dev/null); check "bad saved timeout" 1 $?
check_contains "bad saved timeout says why" "dial timeout 0 is not from 1 to 3600 seconds" "$err"
printf '[Dial%%20Setup]\nPrefix=ATDT\nSuffix=9\nTimeout=20\n' >"$XDG_CONFIG_HOME/Quillon/VORN.conf"

start_sim --modem --verbose --rtu --baud 9600
C=(--device "$DEV" --rtu --baud 9600)
out=$("$VORNCTL" read 1101 "${C[@]}" --dial 5551234 2>"$WORK/ctl.err"); check "dial and read" 0 $?
check "the firmware through the call" "300" "$out"
log=$(cat "$WORK/sim.err")
check_contains "initialised" 'modem: AT command "ate0"' "$log"
check_contains "RTS/CTS option" 'modem: AT command "at&r1"' "$log"
check_contains "dialled with prefix and suffix" 'modem: AT command "ATDT55512349"' "$log"
check_contains "the unit answered" "unit 1: read 1101+1" "$log"
check_contains "escaped" "modem: escape: command mode" "$log"
check_contains "hung up" "modem: hung up" "$log"
stop_sims
sims=()

start_sim --modem-result BUSY --verbose --rtu --baud 9600
C=(--device "$DEV" --rtu --baud 9600)
err=$("$VORNCTL" --dial 5551234 read 1101 "${C[@]}" 2>&1 >/dev/null); check "busy line fails" 1 $?
check_contains "the modem's reply" "BUSY" "$err"
check "No Connection! last" "No Connection!" "$(printf '%s\n' "$err" | tail -n 1)"
log=$(cat "$WORK/sim.err")
check_contains "busy answered" "modem: answered BUSY" "$log"
check_contains "hung up after the failed dial" 'modem: AT command "ATH"' "$log"
[[ "$log" != *"unit 1: read"* ]]; check "no Modbus request without a call" 0 $?

finish
