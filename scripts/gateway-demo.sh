#!/usr/bin/env bash
# vorn-gateway on simulated units, publishing to a Mosquitto broker of its own:
# a broker on a free loopback port, two lines of simulated units that end a
# batch every 20 seconds (two units on a pseudo-terminal, one behind a TCP
# device server), the gateway, and mosquitto_sub printing every message.
# Runs until Ctrl-C, or for SECONDS when given; then stops everything it started.
# usage: scripts/gateway-demo.sh [SECONDS]     (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-}"
bin=build/bin
for program in "$bin/vorn-gateway" "$bin/vorn-sim"; do
  if [[ ! -x "$program" ]]; then
    echo "gateway-demo: no $program; build first: ./scripts/install-deps.sh && ./scripts/build.sh" >&2
    exit 1
  fi
done
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
if [[ ! -x "$mosquitto" ]] || ! command -v mosquitto_sub >/dev/null; then
  echo "gateway-demo: no mosquitto or mosquitto_sub; run ./scripts/install-deps.sh" >&2
  exit 1
fi

demo=build/gateway-demo
rm -rf "$demo"
mkdir -p "$demo/state"
pids=()
cleanup() {
  # The gateway first, so its goodbye reaches the broker.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 0' INT TERM

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A broker on a loopback port nobody uses; another port if it lost a race.
port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  accepts "$candidate" && continue
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$candidate" \
    >"$demo/mosquitto.conf"
  "$mosquitto" -c "$demo/mosquitto.conf" >"$demo/mosquitto.log" 2>&1 &
  broker=$!
  for _ in $(seq 50); do
    accepts "$candidate" && break
    kill -0 "$broker" 2>/dev/null || break
    sleep 0.1
  done
  if accepts "$candidate"; then
    port=$candidate
    pids+=("$broker")
    break
  fi
  kill "$broker" 2>/dev/null || true
  wait "$broker" 2>/dev/null || true
done
if [[ -z "$port" ]]; then
  echo "gateway-demo: the broker did not start; see $demo/mosquitto.log" >&2
  exit 1
fi

start_sim() { # start_sim NAME ARGS... ; sets device to the line it serves
  local fifo="$demo/$1.fifo"
  mkfifo "$fifo"
  "$bin/vorn-sim" "${@:2}" >"$fifo" 2>"$demo/$1.log" &
  pids+=("$!")
  read -r device <"$fifo"
  rm -f "$fifo"
}
start_sim rack1 --rtu --baud 19200 --unit 1 --unit 2 --batch-every 20
rack1=$device
start_sim rack2 --tcp 0 --rtu --unit 1 --batch-every 20
rack2=$device

cat >"$demo/gateway.conf" <<EOF
[broker]
url = mqtt://127.0.0.1:$port

[gateway]
site = demo
state = state
interval = 2

[line rack1]
device = $rack1
framing = rtu
baud = 19200
units = 1,2

[line rack2]
device = $rack2
framing = rtu
units = 1
EOF

mosquitto_sub -h 127.0.0.1 -p "$port" -t 'vorn/#' -v &
pids+=("$!")
"$bin/vorn-gateway" --config "$demo/gateway.conf" 2>"$demo/gateway.log" &
pids+=("$!")

echo "== broker on 127.0.0.1:$port; gateway log in $demo/gateway.log; Ctrl-C stops" >&2
echo "== watch elsewhere: mosquitto_sub -h 127.0.0.1 -p $port -t 'vorn/#' -v" >&2
if [[ -n "$seconds" ]]; then
  sleep "$seconds"
else
  wait "${pids[-1]}" || true
  echo "gateway-demo: the gateway ended; its log:" >&2
  tail -20 "$demo/gateway.log" >&2
fi
