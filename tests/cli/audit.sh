#!/usr/bin/env bash
# The change history against vorn-sim: every kind of change vornctl makes
# leaves its record with the values before and after; vornctl audit shows
# them as a table, as JSON, by unit and date; a history that cannot be
# written is said and fails the run while the change stands; two runs
# appending at once never mix their records.
source "$(dirname "$0")/lib.bash" "$1"
pw() { printf '%s\n' "$1" >"$WORK/pw"; echo "$WORK/pw"; } # pw TEXT: a password file
HISTORY="$XDG_STATE_HOME/vorn/audit.jsonl"

# field N EXPR: EXPR of record N (0-based, -1 the last) of vornctl audit --json.
field() {
  "$VORNCTL" audit --json | python3 -c '
import json, sys
records = [json.loads(line) for line in sys.stdin]
r = records[int(sys.argv[1])]
print(eval(sys.argv[2]))' "$1" "$2"
}

check "empty history" "No changes recorded." "$("$VORNCTL" audit)"
"$VORNCTL" audit --unit 300 2>/dev/null; check "unit out of range" 2 $?
"$VORNCTL" audit --since 2026-02-30 2>/dev/null; check "no such date" 2 $?
"$VORNCTL" audit --since 2>/dev/null; check "since without a date" 2 $?
"$VORNCTL" audit extra 2>/dev/null; check "stray argument" 2 $?
check_contains "usage text" "audit [--json] [--unit N] [--since DATE]" "$("$VORNCTL" --help)"

start_sim --unit 1 --unit 2 --rtu --baud 19200
DEV1=$DEV
C=(--device "$DEV1" --rtu --baud 19200)

# A write: the unit's value before, the value sent, the value read back.
"$VORNCTL" write 5050 12.5 "${C[@]}" --password-file "$(pw weight)"; check "write" 0 $?
check "write record" "write 1 MTR-001 vornctl $(id -un) $DEV" \
  "$(field -1 '" ".join(str(x) for x in (r["action"], r["unit"], r["meter_id"], r["program"], r["user"], r["device"]))')"
check "write values" "[{'address': 5050, 'description': 'Flow: K-Factor', 'before': '4.27500000e+001', 'sent': '1.25000000e+001', 'after': '1.25000000e+001'}]" \
  "$(field -1 'r["changes"]')"
check "write time" "True" "$(field -1 'r["time"].endswith("Z") and len(r["time"]) == 20')"
# Not applied (no weights & measures): recorded as the unit kept it.
"$VORNCTL" logon "${C[@]}" --password-file "$(pw param)" >/dev/null
"$VORNCTL" write 5050 13 "${C[@]}" 2>/dev/null; check "refused write" 1 $?
check "refused write record" "1.25000000e+001 1.30000000e+001 1.25000000e+001" \
  "$(field -1 '" ".join(r["changes"][0][k] for k in ("before", "sent", "after"))')"

# Every control action, with what it changed.
while IFS='|' read -r password action expected; do
  # shellcheck disable=SC2086
  "$VORNCTL" control $action "${C[@]}" --password-file "$(pw "$password")" >/dev/null
  check "control $action" 0 $?
  check "control $action record" "$expected" \
    "$(field -1 'r["action"] + " " + " ".join("%d:%s>%s>%s" % (c["address"], c["before"] is not None, c["sent"], c["after"] is not None) for c in r["changes"])')"
done <<'CASES'
batch|end-batch|end-batch 5151:True>None>True 5702:False>1>False
super|reset-totals|reset-totals 5161:True>None>True 5163:True>None>True 5700:False>1>False
param|clear-alarms|clear-alarms 5701:False>1>False
weight|profile 2|profile 5061:True>1>True
weight|ticket 4321|ticket 5151:True>4321>True
clock|set-clock 2030-01-02T03:04:05|set-clock 5158:True>None>True 5705:False>1893553445>False
CASES
check "ticket after" "4321" "$(field -2 'r["changes"][0]["after"]')"
check "clock after" "1893553445" "$(field -1 'r["changes"][0]["after"]')"
check "clock detail" "2030-01-02T03:04:05, the unit's local time" "$(field -1 'r["detail"]')"

# An upload: the settings it changed, before and as read back.
"$VORNCTL" download -o "$WORK/unit.mtr" "${C[@]}"; check "download" 0 $?
"$VORNCTL" mtr set "$WORK/unit.mtr" 1122 "Dock 7"
"$VORNCTL" upload "$WORK/unit.mtr" "${C[@]}" --password-file "$(pw super)"; check "upload" 0 $?
check "upload record" "upload $WORK/unit.mtr True" "$(field -1 'r["action"] + " " + r["detail"] + " " + str(r["complete"])')"
check "upload values" "1122 Loading rack 1 (simulated) Dock 7 Dock 7" \
  "$(field -1 '" ".join(str(r["changes"][0][k]) for k in ("address", "before", "sent", "after"))')"
check "upload changed one" "1" "$(field -1 'len(r["changes"])')"

# Another unit on the line; the filters.
"$VORNCTL" write 1102 "North" "${C[@]}" --unit 2 --password-file "$(pw super)"; check "unit 2" 0 $?
check "by unit" "1" "$("$VORNCTL" audit --json --unit 2 | wc -l)"
check "by unit: the unit's meter" "MTR-002" "$("$VORNCTL" audit --json --unit 2 | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["meter_id"])')"
all=$("$VORNCTL" audit --json | wc -l)
check "every change" "10" "$all"
check "since tomorrow" "No changes recorded." "$("$VORNCTL" audit --since "$(date -u -d tomorrow +%F)")"
check "since today" "$all" "$("$VORNCTL" audit --json --since "$(date -u +%F)" | wc -l)"
table=$("$VORNCTL" audit --unit 1)
check "table header" "TIME (UTC)            USER" "$(head -1 <<<"$table" | cut -c1-26)"
check_contains "table change line" '    1122 "General: Meter location": "Loading rack 1 (simulated)" -> "Dock 7"' "$table"
check_contains "table action" "upload: $WORK/unit.mtr" "$table"

# The demo's simulated unit is no meter: not recorded.
"$VORNCTL" write 1102 "Demo" --demo --password-file "$(pw super)"; check "demo write" 0 $?
check "demo not recorded" "$all" "$("$VORNCTL" audit --json | wc -l)"

# A line torn or edited by hand is named and passed over.
cp "$HISTORY" "$WORK/history.bak"
echo '{"time": broken' >>"$HISTORY"
out=$("$VORNCTL" audit --json 2>"$WORK/err"); check "damaged history still read" 0 $?
check "damaged line said" "vornctl: $HISTORY: line $((all + 1)) is no change record; passed over" "$(cat "$WORK/err")"
check "the rest shown" "$all" "$(wc -l <<<"$out")"
cp "$WORK/history.bak" "$HISTORY"

# A state folder that cannot be used: said, the run fails, the change stands.
printf 'x' >"$WORK/blocker"
err=$(XDG_STATE_HOME="$WORK/blocker" "$VORNCTL" write 1102 "Kept" "${C[@]}" --password-file "$(pw super)" 2>&1)
check "unrecorded change fails the run" 1 $?
check "unrecorded change said" "vornctl: The change was made, but it could not be recorded in the change history: $WORK/blocker/vorn: Not a directory" "$err"
check "the change stands" "Kept" "$("$VORNCTL" read 1102 "${C[@]}")"
if [[ $(id -u) -ne 0 ]]; then
  mkdir -m 0500 "$WORK/readonly"
  err=$(XDG_STATE_HOME="$WORK/readonly" "$VORNCTL" control clear-alarms "${C[@]}" 2>&1 >/dev/null)
  check "read-only state folder fails the run" 1 $?
  check_contains "read-only state folder said" "could not be recorded in the change history: $WORK/readonly/vorn: Permission denied" "$err"
  chmod 0700 "$WORK/readonly"
fi

# Two runs at once on two lines, each upload's record longer than a pipe's
# atomic write: every record whole, one a line.
start_sim --unit 1 --rtu --baud 19200
DEV2=$DEV
# Two files that differ from the units in 45 K-factor points: long records.
for name in a b; do
  cp "$WORK/unit.mtr" "$WORK/$name.mtr"
  for profile in 1 2 3; do
    for point in $(seq 0 9); do
      "$VORNCTL" mtr set "$WORK/$name.mtr" $((profile * 1000 + 1107 + 2 * point)) "5$point.$profile" || exit 1
    done
  done
  for point in $(seq 0 14); do
    "$VORNCTL" mtr set "$WORK/$name.mtr" $((2173 + 12 * point)) "6$point.5" || exit 1
  done
done
before=$("$VORNCTL" audit --json | wc -l)
upload_loop() { # upload_loop DEVICE FILE
  for _ in 1 2 3 4; do
    "$VORNCTL" upload "$2" --device "$1" --rtu --baud 19200 --password-file "$WORK/pw.super" || return 1
    "$VORNCTL" upload "$WORK/unit.mtr" --device "$1" --rtu --baud 19200 --password-file "$WORK/pw.super" || return 1
  done
}
printf 'super\n' >"$WORK/pw.super"
upload_loop "$DEV1" "$WORK/a.mtr" & p1=$!
upload_loop "$DEV2" "$WORK/b.mtr" & p2=$!
wait $p1; check "first runner" 0 $?
wait $p2; check "second runner" 0 $?
"$VORNCTL" audit --json >"$WORK/all.json" 2>"$WORK/err"
check "no damaged line" "" "$(cat "$WORK/err")"
check "every record" "$((before + 16))" "$(wc -l <"$WORK/all.json")"
check "long records" "True" "$(python3 -c '
import json, sys
lines = open(sys.argv[1]).read().splitlines()
print(all(json.loads(l)["action"] for l in lines) and max(len(l) for l in lines) > 4096)' "$WORK/all.json")"

finish
