#!/usr/bin/env bash
# vornctl doctor and --frames against the simulated unit: the line's counts
# must be the faults the simulator made (its --verbose lines say which), the
# device checks read a fake sysfs tree, and the frame log shows each frame
# to the byte.
source "$(dirname "$0")/lib.bash" "$1"

# The value of a field of the last JSON object in a text.
field() { # field NAME TEXT
  printf '%s\n' "$2" | tail -n 1 | python3 -c '
import json, sys
v = json.load(sys.stdin)
for k in sys.argv[1].split("."):
    v = v[k]
print(json.dumps(v) if isinstance(v, (bool, type(None))) else v)' "$1"
}
json_ok() { # json_ok TEXT: every line parses as one JSON object
  printf '%s\n' "$1" | python3 -c '
import json, sys
for line in sys.stdin:
    assert isinstance(json.loads(line), dict)'
}
faults() { grep -c "fault: $1" "$WORK/sim.err"; }

# ---- a healthy line ------------------------------------------------------------
start_sim --unit 1 --rtu --baud 19200 --verbose
C=(--device "$DEV" --unit 1 --rtu --baud 19200)
out=$("$VORNCTL" doctor --count 10 "${C[@]}"); check "healthy exit" 0 $?
check "device checks come first" "Device $DEV" "$(printf '%s\n' "$out" | head -n 1)"
check_contains "what the device is" "ok       a pseudo-terminal" "$out"
check_contains "the simulator holds its other end" "its other end is held by process $PID (vorn-sim)" "$out"
check_contains "the line" "Line: RTU, 19200 baud, 8 data bits, no parity, unit 1; Response timeout 200 ms" "$out"
check_contains "reads" "Reads of the firmware revision (1101): 10, 10 answered" "$out"
check_contains "requests" "  requests             10" "$out"
check_contains "no retries" "  retries               0" "$out"
check_contains "bytes out: 8 a request" "  bytes out            80" "$out"
check_contains "bytes in: 7 a reply" "  bytes in             70" "$out"
check "verdict last" "Verdict: healthy" "$(printf '%s\n' "$out" | tail -n 1)"
check "the simulator answered them all" 10 "$(grep -c 'read 1101+1' "$WORK/sim.err")"

# --json: one object per read, the summary last.
out=$("$VORNCTL" doctor --count 5 --json "${C[@]}"); check "json exit" 0 $?
json_ok "$out"; check "json lines parse" 0 $?
check "json lines" 6 "$(printf '%s\n' "$out" | wc -l)"
check "a read" '{"read":1,"ok":true,"result":"ok","firmware":300,"requests":1,' \
  "$(printf '%s\n' "$out" | head -n 1 | grep -o '^.*"requests":1,')"
for f in requests answered timeouts check_errors exceptions late_replies retries; do
  want=0; [[ $f == requests || $f == answered ]] && want=5
  check "summary $f" "$want" "$(field "$f" "$out")"
done
check "summary bytes_out" 40 "$(field bytes_out "$out")"
check "summary verdict" healthy "$(field verdict "$out")"
for q in min median p95 max; do
  [[ $(field "turnaround_ms.$q" "$out") =~ ^[0-9.]+$ ]]; check "turnaround $q is a number" 0 $?
done
stop_sims; sims=()

# ---- corrupted replies: each one a check error, read again -----------------------
start_sim --unit 1 --rtu --baud 19200 --corrupt 0.2 --seed 5 --verbose
out=$("$VORNCTL" doctor --count 20 --json --device "$DEV" --unit 1 --rtu --baud 19200)
check "noisy exit" 1 $?
corrupted=$(faults "reply corrupted")
[[ $corrupted -ge 1 ]]; check "the simulator corrupted replies" 0 $?
check "check errors are the corrupted replies" "$corrupted" "$(field check_errors "$out")"
check "each read again" "$corrupted" "$(field retries "$out")"
check "every read answered" 20 "$(field answered "$out")"
check "requests" $((20 + corrupted)) "$(field requests "$out")"
check "no timeouts" 0 "$(field timeouts "$out")"
check_contains "noisy verdict" "noisy line: " "$(field verdict "$out")"
check_contains "noisy advice" "% check errors: look at termination and grounding" "$(field verdict "$out")"
stop_sims; sims=()

# ---- slow replies: the turnaround shows them, the verdict names a timeout ---------
start_sim --unit 1 --rtu --baud 19200 --slow 0.2 --slow-ms 600 --seed 5 --verbose
out=$("$VORNCTL" doctor --count 20 --json --device "$DEV" --unit 1 --rtu --baud 19200)
check "slow exit" 1 $?
slowed=$(faults "reply slowed by 600 ms")
[[ $slowed -ge 1 ]]; check "the simulator slowed replies" 0 $?
check "the slow reads are the slowed replies" "$slowed" \
  "$(printf '%s\n' "$out" | grep '"read"' | grep -o '"elapsed_ms":[0-9]*' | awk -F: '$2 >= 600' | wc -l)"
check "every read answered" 20 "$(field answered "$out")"
max=$(field turnaround_ms.max "$out")
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 600 else 1)" "$max"
check "the longest turnaround is the slow one ($max)" 0 $?
verdict=$(field verdict "$out")
check_contains "slow verdict" "slow unit: raise Response timeout to " "$verdict"
# Half as long again as the slowest answer, rounded up to 50 ms.
suggested=$(printf '%s' "$verdict" | grep -o '[0-9]* ms$' | cut -d' ' -f1)
[[ $suggested -ge 900 && $((suggested % 50)) -eq 0 ]]
check "a timeout the slow replies fit ($suggested ms)" 0 $?
stop_sims; sims=()

# ---- dropped replies: a timeout each, then the read again -------------------------
start_sim --unit 1 --rtu --baud 19200 --drop 0.1 --seed 3 --verbose
out=$("$VORNCTL" doctor --count 12 --json --device "$DEV" --unit 1 --rtu --baud 19200)
check "drop exit" 1 $?
dropped=$(faults "reply dropped")
[[ $dropped -ge 1 ]]; check "the simulator dropped replies" 0 $?
check "timeouts are the dropped replies" "$dropped" "$(field timeouts "$out")"
check "each read again" "$dropped" "$(field retries "$out")"
check "every read answered" 12 "$(field answered "$out")"
check "no check errors" 0 "$(field check_errors "$out")"
check_contains "missed verdict" "missed replies: " "$(field verdict "$out")"
stop_sims; sims=()

# ---- the frame log ------------------------------------------------------------------
start_sim --unit 1 --rtu --baud 19200
"$VORNCTL" read 1101 --frames "$WORK/frames.log" --device "$DEV" --unit 1 --rtu --baud 19200 >/dev/null
check "read with --frames" 0 $?
check_contains "log header" "# vornctl frame log begun " "$(head -n 1 "$WORK/frames.log")"
check "log header: the line" "# $DEV: RTU, 19200 baud, 8 data bits, no parity, unit 1" \
  "$(sed -n 2p "$WORK/frames.log")"
# The connection's check reads the firmware revision, then read reads it.
check "frames, to the byte" "TX 01 03 04 4D 00 01 15 2D
RX 01 03 02 01 2C B8 09
TX 01 03 04 4D 00 01 15 2D
RX 01 03 02 01 2C B8 09" "$(tail -n +3 "$WORK/frames.log" | awk '{$1=""; print substr($0, 2)}')"
[[ $(tail -n +3 "$WORK/frames.log" | awk '{print $1}' | sort -n | tr '\n' ' ') == \
   $(tail -n +3 "$WORK/frames.log" | awk '{print $1}' | tr '\n' ' ') ]]
check "times in order" 0 $?
# Leading, as the other connection options; a second run appends.
"$VORNCTL" --frames "$WORK/frames.log" read 1101 --device "$DEV" --unit 1 --rtu --baud 19200 >/dev/null
check "leading --frames" 0 $?
check "appended" 2 "$(grep -c '^# vornctl frame log begun' "$WORK/frames.log")"
mkfifo "$WORK/pipe"
timeout -s KILL 10 "$VORNCTL" read 1101 --frames "$WORK/pipe" --device "$DEV" --unit 1 --rtu \
  --baud 19200 2>"$WORK/err" >/dev/null
check "a pipe is refused" 1 $?
check "why" "vornctl: cannot log the frames: $WORK/pipe: not a regular file" "$(cat "$WORK/err")"
"$VORNCTL" read 1101 --frames 2>/dev/null; check "--frames needs a FILE" 2 $?
stop_sims; sims=()

start_sim --unit 1 --ascii --baud 19200
"$VORNCTL" doctor --count 1 --frames "$WORK/ascii.log" --device "$DEV" --unit 1 --ascii --baud 19200 \
  --parity odd >/dev/null
check "doctor with --frames" 0 $?
check "ASCII frames as text too" "TX 3A 30 31 30 33 30 34 34 44 30 30 30 31 41 41 0D 0A \":0103044D0001AA\r\n\"
RX 3A 30 31 30 33 30 32 30 31 32 43 43 44 0D 0A \":010302012CCD\r\n\"" \
  "$(tail -n +3 "$WORK/ascii.log" | awk '{$1=""; print substr($0, 2)}')"

# ---- the device checks read the sysfs tree named by VORN_SYSFS_ROOT ----------------
# The pseudo-terminal's device numbers are a USB adapter with a 16 ms timer.
read -r maj min < <(stat -L -c '%t %T' "$DEV")
node="$WORK/sys/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"
mkdir -p "$node" "$WORK/sys/dev/char" "$WORK/sys/bus/usb-serial/devices/ttyUSB0" \
  "$WORK/sys/bus/usb-serial/drivers/ch341-uart"
ln -s "../../../../../../bus/usb-serial/drivers/ch341-uart" "$node/../../driver"
ln -s "../../../ttyUSB0" "$node/device"
echo 1a86 >"$WORK/sys/devices/pci0000:00/usb1/1-2/idVendor"
echo 7523 >"$WORK/sys/devices/pci0000:00/usb1/1-2/idProduct"
echo "USB Serial" >"$WORK/sys/devices/pci0000:00/usb1/1-2/product"
echo 16 >"$WORK/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"
ln -s "../../devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0" \
  "$WORK/sys/dev/char/$((16#$maj)):$((16#$min))"
mkdir -p "$WORK/proc"; : >"$WORK/proc/locks"
out=$(VORN_SYSFS_ROOT="$WORK/sys" VORN_PROC_ROOT="$WORK/proc" "$VORNCTL" doctor --count 3 \
  --device "$DEV" --unit 1 --ascii --baud 19200 --parity odd)
check "a slow adapter is still healthy" 0 $?
check_contains "the adapter" "ok       ttyUSB0: a USB serial adapter: USB Serial (1a86:7523), driver ch341-uart" "$out"
check_contains "its latency timer" "warning  latency timer 16 ms: " "$out"
check_contains "the fix" "fix: echo 1 | sudo tee $WORK/sys/bus/usb-serial/devices/ttyUSB0/latency_timer" "$out"
check "the verdict" "Verdict: healthy, but the adapter's latency timer of 16 ms slows every read: set it to 1 ms" \
  "$(printf '%s\n' "$out" | tail -n 1)"
# brltty running beside a CH341 adapter.
mkdir -p "$WORK/proc/4194400"; echo brltty >"$WORK/proc/4194400/comm"
out=$(VORN_SYSFS_ROOT="$WORK/sys" VORN_PROC_ROOT="$WORK/proc" "$VORNCTL" doctor --count 1 \
  --device "$DEV" --unit 1 --ascii --baud 19200 --parity odd)
check_contains "brltty" "problem  brltty is running (process 4194400): it takes CH340/CH341 USB serial adapters for braille displays, and this adapter is one" "$out"

# ---- Ctrl-C ends the reads with the summary so far -----------------------------------
"$VORNCTL" doctor --count 100000 --json --device "$DEV" --unit 1 --ascii --baud 19200 --parity odd \
  >"$WORK/long" 2>"$WORK/err" &
doctor=$!
for _ in $(seq 50); do [[ $(wc -l <"$WORK/long") -ge 5 ]] && break; sleep 0.1; done
kill -INT "$doctor"
wait "$doctor"
check "interrupted: healthy so far" 0 $?
last=$(tail -n 1 "$WORK/long")
check "interrupted summary" true "$(field interrupted "$last")"
check "summary of the reads made" "$(($(wc -l <"$WORK/long") - 1))" "$(field reads "$last")"
check "nothing on standard error" "" "$(cat "$WORK/err")"
stop_sims; sims=()

# ---- a line that does not open; usage ---------------------------------------------------
out=$("$VORNCTL" doctor --device "$WORK/no-such-tty" 2>&1); check "missing device exit" 1 $?
check_contains "missing device" "problem  $WORK/no-such-tty: No such file or directory: the device does not exist" "$out"
check_contains "missing device verdict" "Verdict: the line does not open: cannot open $WORK/no-such-tty" "$out"
"$VORNCTL" doctor --count 0 --demo 2>/dev/null; check "--count 0" 2 $?
"$VORNCTL" doctor --count x --demo 2>/dev/null; check "--count x" 2 $?
"$VORNCTL" doctor extra --demo 2>/dev/null; check "an argument" 2 $?
check "demo" "Verdict: healthy" "$("$VORNCTL" doctor --demo --count 3 | tail -n 1)"
# Through a (simulated) modem: the call's commands are not the reads' bytes.
out=$("$VORNCTL" doctor --demo --dial 5551234 --count 3 --json)
check "dialled: the checks do not apply" "the line is open for the call: the device checks do not apply" \
  "$(field checks "$out" | python3 -c 'import ast, sys; print(ast.literal_eval(sys.stdin.read())[0]["text"])')"
check "dialled: three ASCII requests" 51 "$(field bytes_out "$out")"

finish
