#!/usr/bin/env bash
# Help and usage errors as people meet them: each command's own help, one
# short line after a usage error, and the desktop program's --help and
# --version on a computer without a display.
source "$(dirname "$0")/lib.bash" "$1"

# ---- vornctl COMMAND --help ------------------------------------------------------
# Exit 0, the command's own lines on standard output, nothing on standard
# error, no line opened: the device does not exist and the frame log is
# never begun, so a command that went on would fail or leave the log behind.
while IFS=';' read -r words expected connection; do
  out=$("$VORNCTL" $words --help --device "$WORK/no-such-tty" --frames "$WORK/frames.log" 2>"$WORK/err")
  check "$words --help exit" 0 $?
  check "$words --help says nothing on standard error" "" "$(cat "$WORK/err")"
  check_contains "$words --help shows its usage" "$expected" "$out"
  [[ $out != *"usage: vornctl COMMAND"* ]]; check "$words --help is not the whole manual" 0 $?
  has=no
  [[ $out == *"Connection options"* ]] && has=yes
  check "$words --help lists the connection options" "$connection" "$has"
done <<'TABLE'
mtr;mtr set FILE VARIABLE VALUE;no
mtr show;mtr show [--raw] FILE;no
fit;fit [POINTS.csv] --file FILE.mtr --profile 1|2|3;no
registers;registers               list every unit variable;no
detect;detect [-v] [--json];yes
read;read [--json] ADDRESS...;yes
write;write ADDRESS VALUE;yes
logon;logon                   send a password;yes
download;download -o FILE.mtr;yes
diff;diff [--json] FILE.mtr;yes
upload;upload [--continue] FILE.mtr;yes
poll;poll [--count N] [--json];yes
report;report config --file FILE.mtr;yes
report present;report present|config|alarms|batches;yes
control;control set-clock [now | YYYY-MM-DDTHH:MM:SS];yes
doctor;doctor [--count N] [--json];yes
audit;audit [--json] [--unit N] [--since DATE];no
TABLE
[[ ! -e "$WORK/frames.log" ]]; check "no command's help began a frame log" 0 $?

# The other spellings give the same text.
read_help=$("$VORNCTL" read --help)
check "read -h" "$read_help" "$("$VORNCTL" read -h)"
check "help read" "$read_help" "$("$VORNCTL" help read)"
check "--help read" "$read_help" "$("$VORNCTL" --help read)"
check "--help among the arguments" "$read_help" "$("$VORNCTL" read 1101 --help)"
check "options before the command" "$read_help" "$("$VORNCTL" --unit 3 read --help)"
check_contains "the manual names the command help" "vornctl COMMAND --help" "$("$VORNCTL" --help)"
# The saved port is not opened either: without --device the help of poll
# used to try the saved port and fail.
timeout 20 "$VORNCTL" poll --help >/dev/null 2>"$WORK/err"; check "poll --help with the saved port" 0 $?
check "poll --help with the saved port is quiet" "" "$(cat "$WORK/err")"

# ---- usage errors: the message and one line ---------------------------------------
commands="mtr, fit, registers, detect, read, write, logon, download, diff, upload, poll, report, control, doctor or audit"
while IFS='|' read -r words message hint; do
  # shellcheck disable=SC2086 # the words are split on purpose
  "$VORNCTL" $words >"$WORK/out" 2>"$WORK/err"
  check "usage error exit: vornctl $words" 2 $?
  check "usage error text: vornctl $words" \
    "vornctl: $message"$'\n'"Try 'vornctl$hint --help' for more information." "$(cat "$WORK/err")"
  check "usage error prints nothing on standard output: vornctl $words" "" "$(cat "$WORK/out")"
done <<TABLE
|a command is needed: $commands|
nonsense|unknown command 'nonsense'|
help nonsense|unknown command 'nonsense'|
--bogus read 1101|unknown option '--bogus'|
read|read takes ADDRESS...| read
read abc|'abc' is not a register address| read
mtr frobnicate x|unknown mtr subcommand 'frobnicate'| mtr
poll --count 0|--count needs a number of cycles, 1 or more| poll
report totals|unknown report 'totals'| report
read 1101 --baud 300|--baud needs 1200, 2400, 4800, 9600 or 19200| read
audit --unit 300|--unit needs a unit ID from 0 to 255, not '300'| audit
TABLE

# ---- vorn-mmi --help and --version without a display ------------------------------
# Both are answered before the program needs a display: no DISPLAY, no
# WAYLAND_DISPLAY and no QT_QPA_PLATFORM, and on standard output.
MMI="$BIN/vorn-mmi"
version=$("$VORNCTL" --version)
version=${version#vornctl }
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
while IFS='|' read -r option expected; do
  # shellcheck disable=SC2086 # the words are split on purpose
  out=$(no_display "$MMI" $option 2>"$WORK/err")
  check "vorn-mmi $option without a display exits 0" 0 $?
  check "vorn-mmi $option without a display is quiet" "" "$(cat "$WORK/err")"
  check_contains "vorn-mmi $option on standard output" "$expected" "$out"
done <<TABLE
--version|vorn-mmi $version
-v|vorn-mmi $version
--help|Usage: $MMI [options] [file]
-h|--screenshot <FILE>
--demo --help|--demo
-platform xcb --version|vorn-mmi $version
-stylesheet none.qss --version|vorn-mmi $version
TABLE
check "vorn-mmi --version is one line" "vorn-mmi $version" "$(no_display "$MMI" --version)"
# --help-all: Qt lists its own options too, from the application object
# (offscreen here), and the program ends instead of starting.
out=$(QT_QPA_PLATFORM=offscreen timeout 30 "$MMI" --help-all 2>/dev/null)
check "vorn-mmi --help-all exits 0" 0 $?
check_contains "vorn-mmi --help-all lists Qt's options" "-platform" "$out"
check_contains "vorn-mmi --help-all lists the program's options" "--screenshot" "$out"
# A usage error is still one (read once the application object exists).
QT_QPA_PLATFORM=offscreen "$MMI" --after 2>"$WORK/err"; check "vorn-mmi usage error exit" 2 $?
check_contains "vorn-mmi usage error names the option" "after" "$(cat "$WORK/err")"
# The connection options' mistakes are told before a display is needed: exit
# 2, the message and where the usage is, nothing on standard output.
while IFS='|' read -r args expected; do
  # shellcheck disable=SC2086 # the words are split on purpose
  out=$(no_display timeout 30 "$MMI" $args 2>"$WORK/err")
  check "vorn-mmi $args without a display exits 2" 2 $?
  check "vorn-mmi $args prints nothing on standard output" "" "$out"
  check_contains "vorn-mmi $args says why" "vorn-mmi: $expected" "$(cat "$WORK/err")"
  check_contains "vorn-mmi $args says where the usage is" "Try 'vorn-mmi --help'" "$(cat "$WORK/err")"
done <<TABLE
--device|--device needs a PATH
--baud 9600 --device /dev/null|--baud applies to the --device before it
--device /dev/null --parity mark|--parity needs none, odd or even
-platform xcb --device /dev/null --unit 300|--unit needs an address from 0 to 255, not '300'
--password hunter2|a password is never taken from the command line
--demo --device /dev/null|--demo and --device exclude each other
--device /dev/null --bogus|Unknown option 'bogus'
TABLE

finish
