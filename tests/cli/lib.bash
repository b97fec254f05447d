# Helpers for the command-line tests. Each test script gets the bin folder.
set -u
BIN="$1"
VORNCTL="$BIN/vornctl"
WORK=$(mktemp -d)
SIM="$BIN/vorn-sim"
sims=()
stop_sims() { for p in "${sims[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap 'stop_sims; rm -rf "$WORK"' EXIT

start_sim() { # start_sim ARGS... ; sets DEV to the device on its first line, PID to the simulator
  local fifo="$WORK/sim.$RANDOM"
  mkfifo "$fifo"
  "$SIM" "$@" >"$fifo" 2>"$WORK/sim.err" &
  PID=$!
  sims+=("$PID")
  read -r DEV <"$fifo"
  rm -f "$fifo"
}
export XDG_CONFIG_HOME="$WORK/config"
# The change history of the test's changes stays in its folder too.
export XDG_STATE_HOME="$WORK/state"
# And what a run leaves on a line for the next run (replies still on their way).
export VORN_LOCK_DIR="$WORK/lock"
mkdir -p "$VORN_LOCK_DIR"
failures=0
passes=0

check() { # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    passes=$((passes + 1))
  else
    echo "FAIL: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

check_contains() { # check_contains NAME NEEDLE HAYSTACK
  if [[ "$3" == *"$2"* ]]; then
    passes=$((passes + 1))
  else
    echo "FAIL: $1: '$2' not found in:"
    printf '%s\n' "$3" | head -20
    failures=$((failures + 1))
  fi
}

finish() {
  echo "$passes passed, $failures failed"
  [[ $failures -eq 0 ]]
}
