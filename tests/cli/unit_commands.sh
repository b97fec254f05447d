#!/usr/bin/env bash
# vornctl against vorn-sim over a pseudo-terminal, as a technician would run them.
source "$(dirname "$0")/lib.bash" "$1"

# One ASCII unit at 19200, odd parity, address 3.
start_sim --unit 3 --ascii --baud 19200
C=(--device "$DEV" --unit 3 --ascii --baud 19200 --parity odd)

check "read firmware" 300 "$("$VORNCTL" read 1101 "${C[@]}")"
check "read K-factor form" "4.27500000e+001" "$("$VORNCTL" read 5050 "${C[@]}")"
"$VORNCTL" read 1001 "${C[@]}" 2>"$WORK/err"; check "read write-only refused" 1 $?
check_contains "write-only message" "does not read this variable" "$(cat "$WORK/err")"
"$VORNCTL" read 1016 "${C[@]}" 2>/dev/null; check "no variable at gap" 1 $?
"$VORNCTL" read abc "${C[@]}" 2>/dev/null; check "bad address is a usage error" 2 $?

# download, then upload with a parameter-entry password: the weights-and-
# measures K-factor is refused, the company name is taken.
"$VORNCTL" download -o "$WORK/unit3.mtr" "${C[@]}"; check "download exit" 0 $?
check "download size" 2744 "$(stat -c %s "$WORK/unit3.mtr")"
check_contains "downloaded unit id" "VORN CONFIGURATION REPORT - 3 " "$("$VORNCTL" mtr show "$WORK/unit3.mtr")"
python3 - "$WORK/unit3.mtr" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<f', b, 222 + 4, 12.5)   # K-factor
b[112:112 + 6] = b'ACME\0\0'               # company name
open(sys.argv[1], 'wb').write(b)
PY
echo param >"$WORK/pw"
echo sghdxu >"$WORK/off-word"
# without full parameter rights nothing is sent unless --continue
"$VORNCTL" upload "$WORK/unit3.mtr" --password-file "$WORK/pw" "${C[@]}" 2>"$WORK/err"
check "limited upload without --continue exits 1" 1 $?
check "limited upload says why" "vornctl: Current password does not allow modifications to parameters protected by weights and measures." "$(cat "$WORK/err")"
[ "$("$VORNCTL" read 1102 "${C[@]}")" != "ACME" ]; check "company not sent" 0 $?
echo switch >"$WORK/pw-switch"
"$VORNCTL" upload "$WORK/unit3.mtr" --password-file "$WORK/pw-switch" "${C[@]}" 2>"$WORK/err"
check "switched outputs exit" 1 $?
check "switched outputs message" "vornctl: Current password only allows modifications to switched outputs." "$(cat "$WORK/err")"
"$VORNCTL" upload --continue "$WORK/unit3.mtr" --password-file "$WORK/off-word" "${C[@]}" 2>"$WORK/err"
check "no rights: --continue does not help" 1 $?
check "no rights message" "vornctl: Current password does not allow any parameter modifications" "$(cat "$WORK/err")"
"$VORNCTL" upload --continue "$WORK/unit3.mtr" --password-file "$WORK/pw" "${C[@]}" 2>"$WORK/err"
check "limited upload exit" 1 $?
check_contains "refused K-factor" 'refused: 5050 "Flow: K-Factor"' "$(cat "$WORK/err")"
check_contains "refusal message" "The VORN rejected at least one setting" "$(cat "$WORK/err")"
check "company taken" "ACME" "$("$VORNCTL" read 1102 "${C[@]}")"
check "K-factor kept" "4.27500000e+001" "$("$VORNCTL" read 5050 "${C[@]}")"

# logon prints the mask; the supervisor gets every level
check "logon supervisor" "0x03FF Parameter entry, Switch output, Status input, Security codes, Date and time, End batch, Reset cumulative totalizer, Weights & measures, Supervisor, all switched inputs" \
  "$(VORN_PASSWORD=super "$VORNCTL" logon "${C[@]}")"
VORN_PASSWORD=super "$VORNCTL" upload "$WORK/unit3.mtr" "${C[@]}"; check "full upload exit" 0 $?
check "K-factor taken" "1.25000000e+001" "$("$VORNCTL" read 5050 "${C[@]}")"
"$VORNCTL" write 1102 "Quillon Metering" "${C[@]}"; check "write text exit" 0 $?
check "write text" "Quillon Metering" "$("$VORNCTL" read 1102 "${C[@]}")"
# A value the configuration sheet refuses is refused by write as by mtr set,
# in the same words, before the line is touched (a missing device is never
# opened) and with the unit's value left as it was.
while IFS='|' read -r address value message; do
  err=$("$VORNCTL" write "$address" "$value" --device "$WORK/no-such-tty" 2>&1 >/dev/null)
  check "write $address $value refused" 1 $?
  check_contains "write $address $value message" "$message" "$err"
  err=$("$VORNCTL" mtr set "$WORK/unit3.mtr" "$address" "$value" 2>&1 >/dev/null)
  check "mtr set $address $value refused" 1 $?
  check_contains "mtr set $address $value message" "$message" "$err"
done <<'CASES'
5052|50|Invalid value! Please enter a value between 0.0 and 10.0.
5052|-0.1|Invalid value! Please enter a value between 0.0 and 10.0.
5054|9|Please enter a value between 0 and 4.
1148|0|Please enter an integer between 1 and 99.
1225|300|Please enter an integer between 1 and 255.
1280|0x10|Please enter a number.
1280|1e-50|The number is too small: this variable holds 0 or at least 1.17549435e-038
1280|3.5e38|The number is too large: this variable holds at most 3.40282347e+038
CASES
before=$("$VORNCTL" read 5052 "${C[@]}")
"$VORNCTL" write 5052 50 "${C[@]}" 2>/dev/null; check "write 5052 50 exit" 1 $?
check "5052 kept" "$before" "$("$VORNCTL" read 5052 "${C[@]}")"
"$VORNCTL" write 5052 10 "${C[@]}"; check "write 5052 10 exit" 0 $?
check "5052 at its bound" "1.00000000e+001" "$("$VORNCTL" read 5052 "${C[@]}")"
"$VORNCTL" write 5054 4 "${C[@]}"; check "write enum exit" 0 $?
check "enum written" 4 "$("$VORNCTL" read 5054 "${C[@]}")"
"$VORNCTL" write 1280 3.4028235e38 "${C[@]}"; check "largest float exit" 0 $?
check "largest float" "3.40282347e+038" "$("$VORNCTL" read 1280 "${C[@]}")"
check "one line per variable" "$(printf '3.40282347e+038\n4\n3')" "$("$VORNCTL" read 1280 5054 1225 "${C[@]}")"
check_contains "usage: values are decimal" "hexadecimal such as" "$("$VORNCTL" --help)"
"$VORNCTL" write 5050 twelve "${C[@]}" 2>/dev/null; check "unparsable value" 1 $?
echo sghdxu >"$WORK/off"
check "logoff" "0x0000 none" "$("$VORNCTL" logon --password-file "$WORK/off" "${C[@]}")"
"$VORNCTL" logon --password secret "${C[@]}" 2>/dev/null; check "password argument refused" 2 $?

# poll: three header lines then one line per cycle
out=$("$VORNCTL" poll --count 3 "${C[@]}"); check "poll exit" 0 $?
check "poll lines" 6 "$(printf '%s\n' "$out" | wc -l)"
check_contains "poll header" "Flow Rate, Viscosity, Temperature" "$out"

# a device that is not there: one clear line, exit 1
"$VORNCTL" read 1101 --device "$WORK/no-such-tty" 2>"$WORK/err"; check "missing device exit" 1 $?
check "missing device message" "vornctl: cannot open $WORK/no-such-tty: No such file or directory: the device does not exist" "$(cat "$WORK/err")"

# Two units on one RTU line: each answers for itself, nothing leaks.
start_sim --unit 1 --unit 2 --rtu --baud 19200
R=(--device "$DEV" --rtu --baud 19200)
export VORN_PASSWORD=param
"$VORNCTL" write 1142 METER-1 --unit 1 "${R[@]}" && "$VORNCTL" write 1142 METER-2 --unit 2 "${R[@]}"
check "two units write" 0 $?
check "unit 1 meter id" "METER-1" "$("$VORNCTL" read 1142 --unit 1 "${R[@]}")"
check "unit 2 meter id" "METER-2" "$("$VORNCTL" read 1142 --unit 2 "${R[@]}")"
check "unit 2 id register" 2 "$("$VORNCTL" read 1225 --unit 2 "${R[@]}")"
unset VORN_PASSWORD

# detect finds the RTU line at step 1 and reports the first unit's address
check "detect" "RTU, 19200 baud, 8 data bits, no parity, unit 1" "$("$VORNCTL" detect --device "$DEV")"

# Uploads across firmware revisions: a variable goes only when both the
# file's and the unit's firmware hold it, and only what went can be refused.
start_sim --unit 1 --rtu --baud 19200 --firmware 250
O=(--device "$DEV" --unit 1 --rtu --baud 19200)
"$VORNCTL" download -o "$WORK/fw250.mtr" "${O[@]}"; check "2.50 download exit" 0 $?
start_sim --unit 1 --rtu --baud 19200
N=(--device "$DEV" --unit 1 --rtu --baud 19200)
VORN_PASSWORD=super "$VORNCTL" write 1261 1 "${N[@]}" && VORN_PASSWORD=super "$VORNCTL" write 1262 1 "${N[@]}"
check "3.00 pulse modes set" 0 $?
"$VORNCTL" download -o "$WORK/fw300.mtr" "${N[@]}"; check "3.00 download exit" 0 $?
python3 - "$WORK/fw250.mtr" "$WORK/fw300.mtr" <<'PY'
import sys
for path, name in zip(sys.argv[1:], (b'OLDER\0', b'NEWER\0')):
    b = bytearray(open(path, 'rb').read())
    b[112:112 + 6] = name                      # company name
    open(path, 'wb').write(b)
PY
# the parameter-entry password cannot change the weights-and-measures pulse
# modes; the 2.50 file does not send them, so nothing is refused
VORN_PASSWORD=param "$VORNCTL" upload --continue "$WORK/fw250.mtr" "${N[@]}" 2>"$WORK/err"
check "2.50 file to 3.00 unit: nothing refused" "0 " "$? $(cat "$WORK/err")"
check "2.50 file: company taken" "OLDER" "$("$VORNCTL" read 1102 "${N[@]}")"
VORN_PASSWORD=super "$VORNCTL" upload "$WORK/fw250.mtr" "${N[@]}"; check "2.50 file full upload" 0 $?
check "2.50 file leaves pulse mode 1" 1 "$("$VORNCTL" read 1261 "${N[@]}")"
check "2.50 file leaves pulse mode 2" 1 "$("$VORNCTL" read 1262 "${N[@]}")"
# a 3.00 file to a 2.50 unit: laid out as the older unit expects
start_sim --unit 1 --rtu --baud 19200 --firmware 250
O=(--device "$DEV" --unit 1 --rtu --baud 19200)
VORN_PASSWORD=super "$VORNCTL" upload "$WORK/fw300.mtr" "${O[@]}"; check "3.00 file to 2.50 unit" 0 $?
check "3.00 file: company taken" "NEWER" "$("$VORNCTL" read 1102 "${O[@]}")"

# Faults on the line: the master retries and never accepts a corrupted value.
start_sim --unit 1 --rtu --baud 19200 --corrupt 0.05 --drop 0.02 --stray 0.05 --seed 7
F=(--device "$DEV" --unit 1 --rtu --baud 19200)
bad=0
for i in $(seq 1 15); do
  v=$("$VORNCTL" read 5050 "${F[@]}" 2>/dev/null) || continue
  [[ "$v" == "4.27500000e+001" ]] || bad=$((bad + 1))
done
check "no corrupted value accepted" 0 "$bad"
out=$("$VORNCTL" poll --count 10 "${F[@]}"); check "poll through faults" 0 $?
check "poll through faults lines" 13 "$(printf '%s\n' "$out" | wc -l)"

finish
