#!/usr/bin/env bash
# vornctl mtr diff and diff: one line per setting that differs, diff's exit
# statuses, JSON for scripts, firmware revisions, passwords never shown.
source "$(dirname "$0")/lib.bash" "$1"

json_ok() { # json_ok TEXT: every line parses as one JSON object
  local line
  while IFS= read -r line; do
    printf '%s' "$line" | python3 -m json.tool >/dev/null || return 1
  done <<<"$1"
}

"$VORNCTL" mtr new "$WORK/a.mtr"
cp "$WORK/a.mtr" "$WORK/b.mtr"

# equal: no output, 0
out=$("$VORNCTL" mtr diff "$WORK/a.mtr" "$WORK/b.mtr"); check "equal exit" 0 $?
check "equal prints nothing" "" "$out"

# one variable of each kind changed: one line each, in register order
"$VORNCTL" mtr set "$WORK/b.mtr" 5050 12.5                 # float
"$VORNCTL" mtr set "$WORK/b.mtr" 5054 3                    # enumeration
"$VORNCTL" mtr set "$WORK/b.mtr" 1102 'Pier "7" Fuel'      # text
"$VORNCTL" mtr set "$WORK/b.mtr" 1208 125                  # fixed point, hundredths of a hertz
"$VORNCTL" mtr set "$WORK/b.mtr" 1149 1                    # bool
out=$("$VORNCTL" mtr diff "$WORK/a.mtr" "$WORK/b.mtr"); check "differ exit" 1 $?
check "lines" '1102 "General: Company name": "" -> "Pier \"7\" Fuel"
1149 "General: Weights and Measures wrtie protect": 0 -> 1
1208 "Flow: Minimum Frequency": 50 -> 125
5050 "Flow: K-Factor": 1.00000000e+000 -> 1.25000000e+001
5054 "General: Unit volume": 0 -> 3' "$out"
back=$("$VORNCTL" mtr diff "$WORK/b.mtr" "$WORK/a.mtr")
check "swapped" '5050 "Flow: K-Factor": 1.25000000e+001 -> 1.00000000e+000' "$(printf '%s\n' "$back" | grep ^5050)"

# --json: one object a line, each parsed
out=$("$VORNCTL" mtr diff --json "$WORK/a.mtr" "$WORK/b.mtr"); check "json exit" 1 $?
check "json lines" 5 "$(printf '%s\n' "$out" | wc -l)"
json_ok "$out"; check "json parses" 0 $?
check "json float" '{"address":5050,"description":"Flow: K-Factor","a":1,"b":12.5}' "$(printf '%s\n' "$out" | grep 5050)"
check "json text" '{"address":1102,"description":"General: Company name","a":"","b":"Pier \"7\" Fuel"}' \
  "$(printf '%s\n' "$out" | grep 1102)"
check "json after the files too" "$out" "$("$VORNCTL" mtr diff "$WORK/a.mtr" "$WORK/b.mtr" --json)"

# firmware revisions: the revision's own line, the pulse output modes a 2.50
# file lacks named as such, both ways
cp "$WORK/a.mtr" "$WORK/old.mtr"
"$VORNCTL" mtr set "$WORK/old.mtr" 1101 250
"$VORNCTL" mtr set "$WORK/a.mtr" 1101 300
out=$("$VORNCTL" mtr diff "$WORK/old.mtr" "$WORK/a.mtr"); check "revisions exit" 1 $?
check "revisions" '1101 "General: Firmware revision number": 250 -> 300
1261 "IO: Pulse Output Configuration 1": not in A (firmware 2.50)
1262 "IO: Pulse Output Configuration 2": not in A (firmware 2.50)' "$out"
out=$("$VORNCTL" mtr diff "$WORK/a.mtr" "$WORK/old.mtr" --json)
check "revisions json" '{"address":1261,"description":"IO: Pulse Output Configuration 1","not_in":"b","firmware":"2.50","a":0}' \
  "$(printf '%s\n' "$out" | grep 1261)"
json_ok "$out"; check "revisions json parses" 0 $?

# passwords: never compared, never printed
python3 - "$WORK/old.mtr" "$WORK/pw.mtr" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[4:4 + 7] = b'SUPRX1\0'    # supervisor
b[11:11 + 7] = b'PARMX2\0'  # parameter entry
open(sys.argv[2], 'wb').write(b)
PY
out=$("$VORNCTL" mtr diff "$WORK/old.mtr" "$WORK/pw.mtr"); check "passwords alone: equal" 0 $?
out=$("$VORNCTL" mtr diff "$WORK/pw.mtr" "$WORK/b.mtr" --json; "$VORNCTL" mtr diff "$WORK/pw.mtr" "$WORK/b.mtr")
[[ "$out" != *SUPRX1* && "$out" != *PARMX2* ]]; check "no password printed" 0 $?

# trouble is 2, never "different"
"$VORNCTL" mtr diff "$WORK/a.mtr" 2>/dev/null; check "one file: usage" 2 $?
"$VORNCTL" mtr diff "$WORK/a.mtr" "$WORK/b.mtr" "$WORK/b.mtr" 2>/dev/null; check "three files: usage" 2 $?
"$VORNCTL" mtr diff --raw "$WORK/a.mtr" "$WORK/b.mtr" 2>/dev/null; check "unknown option: usage" 2 $?
err=$("$VORNCTL" mtr diff "$WORK/a.mtr" "$WORK/missing.mtr" 2>&1 >/dev/null); check "missing file" 2 $?
check_contains "missing file named" "$WORK/missing.mtr" "$err"
printf 'garbage' >"$WORK/bad.mtr"
err=$("$VORNCTL" mtr diff "$WORK/bad.mtr" "$WORK/a.mtr" 2>&1 >/dev/null); check "bad file" 2 $?
check "bad file message" "vornctl: $WORK/bad.mtr: The configuration file is invalid and cannot be used." "$err"

# diff: a file against the unit as read now (file A, unit B)
start_sim --unit 4 --rtu --baud 9600
C=(--device "$DEV" --unit 4 --rtu --baud 9600)
"$VORNCTL" download -o "$WORK/unit.mtr" "${C[@]}"; check "download" 0 $?
out=$("$VORNCTL" diff "$WORK/unit.mtr" "${C[@]}"); check "unit equal exit" 0 $?
check "unit equal prints nothing" "" "$out"
"$VORNCTL" mtr set "$WORK/unit.mtr" 1102 "Harbor"
unit_company=$("$VORNCTL" read 1102 "${C[@]}")
out=$("$VORNCTL" diff "$WORK/unit.mtr" "${C[@]}"); check "unit differs exit" 1 $?
check "unit line" "1102 \"General: Company name\": \"Harbor\" -> \"$unit_company\"" "$out"
out=$("$VORNCTL" --json diff "$WORK/unit.mtr" "${C[@]}"); check "unit json exit" 1 $?
json_ok "$out"; check "unit json parses" 0 $?
# the unit changed meanwhile: the diff reads it afresh
VORN_PASSWORD=super "$VORNCTL" write 1102 "Harbor" "${C[@]}"
out=$("$VORNCTL" diff "$WORK/unit.mtr" "${C[@]}"); check "after the write: equal" 0 $?
# a 2.50 file against the 3.00 unit
out=$("$VORNCTL" diff "$WORK/old.mtr" "${C[@]}")
check_contains "unit revision line" '1101 "General: Firmware revision number": 250 -> 300' "$out"
check_contains "not in the file" '1261 "IO: Pulse Output Configuration 1": not in the file (firmware 2.50)' "$out"

# trouble against a unit: 2
"$VORNCTL" diff "$WORK/unit.mtr" --device "$WORK/no-such-tty" 2>/dev/null; check "no device" 2 $?
"$VORNCTL" diff "$WORK/missing.mtr" "${C[@]}" 2>/dev/null; check "no file" 2 $?
"$VORNCTL" diff "${C[@]}" 2>/dev/null; check "no file argument" 2 $?

# --demo: the in-process unit
"$VORNCTL" --demo download -o "$WORK/demo.mtr"
out=$("$VORNCTL" --demo diff "$WORK/demo.mtr"); check "demo equal" 0 $?

finish
