#!/usr/bin/env bash
# vornctl over Modbus/TCP (mbap://) and Modbus/TCP Security (mbaps://)
# through vorn-gateway, which polls the units of a vorn-sim line and serves
# the line to technicians (certificates made here by openssl); the gateway's
# record of the writes; and a plain Modbus/TCP server that answers each
# request first with another one's reply.
source "$(dirname "$0")/lib.bash" "$1"
pw() { printf '%s\n' "$1" >"$WORK/pw"; echo "$WORK/pw"; } # pw TEXT: a password file

# A site authority, the gateway's certificate for 127.0.0.1, and two
# technicians': one with the role that may write, one without.
PKI="$WORK/pki"
mkdir -p "$PKI"
cat >"$PKI/ext.cnf" <<'EOF'
[gateway]
subjectAltName = IP:127.0.0.1
[engineer]
1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:engineer
[viewer]
1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:viewer
EOF
(
  cd "$PKI" && umask 077 &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
      -out ca.crt -days 2 -subj '/CN=site authority' &&
    for who in gateway engineer viewer; do
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$who.key" \
        -out "$who.csr" -subj "/O=site/CN=$who" &&
        openssl x509 -req -in "$who.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
          -out "$who.crt" -extfile ext.cnf -extensions "$who" || exit 1
    done
) >/dev/null 2>&1
check "certificates made" 0 $?

start_sim --rtu --unit 1 --unit 2
cat >"$WORK/gateway.conf" <<EOF
[broker]
url = mqtt://127.0.0.1:1   ; nobody: the lines are served all the same
[gateway]
site = test
state = $WORK/gwstate
[line rack1]
device = $DEV
framing = rtu
units = 1,2
serve = 127.0.0.1:0
serve_tls = 127.0.0.1:0
[server]
ca = $PKI/ca.crt
cert = $PKI/gateway.crt
key = $PKI/gateway.key
write_roles = engineer
EOF
VORN_GATEWAY_TIME_SCALE=10 "$BIN/vorn-gateway" --config "$WORK/gateway.conf" 2>"$WORK/gw.log" &
sims+=("$!")
# Served once up; asked once the units' histories are read (a line serves
# between its polls). The gateway's clock runs ten times faster: a unit it
# has not heard yet would get 20 ms to answer, so both units are its own.
for _ in $(seq 600); do
  [[ $(grep -c "alarm records queued" "$WORK/gw.log") -ge 2 ]] && break
  sleep 0.1
done
PLAIN=$(sed -n 's/.*serving Modbus\/TCP on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/gw.log")
TLS=$(sed -n 's/.*serving Modbus\/TCP Security on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/gw.log")
[[ -n "$PLAIN" && -n "$TLS" ]]; check "the gateway serves both" 0 $?

M=(--device "mbap://127.0.0.1:$PLAIN" --unit 1)
S=(--device "mbaps://127.0.0.1:$TLS" --unit 1 --ca "$PKI/ca.crt")
ENGINEER=("${S[@]}" --cert "$PKI/engineer.crt" --key "$PKI/engineer.key")
VIEWER=("${S[@]}" --cert "$PKI/viewer.crt" --key "$PKI/viewer.key")

check "read over Modbus/TCP" 300 "$("$VORNCTL" read 1101 "${M[@]}")"
check "read over Modbus/TCP Security" 300 "$("$VORNCTL" read 1101 "${VIEWER[@]}")"
"$VORNCTL" write 1148 5 "${M[@]}" --password-file "$(pw param)"; check "write over Modbus/TCP" 0 $?
"$VORNCTL" write 1148 6 "${ENGINEER[@]}" --password-file "$(pw param)"
check "write with the write role" 0 $?
check "written" 6 "$("$VORNCTL" read 1148 "${VIEWER[@]}")"
"$VORNCTL" write 1148 7 "${VIEWER[@]}" --password-file "$(pw param)" 2>"$WORK/err"
check "write without the role" 1 $?
check_contains "refused by the gateway" "exception 1 (illegal function)" "$(cat "$WORK/err")"
check "not written" 6 "$("$VORNCTL" read 1148 "${M[@]}")"
out=$("$VORNCTL" doctor --count 3 "${M[@]}"); check "doctor over Modbus/TCP" 0 $?
check_contains "doctor names the connection" "a Modbus/TCP connection to a gateway at 127.0.0.1:$PLAIN" "$out"
check_contains "doctor's line" "Line: Modbus/TCP, unit 1" "$out"

# The gateway's record: who wrote what where, the password left out.
audit=$("$VORNCTL" audit --file "$WORK/gwstate/audit.jsonl")
check_contains "plain write recorded" "1148 \"General: Number of Blades\": sent 00 05" "$audit"
check_contains "secure write recorded" "CN=engineer,O=site  vorn-gateway" "$audit"
check_contains "its answer" "remote-write: line rack1, Modbus/TCP Security, answer: ok" "$audit"
check_contains "no password" "1040 \"Security: Requested code\": value not recorded" "$audit"
[[ "$audit" != *"70 61 72 61 6D"* ]]; check "the password's bytes nowhere" 0 $?
check "the refused write is no record" 4 "$(grep -c remote-write "$WORK/gwstate/audit.jsonl")"
"$VORNCTL" audit --file "$WORK/none.jsonl" 2>"$WORK/err"; check "a history that is not there" 1 $?
check_contains "says so" "none.jsonl: No such file or directory" "$(cat "$WORK/err")"

# Certificates that will not do.
"$VORNCTL" read 1101 "${S[@]}" 2>"$WORK/err"; check "no certificate" 1 $?
check_contains "needs them" "an mbaps:// connection needs the certificate authority" "$(cat "$WORK/err")"
cp "$PKI/engineer.key" "$WORK/open.key" && chmod 644 "$WORK/open.key"
"$VORNCTL" read 1101 "${S[@]}" --cert "$PKI/engineer.crt" --key "$WORK/open.key" 2>"$WORK/err"
check "a key others may read" 1 $?
check_contains "refused" "the private key can be read by others (mode 0644)" "$(cat "$WORK/err")"
"$VORNCTL" read 1101 --device "mbaps://localhost:$TLS" --unit 1 --ca "$PKI/ca.crt" \
  --cert "$PKI/engineer.crt" --key "$PKI/engineer.key" 2>"$WORK/err"
check "a certificate for another host" 1 $?
check_contains "hostname" "certificate verify failed: hostname mismatch" "$(cat "$WORK/err")"
"$VORNCTL" read 1101 "${M[@]}" --ca "$PKI/ca.crt" 2>/dev/null; check "certificates for mbap://" 2 $?

# A Modbus/TCP server that sends the reply to an earlier request before
# each reply: thrown away and counted, never taken for the answer.
mkfifo "$WORK/late"
python3 - >"$WORK/late" <<'PY' &
import socket, struct
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    data = b""
    while True:
        chunk = c.recv(256)
        if not chunk:
            break
        data += chunk
        while len(data) >= 12:
            tid, unit = struct.unpack(">H4xB", data[:7])
            data = data[12:]
            # 1101 is 300; the earlier request's reply says 999.
            c.sendall(struct.pack(">HHHBBBH", (tid - 1) & 0xFFFF, 0, 5, unit, 3, 2, 999))
            c.sendall(struct.pack(">HHHBBBH", tid, 0, 5, unit, 3, 2, 300))
    c.close()
PY
sims+=("$!")
read -r LPORT <"$WORK/late"
check "the earlier reply is never the answer" 300 \
  "$("$VORNCTL" read 1101 --device "mbap://127.0.0.1:$LPORT" --unit 3 --frames "$WORK/frames")"
check_contains "request in the log" "TX  00 01 00 00 00 06 03 03 04 4D 00 01  # MBAP transaction 1, unit 3" \
  "$(cat "$WORK/frames")"
check_contains "late reply in the log" "RX- 00 00 00 00 00 05 03 03 02 03 E7  # discarded: MBAP transaction 0, unit 3; a late reply, thrown away" \
  "$(cat "$WORK/frames")"
check_contains "reply in the log" "RX  00 01 00 00 00 05 03 03 02 01 2C  # MBAP transaction 1, unit 3" \
  "$(cat "$WORK/frames")"

finish
