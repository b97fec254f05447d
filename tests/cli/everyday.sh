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
# Reading never waits on what is not a regular file: a named pipe is refused
# at once, naming it (the timeout turns a hang into a failure).
refuses_pipe() { # refuses_pipe NAME VORNCTL-ARGS...
  local name=$1; shift
  timeout 20 "$VORNCTL" "$@" 2>"$WORK/err"; check "$name refuses a pipe" 1 $?
  check_contains "$name says why" "$WORK/fifo: not a regular file" "$(cat "$WORK/err")"
}
refuses_pipe "mtr show" mtr show "$WORK/fifo"
refuses_pipe "mtr get" mtr get "$WORK/fifo" 1101
refuses_pipe "mtr convert" mtr convert "$WORK/fifo" "$WORK/from-pipe.mtr"
refuses_pipe "report config" report config --file "$WORK/fifo"
refuses_pipe "upload" upload "$WORK/fifo" --demo
refuses_pipe "fit --file" fit --file "$WORK/fifo" --profile 1
refuses_pipe "a points file" fit "$WORK/fifo" --k-factor 1 --diameter 1
refuses_pipe "a password file" control end-batch --demo --password-file "$WORK/fifo"
refuses_pipe "report --pdf" report config --file "$WORK/a.mtr" --pdf "$WORK/fifo"
[[ ! -e "$WORK/from-pipe.mtr" && -p "$WORK/fifo" ]]; check "nothing written, the pipe stays" 0 $?

ln -s "$WORK/a.mtr" "$WORK/a-link.mtr"
"$VORNCTL" mtr convert "$WORK/a.mtr" "$WORK/a-link.mtr"; check "a link to a file is saved through" 0 $?
[[ -L "$WORK/a-link.mtr" ]]; check "the link stays a link" 0 $?

# The saved settings: a value out of its range is replaced by its default,
# with one line saying so, and the unit is still reached (a port index of -1
# failed every connection, --demo and --device included).
SETTINGS="$WORK/config/Quillon/VORN.conf"
mkdir -p "$WORK/config/Quillon"
start_sim --unit 1 --rtu --baud 19200
while IFS='|' read -r stored name value range; do
  printf '[Com%%20Settings]\n%s\n' "$stored" >"$SETTINGS"
  note="vornctl: $SETTINGS: \"$name\" in [Com Settings] is $value, not from $range; 1 is used instead"
  out=$(timeout 20 "$VORNCTL" read 1101 --demo 2>"$WORK/err"); check "--demo with $stored" 300 "$out"
  check "--demo says $stored is not used" "$note" "$(cat "$WORK/err")"
  out=$(timeout 20 "$VORNCTL" read 1101 --device "$DEV" --unit 1 --rtu --baud 19200 2>"$WORK/err")
  check "--device with $stored" 300 "$out"
  check "--device says $stored is not used" "$note" "$(cat "$WORK/err")"
done <<'TABLE'
Com%20Port=-1|Com Port|-1|0 to 3
Com%20Port=2147483647|Com Port|2147483647|0 to 3
Unit%20ID=300|Unit ID|300|0 to 255
Unit%20ID=-1|Unit ID|-1|0 to 255
TABLE
printf '[Com%%20Settings]\nUnit%%20ID=300\n' >"$SETTINGS"
out=$(timeout 20 "$VORNCTL" read 1101 --device "$DEV" --rtu --baud 19200 2>/dev/null)
check "the default unit, not 300 (44 on the wire), is asked" 300 "$out"
# A settings file that is a pipe is said once; the defaults are used and the
# pipe is left as it is.
rm -f "$SETTINGS"; mkfifo "$SETTINGS"
out=$(timeout 20 "$VORNCTL" read 1101 --demo 2>"$WORK/err"); check "--demo with a pipe for settings" 300 "$out"
check "a pipe for settings is said once" \
  "vornctl: cannot read the settings: $SETTINGS: not a regular file; using defaults" "$(cat "$WORK/err")"
out=$(timeout 20 "$VORNCTL" read 1101 --device "$DEV" --unit 1 --rtu --baud 19200 2>/dev/null)
check "--device with a pipe for settings" 300 "$out"
[[ -p "$SETTINGS" ]]; check "the settings pipe stays a pipe" 0 $?
rm -f "$SETTINGS"
stop_sims; sims=()

# A device path is shown with its control characters escaped, so the error
# stays on one line.
"$VORNCTL" read 1101 --device $'/dev/no\nsuch' 2>"$WORK/err"; check "a device path with a newline fails" 1 $?
check "its error is one line" \
  'vornctl: cannot open /dev/no\nsuch: No such file or directory: the device does not exist' \
  "$(cat "$WORK/err")"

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
