#!/usr/bin/env bash
# vornctl mtr and registers, run as a user would.
source "$(dirname "$0")/lib.bash" "$1"

# new: a 2744-byte file of the newest form
"$VORNCTL" mtr new "$WORK/a.mtr"; check "new exit" 0 $?
check "new size" 2744 "$(stat -c %s "$WORK/a.mtr")"
check "new version bytes" "03014242" "$(head -c 4 "$WORK/a.mtr" | od -An -tx1 | tr -d ' \n')"

# show: title line, then the report with "\n" line ends
out=$("$VORNCTL" mtr show "$WORK/a.mtr"); check "show exit" 0 $?
check "show title" "VORN CONFIGURATION REPORT - 255 " "$(printf '%s\n' "$out" | head -1)"
check_contains "show firmware" "Firmware Version:  99.99" "$out"
check_contains "show unit id" "Unit ID:  255" "$out"
if [[ "$out" == *$'\r'* ]]; then check "show has no CR" none found; fi

# --raw: exactly the rendered bytes, CR LF line ends, starting with an empty line
raw=$("$VORNCTL" mtr show --raw "$WORK/a.mtr" | od -An -c | head -1 | tr -s ' ')
check_contains "raw starts with CR LF" '\r \n' "$raw"

# convert: same configuration, newest form
"$VORNCTL" mtr convert "$WORK/a.mtr" "$WORK/b.mtr"; check "convert exit" 0 $?
cmp -s "$WORK/a.mtr" "$WORK/b.mtr"; check "convert identical" 0 $?

# bad input: one line naming the file, exit 1
printf 'garbage' > "$WORK/bad.mtr"
err=$("$VORNCTL" mtr show "$WORK/bad.mtr" 2>&1 >/dev/null); check "bad exit" 1 $?
check "bad message" "vornctl: $WORK/bad.mtr: The configuration file is invalid and cannot be used." "$err"
err=$("$VORNCTL" mtr show "$WORK/missing.mtr" 2>&1 >/dev/null); check "missing exit" 1 $?
check_contains "missing names file" "$WORK/missing.mtr" "$err"
err=$("$VORNCTL" mtr new "$WORK/no/such/dir/x.mtr" 2>&1 >/dev/null); check "unwritable exit" 1 $?
check_contains "unwritable names file" "$WORK/no/such/dir/x.mtr" "$err"
"$VORNCTL" mtr convert "$WORK/bad.mtr" "$WORK/c.mtr" 2>/dev/null; check "convert bad exit" 1 $?
[[ -e "$WORK/c.mtr" ]]; check "convert bad writes nothing" 1 $?

# mtr get / set: one variable of a file, with the configuration sheet's rules
"$VORNCTL" mtr new "$WORK/g.mtr"
check "get K-factor" "1.00000000e+000" "$("$VORNCTL" mtr get "$WORK/g.mtr" 5050)"
check "get by description" "0.00000000e+000" "$("$VORNCTL" mtr get "$WORK/g.mtr" "Flow: Max K-Factor % Change")"
"$VORNCTL" mtr set "$WORK/g.mtr" "Flow: Max K-Factor % Change" 2.5; check "set in range" 0 $?
check "set taken" "2.50000000e+000" "$("$VORNCTL" mtr get "$WORK/g.mtr" 5052)"
"$VORNCTL" mtr set "$WORK/g.mtr" 1102 "Harbor Fuel"; check "set text" 0 $?
check "text taken" "Harbor Fuel" "$("$VORNCTL" mtr get "$WORK/g.mtr" 1102)"
cp "$WORK/g.mtr" "$WORK/g-before.mtr"
# refusals: one line with the sheet's message, the file byte for byte as it was
while IFS='|' read -r var value message; do
  err=$("$VORNCTL" mtr set "$WORK/g.mtr" "$var" "$value" 2>&1); status=$?
  check "set $var $value refused" 1 $status
  check "set $var $value message" "vornctl: $message" "$err"
  cmp -s "$WORK/g.mtr" "$WORK/g-before.mtr"; check "set $var $value leaves the file" 0 $?
done <<'CASES'
5052|10.01|Invalid value! Please enter a value between 0.0 and 10.0.
5068|1000.1|Invalid value! Please enter a value between 0.0 and 1000.0.
1208|49|Invalid value! Please enter a value greater than or equal to 0.50
1148|0|Please enter an integer between 1 and 99.
1230|101|Please enter an integer between 0 and 100.
5050|twelve|Please enter a number.
5054|9|Please enter a value between 0 and 4.
CASES
"$VORNCTL" mtr set "$WORK/g.mtr" 1208 50; check "minimum frequency bound passes" 0 $?
"$VORNCTL" mtr set "$WORK/g.mtr" 5111 1 2>"$WORK/err"; check "present value refused" 1 $?
check_contains "not in a file" "not part of a configuration file" "$(cat "$WORK/err")"
"$VORNCTL" mtr get "$WORK/g.mtr" "Flow: K-factor" 2>"$WORK/err"; check "inexact description" 1 $?
check_contains "no such variable" "no such variable" "$(cat "$WORK/err")"
"$VORNCTL" mtr set "$WORK/g.mtr" 5050 2>/dev/null; check "set without value" 2 $?

# usage errors: exit 2 with the message and where the usage is
err=$("$VORNCTL" mtr 2>&1); check "mtr alone exit" 2 $?
check_contains "usage hint" "Try 'vornctl mtr --help'" "$err"
"$VORNCTL" mtr frobnicate x 2>/dev/null; check "unknown subcommand" 2 $?
"$VORNCTL" nonsense 2>/dev/null; check "unknown command" 2 $?
"$VORNCTL" mtr show 2>/dev/null; check "missing file argument" 2 $?
"$VORNCTL" --help >/dev/null; check "help exit" 0 $?

# registers: 677 lines, tab-separated, exact descriptions
regs=$("$VORNCTL" registers); check "registers exit" 0 $?
check "registers count" 677 "$(printf '%s\n' "$regs" | wc -l)"
check "first register" $'1001\t"Security: Parameter entry password"\t5\t6\t1\t80\t100' "$(printf '%s\n' "$regs" | head -1)"
check "1261 revision" $'1261\t"IO: Pulse Output Configuration 1"\t2\t2\t3\t01\t300' "$(printf '%s\n' "$regs" | grep -P '^1261\t')"
check "trailing blank kept" $'5111\t"Present Values: Password Mask "\t4\t2\t0\t02\t100' "$(printf '%s\n' "$regs" | grep -P '^5111\t')"
check "last register" $'5813\t"Debugging: Quad NewCount "\t4\t4\t0\t80\t100' "$(printf '%s\n' "$regs" | tail -1)"

finish
