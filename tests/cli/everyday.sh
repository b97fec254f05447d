#!/usr/bin/env bash
# vornctl as people type it: options before the command, output that cannot
# be written, files that cannot be opened, and saves that must not replace
# anything but a regular file.
source "$(dirname "$0")/lib.bash" "$1"

# Connection options before the command, as after it.
check "options before the command" 300 "$("$VORNCTL" --demo read 1101)"
check "a value option before the command" 300 "$("$VORNCTL" --unit 1 --demo read 1101)"
"$VORNCTL" --bogus read 1101 2>"$WORK/err"; check "unknown leading option is a usage error" 2 $?
check_contains "unknown leading option named" "unknown option '--bogus'" "$(cat "$WORK/err")"

# Output that cannot be written is a failure with the reason.
"$VORNCTL" registers >/dev/full 2>"$WORK/err"; check "full output device exits 1" 1 $?
check "full output device says why" "vornctl: cannot write the output: No space left on device" "$(cat "$WORK/err")"
"$VORNCTL" mtr new "$WORK/a.mtr"
"$VORNCTL" mtr show "$WORK/a.mtr" >/dev/full 2>/dev/null; check "report to a full device exits 1" 1 $?
# An endless poll whose rows cannot be written ends at once with a failure.
timeout 60 "$VORNCTL" poll --demo >/dev/full 2>"$WORK/err"; check "poll to a full device exits 1" 1 $?
check "poll to a full device says why" "vornctl: cannot write the output: No space left on device" "$(cat "$WORK/err")"

# A file that cannot be opened says why; only bad contents are "invalid".
"$VORNCTL" mtr show "$WORK/missing.mtr" 2>"$WORK/err"; check "missing file exits 1" 1 $?
check "missing file" "vornctl: $WORK/missing.mtr: No such file or directory" "$(cat "$WORK/err")"
"$VORNCTL" mtr show "$WORK" 2>"$WORK/err"; check "folder exits 1" 1 $?
check "folder" "vornctl: $WORK: Is a directory" "$(cat "$WORK/err")"
printf 'not a configuration' >"$WORK/bad.mtr"
"$VORNCTL" mtr show "$WORK/bad.mtr" 2>"$WORK/err"; check "bad contents exit 1" 1 $?
check "bad contents" "vornctl: $WORK/bad.mtr: The configuration file is invalid and cannot be used." "$(cat "$WORK/err")"
if [[ $(id -u) -ne 0 ]]; then
  cp "$WORK/a.mtr" "$WORK/locked.mtr"; chmod 000 "$WORK/locked.mtr"
  "$VORNCTL" mtr show "$WORK/locked.mtr" 2>"$WORK/err"
  check "unreadable file" "vornctl: $WORK/locked.mtr: Permission denied" "$(cat "$WORK/err")"
fi
"$VORNCTL" upload "$WORK/missing.mtr" --demo 2>"$WORK/err"; check "upload of a missing file exits 1" 1 $?
check "upload of a missing file" "vornctl: $WORK/missing.mtr: No such file or directory" "$(cat "$WORK/err")"

# Saving never replaces what is not a regular file; a link to a regular
# file is followed and stays a link.
mkfifo "$WORK/fifo"
ln -s /dev/null "$WORK/null-link"
for target in "$WORK/fifo" /dev/null "$WORK/null-link" "$WORK"; do
  "$VORNCTL" mtr new "$target" 2>"$WORK/err"; check "mtr new refuses $target" 1 $?
  check_contains "mtr new says why ($target)" "not a regular file" "$(cat "$WORK/err")"
  "$VORNCTL" mtr convert "$WORK/a.mtr" "$target" 2>/dev/null; check "convert refuses $target" 1 $?
done
[[ -p "$WORK/fifo" ]]; check "the pipe is still a pipe" 0 $?
[[ -c /dev/null ]]; check "/dev/null is still a device" 0 $?
"$VORNCTL" download -o /dev/null --demo 2>"$WORK/err"; check "download refuses /dev/null" 1 $?
check_contains "download says why" "not a regular file" "$(cat "$WORK/err")"
ln -s "$WORK/a.mtr" "$WORK/a-link.mtr"
"$VORNCTL" mtr convert "$WORK/a.mtr" "$WORK/a-link.mtr"; check "a link to a file is saved through" 0 $?
[[ -L "$WORK/a-link.mtr" ]]; check "the link stays a link" 0 $?

# A write the unit acknowledges but does not apply (no password) is a
# failure; with the password it is applied; command flags are not compared.
"$VORNCTL" write 5050 12.5 --demo 2>"$WORK/err"; check "refused write exits 1" 1 $?
check "refused write says why" 'vornctl: 5050 "Flow: K-Factor": the unit did not apply the value: password level or key switch' "$(cat "$WORK/err")"
VORN_PASSWORD=super "$VORNCTL" write 5050 12.5 --demo; check "write with the password" 0 $?
"$VORNCTL" write 5803 1 --demo; check "a command flag is not read back" 0 $?

# --json: one object per line that a JSON parser takes, with named fields.
json_check() { # json_check NAME PYTHON-EXPRESSION-OVER-o < lines
  python3 -c '
import json, sys
expr = sys.argv[1]
lines = [l for l in sys.stdin.read().splitlines() if l]
assert lines, "no output"
for line in lines:
    o = json.loads(line)
    assert eval(expr), line
print(len(lines))' "$2" 2>"$WORK/jsonerr"
}
check "read --json" 2 "$("$VORNCTL" read --json 1101 1102 --demo | json_check read \
  'o["address"] in (1101, 1102) and (o["value"] == 300 or isinstance(o["value"], str))')"
check "poll --json" 3 "$("$VORNCTL" --demo poll --count 3 --json | json_check poll \
  'o["unit_id"] == 1 and o["flow_rate"]["unit"] == "gal/min" and "value" in o["temperature"]')"
check "detect --json" 1 "$("$VORNCTL" detect --json --demo | json_check detect \
  'o["framing"] in ("RTU", "ASCII") and o["unit_id"] == 1 and o["baud"] > 0')"

finish
