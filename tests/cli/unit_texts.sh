#!/usr/bin/env bash
# The unit's texts are Windows-1252 bytes: vornctl takes and shows characters,
# the unit gets one byte a character, and a character it cannot hold is
# refused by name before anything is sent. .mtr files keep their bytes.
source "$(dirname "$0")/lib.bash" "$1"
printf 'super\n' >"$WORK/pw"
bytes() { od -An -tx1 -j"$2" -N"$3" "$1" | tr -d ' \n'; } # bytes FILE OFFSET COUNT
COMPANY=112 # the company name's offset in a .mtr file

start_sim --unit 1 --rtu --baud 19200
C=(--device "$DEV" --rtu --baud 19200)

"$VORNCTL" write 1102 "Café €uro" "${C[@]}" --password-file "$WORK/pw"; check "write" 0 $?
check "read" "Café €uro" "$("$VORNCTL" read 1102 "${C[@]}")"
check "read --json" '{"address":1102,"description":"General: Company name","value":"Café €uro"}' \
  "$("$VORNCTL" read --json 1102 "${C[@]}")"
"$VORNCTL" download -o "$WORK/unit.mtr" "${C[@]}"; check "download" 0 $?
check "the unit's bytes" "436166e920807572" "$(bytes "$WORK/unit.mtr" $COMPANY 9 | head -c 16)"
check "the change history" "Café €uro|Café €uro" "$("$VORNCTL" audit --json | python3 -c '
import json, sys
c = [json.loads(l) for l in sys.stdin][-1]["changes"][0]
print(c["sent"] + "|" + c["after"])')"

# Refused: named, nothing sent (no device is even opened), the unit's text kept.
for cmd in "write 1102 Zażółć --device $WORK/no-such-tty" "mtr set $WORK/unit.mtr 1102 Zażółć"; do
  # shellcheck disable=SC2086
  err=$("$VORNCTL" $cmd 2>&1 >/dev/null)
  check "$cmd refused" 1 $?
  check "$cmd message" 'vornctl: 1102 "General: Company name": the unit cannot hold "ż" (U+017C); its texts are Windows-1252.' "$err"
done
err=$("$VORNCTL" write 1102 $'Caf\xe9' "${C[@]}" --password-file "$WORK/pw" 2>&1)
check "not UTF-8 refused" 1 $?
check_contains "not UTF-8 message" "the text is not UTF-8" "$err"
check "unit kept" "Café €uro" "$("$VORNCTL" read 1102 "${C[@]}")"

# A file: its bytes as the unit's; mtr set stores bytes, get, show and diff
# show characters; a byte the code page leaves undefined is shown as U+FFFD
# and kept.
cp "$WORK/unit.mtr" "$WORK/b.mtr"
"$VORNCTL" mtr set "$WORK/b.mtr" 1122 "Quai “7” – Nord"; check "mtr set" 0 $?
check "mtr get" "Quai “7” – Nord" "$("$VORNCTL" mtr get "$WORK/b.mtr" 1122)"
check_contains "mtr show" "Quai “7” – Nord" "$("$VORNCTL" mtr show "$WORK/b.mtr")"
check "mtr diff" '1122 "General: Meter location": "Loading rack 1 (simulated)" -> "Quai “7” – Nord"' \
  "$("$VORNCTL" mtr diff "$WORK/unit.mtr" "$WORK/b.mtr")"
printf 'A\x81B\0' | dd of="$WORK/b.mtr" bs=1 seek=$COMPANY conv=notrunc status=none
check "undefined byte shown" "A�B" "$("$VORNCTL" mtr get "$WORK/b.mtr" 1102)"
"$VORNCTL" mtr set "$WORK/b.mtr" 1142 "Nº 5"; check "mtr set meter ID" 0 $?
check "undefined byte kept" "41814200" "$(bytes "$WORK/b.mtr" $COMPANY 4)"

finish
