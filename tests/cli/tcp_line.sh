#!/usr/bin/env bash
# vornctl against vorn-sim over TCP, as over a serial device server in raw mode.
source "$(dirname "$0")/lib.bash" "$1"

while read -r expected args; do
  # shellcheck disable=SC2086
  "$SIM" $args >/dev/null 2>&1; check "usage: $args" "$expected" $?
done <<'CASES'
2 --tcp
2 --tcp 65536
2 --tcp abc
2 --tcp ::1:5020
2 --tcp [::1]
2 --tcp 127.0.0.1:
CASES
check_contains "help tells of --tcp" "--tcp [HOST:]PORT" "$("$SIM" --help)"

start_sim --tcp 0 --unit 1 --rtu --baud 19200
[[ "$DEV" =~ ^tcp://127\.0\.0\.1:([0-9]+)$ ]]; check "first line is a loopback address" 0 $?
PORT=${BASH_REMATCH[1]:-0}
[[ $PORT -gt 0 ]]; check "a port was taken" 0 $?
C=(--device "$DEV" --rtu --baud 19200 --unit 1)

"$VORNCTL" download -o "$WORK/unit1.mtr" "${C[@]}"; check "download exit" 0 $?
check "download size" 2744 "$(stat -c %s "$WORK/unit1.mtr")"
python3 - "$WORK/unit1.mtr" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[112:112 + 6] = b'OVTCP\0'               # company name
open(sys.argv[1], 'wb').write(b)
PY
VORN_PASSWORD=super "$VORNCTL" upload "$WORK/unit1.mtr" "${C[@]}"; check "upload exit" 0 $?
check "uploaded company" "OVTCP" "$("$VORNCTL" read 1102 "${C[@]}")"

out=$("$VORNCTL" poll --count 3 "${C[@]}"); check "poll exit" 0 $?
check "poll lines" 6 "$(printf '%s\n' "$out" | wc -l)"
check_contains "poll header" "Flow Rate, Viscosity, Temperature" "$out"
check "read firmware" 300 "$("$VORNCTL" read 1101 "${C[@]}")"

# The simulator ends cleanly; then nothing accepts connections there.
kill -INT "$PID"
wait "$PID"; check "interrupt ends it cleanly" 0 $?
"$VORNCTL" read 1101 "${C[@]}" >"$WORK/out" 2>"$WORK/err"; check "read after the end" 1 $?
check "one line naming the problem" \
  "vornctl: cannot open $DEV: Connection refused: nothing accepts connections at 127.0.0.1:$PORT" \
  "$(cat "$WORK/err")"
check "nothing on standard output" "" "$(cat "$WORK/out")"

# Restarted on the same port at once, it serves again.
start_sim --tcp "127.0.0.1:$PORT" --unit 1 --rtu --baud 19200
check "same address again" "tcp://127.0.0.1:$PORT" "$DEV"
check "read after the restart" 300 "$("$VORNCTL" read 1101 "${C[@]}")"

# A port nobody listens on is refused at once; the guard only keeps a hang
# from stalling the run.
timeout 20 "$VORNCTL" read 1101 --device tcp://127.0.0.1:1 --rtu --baud 19200 --unit 1 2>"$WORK/err"
check "refused port exit" 1 $?
check "refused port message" \
  "vornctl: cannot open tcp://127.0.0.1:1: Connection refused: nothing accepts connections at 127.0.0.1:1" \
  "$(cat "$WORK/err")"
"$VORNCTL" read 1101 --device tcp://nohost --rtu --baud 19200 --unit 1 2>"$WORK/err"
check "malformed address exit" 1 $?
check_contains "malformed address message" "write it as tcp://HOST:PORT" "$(cat "$WORK/err")"


# A device server that closes the connection when a request comes: the
# message says so, not that the unit does not answer.
mkfifo "$WORK/closer"
python3 - >"$WORK/closer" <<'PY' &
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.recv(64)
    c.close()
PY
closer=$!
read -r CPORT <"$WORK/closer"
timeout 20 "$VORNCTL" read 1101 --device "tcp://127.0.0.1:$CPORT" --rtu --baud 19200 --unit 1 \
  2>"$WORK/err"
check "closed connection exit" 1 $?
check "closed connection message" \
  "vornctl: tcp://127.0.0.1:$CPORT: the device server closed the connection" "$(cat "$WORK/err")"
kill "$closer" 2>/dev/null

finish
