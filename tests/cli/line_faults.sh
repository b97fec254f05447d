#!/usr/bin/env bash
# vornctl on lines that misbehave: a peer that never stops talking, a unit
# that never answers, and a user who presses Ctrl-C or a service manager
# that sends SIGTERM. Nothing may hang; `timeout -s KILL` catches it if it does.
source "$(dirname "$0")/lib.bash" "$1"
SIM="$BIN/vorn-sim"
pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap 'stop_all; rm -rf "$WORK"' EXIT

# A pseudo-terminal whose other side is a Python process: "silent" never
# writes; "ff", "hex" and "colon" write an endless stream. Sets DEV.
start_peer() {
  local fifo="$WORK/peer.$RANDOM"
  mkfifo "$fifo"
  python3 - "$1" >"$fifo" <<'PY' &
import os, pty, sys, time
mode = sys.argv[1]
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
chunk = {"ff": b"\xff" * 64, "hex": b"0A" * 32, "colon": b":" + b"0" * 63}.get(mode)
end = time.time() + 60
while time.time() < end:
    if chunk:
        try:
            os.write(master, chunk)
        except OSError:
            pass
    try:  # keep the program's requests from filling the buffer
        os.set_blocking(master, False)
        os.read(master, 4096)
    except OSError:
        pass
    time.sleep(0.002 if chunk else 0.05)
PY
  pids+=($!)
  read -r DEV <"$fifo"
  rm -f "$fifo"
}

for mode in ff hex colon; do
  start_peer "$mode"
  framing=--rtu; [[ $mode != ff ]] && framing=--ascii
  timeout -s KILL 30 "$VORNCTL" read 1101 --device "$DEV" $framing --baud 19200 2>"$WORK/err"
  check "endless stream ($mode) ends with a failure" 1 $?
  check_contains "endless stream ($mode) says why" "the unit does not answer" "$(cat "$WORK/err")"
done

# Ctrl-C while the program waits on a peer that never stops talking.
start_peer ff
timeout -s KILL 20 "$VORNCTL" read 1101 --device "$DEV" --rtu 2>"$WORK/err" &
reader=$!
sleep 0.3
kill -INT "$reader"
wait "$reader"
check "interrupted read exits 1" 1 $?
check "interrupted read says so" "vornctl: interrupted" "$(cat "$WORK/err")"

# SIGTERM ends a poll at once; the rows so far stand and the exit is clean.
mkfifo "$WORK/simout"
"$SIM" --unit 1 --rtu --baud 19200 >"$WORK/simout" 2>/dev/null &
pids+=($!)
read -r SIMDEV <"$WORK/simout"
timeout -s KILL 20 "$VORNCTL" poll --device "$SIMDEV" --rtu --baud 19200 --unit 1 >"$WORK/rows" &
poller=$!
for _ in $(seq 50); do [[ $(wc -l <"$WORK/rows") -ge 3 ]] && break; sleep 0.1; done
kill -TERM "$poller"
wait "$poller"
check "terminated poll exits 0" 0 $?
rows=$(wc -l <"$WORK/rows")
[[ $rows -ge 3 ]]; check "poll wrote its rows before the signal" 0 $?

# Several variables in one run, one line each, in the order asked.
out=$("$VORNCTL" read 1101 5050 1101 --device "$SIMDEV" --rtu --baud 19200 --unit 1)
check "three values" "300
4.27500000e+001
300" "$out"

# A unit that refuses a request: the refusal and its exception, at once,
# in both framings; a write the unit refuses fails the same way.
for framing in --rtu --ascii; do
  mkfifo "$WORK/ref$framing"
  "$SIM" --unit 2 $framing --baud 19200 --refuse 5050 >"$WORK/ref$framing" 2>/dev/null &
  pids+=($!)
  read -r REFDEV <"$WORK/ref$framing"
  R=(--device "$REFDEV" $framing --baud 19200 --unit 2)
  timeout -s KILL 20 "$VORNCTL" read 5050 "${R[@]}" 2>"$WORK/err"
  check "refused read exits 1 ($framing)" 1 $?
  check "refused read says why ($framing)" \
    'vornctl: 5050 "Flow: K-Factor": the unit refused the request: exception 2 (illegal data address)' \
    "$(cat "$WORK/err")"
  check "other variables still read ($framing)" 300 "$("$VORNCTL" read 1101 "${R[@]}")"
done

# Device servers that misbehave: one whose connections never complete (its
# backlog is full) and one that sends noise without end. detect says why and
# ends in seconds; Ctrl-C ends a connection attempt or a noisy wait at once.
start_server() { # start_server full|noise ; sets PORT
  local fifo="$WORK/srv.$RANDOM"
  mkfifo "$fifo"
  python3 - "$1" >"$fifo" <<'PY' &
import socket, sys, threading, time
mode = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0 if mode == "full" else 8)
print(s.getsockname()[1], flush=True)
if mode == "full":
    held = []
    for _ in range(3):
        c = socket.socket()
        c.setblocking(False)
        try:
            c.connect(s.getsockname())
        except BlockingIOError:
            pass
        held.append(c)
    time.sleep(60)
else:
    def noise(c):
        end = time.time() + 60
        while time.time() < end:
            try:
                c.send(b"\x55\xaa" * 32)
            except OSError:
                return
            time.sleep(0.002)
    while True:
        c, _ = s.accept()
        threading.Thread(target=noise, args=(c,), daemon=True).start()
PY
  pids+=($!)
  read -r PORT <"$fifo"
  rm -f "$fifo"
}

start_server full
timeout -s KILL 15 "$VORNCTL" detect --device "tcp://127.0.0.1:$PORT" 2>"$WORK/err"
check "detect against a server that never accepts ends" 1 $?
check_contains "detect says it cannot connect" "cannot connect to tcp://127.0.0.1:$PORT" \
  "$(cat "$WORK/err")"
timeout -s KILL 15 "$VORNCTL" read 1101 --device "tcp://127.0.0.1:$PORT" 2>"$WORK/err" &
reader=$!
sleep 0.5
kill -INT "$reader"
wait "$reader"
check "Ctrl-C while connecting exits 1" 1 $?
check "Ctrl-C while connecting says so" "vornctl: interrupted" "$(cat "$WORK/err")"

start_server noise
timeout -s KILL 15 "$VORNCTL" detect --device "tcp://127.0.0.1:$PORT" 2>"$WORK/err"
check "detect against noise ends" 1 $?
check "detect against noise says so" "Auto connect could not locate the VORN!" "$(cat "$WORK/err")"
for cmd in poll "download -o $WORK/noise.mtr"; do
  # shellcheck disable=SC2086
  timeout -s KILL 15 "$VORNCTL" $cmd --device "tcp://127.0.0.1:$PORT" --rtu 2>"$WORK/err" &
  worker=$!
  sleep 0.7
  kill -INT "$worker"
  wait "$worker"
  check "Ctrl-C in the noise ends $cmd" 1 $?
  check "Ctrl-C in the noise: one message ($cmd)" "vornctl: interrupted" "$(cat "$WORK/err")"
done

finish
