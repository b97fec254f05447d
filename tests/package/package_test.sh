#!/usr/bin/env bash
# The Debian package made from a built tree: cpack, then the package's fields,
# its exact file list, the unpacked programs, the desktop integration files
# and lintian.
# usage: package_test.sh BUILD_DIR VERSION
BUILD=$(cd "$1" && pwd)
VERSION="$2"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
# The checks and the temporary folder of the command-line tests; the
# programs under test are the unpacked ones, not the tree's.
source "$(dirname "$0")/../cli/lib.bash" "$BUILD/bin"

# ---- the package ---------------------------------------------------------------
# Into a folder of its own: the build tree keeps no package from a test run.
if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$WORK/out/vorn-mmi_${VERSION}_${arch}.deb"
if [[ ! -f "$deb" ]]; then
  echo "FAIL: no $deb; cpack made:"
  ls "$WORK/out"
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" "vorn-mmi" "$(field Package)"
check "package version" "$VERSION" "$(field Version)"
check "architecture" "$arch" "$(field Architecture)"
check "section" "electronics" "$(field Section)"
check_contains "maintainer has an address" "@" "$(field Maintainer)"
# Dependencies found by dpkg-shlibdeps from what the programs link.
check_contains "depends on libc" "libc6 (>=" "$(field Depends)"
check_contains "depends on Qt widgets" "libqt6widgets6" "$(field Depends)"
check_contains "depends on Qt print support" "libqt6printsupport6" "$(field Depends)"
description=$(field Description)
check "description has a synopsis and a long part" "yes" \
  "$([[ $(printf '%s\n' "$description" | wc -l) -gt 2 ]] && echo yes || echo no)"

# Exactly these files, nothing of the tests, benchmarks or static libraries;
# the manual's pages are those of doc/manual.
manual=$(cd "$(dirname "$0")/../../doc/manual" && ls -- *.md | sed 's|^|./usr/share/doc/vorn-mmi/manual/|')
expected=$(LC_ALL=C sort <<EOF
./usr/bin/vorn-mmi
./usr/bin/vorn-sim
./usr/bin/vornctl
./usr/lib/vorn-mmi/vornctl-pdf
./usr/share/applications/vorn-mmi.desktop
./usr/share/bash-completion/completions/vornctl
./usr/share/doc/vorn-mmi/changelog.gz
./usr/share/doc/vorn-mmi/copyright
./usr/share/icons/hicolor/scalable/apps/vorn-mmi.svg
./usr/share/man/man1/vorn-mmi.1.gz
./usr/share/man/man1/vorn-sim.1.gz
./usr/share/man/man1/vornctl.1.gz
./usr/share/mime/packages/vorn-mmi.xml
$manual
EOF
)
check "the manual has pages" "yes" "$([[ $(wc -l <<<"$manual") -gt 20 ]] && echo yes || echo no)"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
check "file list" "$expected" "$actual"
listing=$(dpkg-deb -c "$deb")
check "programs are executable" "3" \
  "$(printf '%s\n' "$listing" | grep -c '^-rwxr-xr-x root/root .* ./usr/bin/')"
check "vornctl's PDF writer is executable" "1" \
  "$(printf '%s\n' "$listing" | grep -c '^-rwxr-xr-x root/root .* ./usr/lib/vorn-mmi/vornctl-pdf$')"
check "no other file is executable" "" \
  "$(printf '%s\n' "$listing" | grep '^-' | grep -v ' ./usr/bin/' |
    grep -v ' ./usr/lib/vorn-mmi/vornctl-pdf$' | grep -v '^-rw-r--r-- root/root')"

ROOT="$WORK/root"
dpkg-deb -x "$deb" "$ROOT"

# ---- the unpacked programs -----------------------------------------------------
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
check "vornctl --version" "vornctl $VERSION" "$("$ROOT/usr/bin/vornctl" --version)"
check "vorn-sim --version" "vorn-sim $VERSION" "$("$ROOT/usr/bin/vorn-sim" --version)"
check "vorn-mmi --version" "vorn-mmi $VERSION" \
  "$(QT_QPA_PLATFORM=offscreen "$ROOT/usr/bin/vorn-mmi" --version 2>/dev/null)"

mtr="$WORK/my unit.mtr"
"$ROOT/usr/bin/vornctl" mtr new "$mtr"
check "mtr new exit" 0 $?
check "mtr new size" 2744 "$(stat -c %s "$mtr" 2>/dev/null)"
"$ROOT/usr/bin/vornctl" mtr show "$mtr" >/dev/null
check "mtr show of the new file" 0 $?
# vornctl loads nothing of Qt; its PDF writer does, found from the installed
# vornctl's place (no build tree is beside it).
check "vornctl needs no Qt library" "" \
  "$(readelf -d "$ROOT/usr/bin/vornctl" | grep NEEDED | grep -i qt)"
pdf="$WORK/my unit.pdf"
"$ROOT/usr/bin/vornctl" report config --file "$mtr" --pdf "$pdf" 2>"$WORK/pdf.err"
check "the unpacked vornctl writes a PDF" 0 $?
check "the unpacked vornctl's PDF is quiet" "" "$(cat "$WORK/pdf.err")"
check "the unpacked vornctl's PDF is one" "%PDF-" "$(head -c 5 "$pdf" 2>/dev/null)"

# The desktop program opens a file given on its command line. The file is a
# simulated unit's configuration (unit 1, ASCII, 19200, odd), the line the
# --demo unit runs, so opening it asks no question and logs on without a
# password dialog; the file then lands in the recent-file list the program
# saves when it ends.
fifo="$WORK/sim.fifo"
mkfifo "$fifo"
"$ROOT/usr/bin/vorn-sim" --unit 1 --ascii --baud 19200 >"$fifo" 2>"$WORK/sim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$WORK"' EXIT
read -r device <"$fifo"
unit="$WORK/unit 1.mtr"
"$ROOT/usr/bin/vornctl" download -o "$unit" --device "$device" --unit 1 --ascii --baud 19200 \
  --parity odd
check "download from the unpacked vorn-sim" 0 $?
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
QT_QPA_PLATFORM=offscreen "$ROOT/usr/bin/vorn-mmi" --demo "$unit" --screenshot "$WORK/shot.png" \
  --after 1 >"$WORK/mmi.log" 2>&1
status=$?
check "vorn-mmi with a file ends cleanly" 0 "$status"
[[ $status -eq 0 ]] || cat "$WORK/mmi.log"
check "vorn-mmi took the screenshot" "yes" "$([[ -s "$WORK/shot.png" ]] && echo yes || echo no)"
check_contains "vorn-mmi opened the file" "File1=$unit" \
  "$(cat "$XDG_CONFIG_HOME/Quillon/VORN.conf" 2>/dev/null)"

# ---- manual pages --------------------------------------------------------------
for page in vorn-mmi vornctl vorn-sim; do
  file="$ROOT/usr/share/man/man1/$page.1.gz"
  # gzip -n: no file name and no time in the header, so builds are repeatable.
  check "$page.1.gz header" "1f8b080000000000" "$(od -An -tx1 -N8 "$file" | tr -d ' \n')"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  check "$page.1 has no roff warnings" "" "$warnings"
  text=$(MANWIDTH=200 man -l "$file" 2>/dev/null | col -b)
  check_contains "$page.1 names its version" "VORN MMI $VERSION" "$text"
  check_contains "$page.1 documents --version" "--version" "$text"
done
# Each option the program's usage text names is in its manual page.
for program in vornctl vorn-sim; do
  text=$(MANWIDTH=200 man -l "$ROOT/usr/share/man/man1/$program.1.gz" 2>/dev/null | col -b)
  for option in $("$ROOT/usr/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    check_contains "$program.1 documents $option" "$option" "$text"
  done
done

# ---- desktop entry, file type, icon --------------------------------------------
desktop="$ROOT/usr/share/applications/vorn-mmi.desktop"
check "desktop-file-validate" "" "$(desktop-file-validate "$desktop" 2>&1)"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop Exec" "vorn-mmi %f" "$(entry Exec)"
check "desktop Icon" "vorn-mmi" "$(entry Icon)"
check "desktop MimeType" "application/x-vorn-mtr;" "$(entry MimeType)"

mime="$WORK/mime"
mkdir -p "$mime/packages"
cp "$ROOT/usr/share/mime/packages/vorn-mmi.xml" "$mime/packages/"
update-mime-database "$mime" >"$WORK/mime.log" 2>&1
status=$?
check "update-mime-database" 0 "$status"
[[ $status -eq 0 ]] || cat "$WORK/mime.log"
check_contains "glob *.mtr" "application/x-vorn-mtr:*.mtr" "$(cat "$mime/globs2" 2>/dev/null)"
# The compiled magic holds, after the type, each value as length 4 and the
# bytes; the leading bytes of a file vornctl writes must be one of them.
lead=$(head -c 4 "$mtr" | od -An -tx1 | tr -d ' \n')
magic=$(od -An -tx1 -v "$mime/magic" 2>/dev/null | tr -d ' \n')
check_contains "magic names the type" "$(printf '[50:application/x-vorn-mtr]' | od -An -tx1 | tr -d ' \n')" "$magic"
check_contains "magic matches a new file's leading bytes" "0004$lead" "$magic"

svg="$ROOT/usr/share/icons/hicolor/scalable/apps/vorn-mmi.svg"
check_contains "icon is SVG" "<svg" "$(head -c 2000 "$svg")"
xmllint --noout "$svg" "$ROOT/usr/share/mime/packages/vorn-mmi.xml"
check "icon and file type are well-formed XML" 0 $?

# ---- bash completion -----------------------------------------------------------
complete_words() { # complete_words WORD... (the last is the one completed)
  PATH="$ROOT/usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _vornctl vornctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "
  ' bash "$ROOT/usr/share/bash-completion/completions/vornctl" "$@" 2>/dev/null
}
check "complete commands" "audit control detect diff doctor download fit help logon mtr poll read registers report upload write " \
  "$(complete_words vornctl "")"
check "complete mtr" "convert diff get new set show " "$(complete_words vornctl mtr "")"
check "complete diff options" "--json " "$(complete_words vornctl mtr diff --j)"
check "complete --baud" "1200 19200 2400 4800 9600 " "$(complete_words vornctl poll --baud "")"
check "complete --parity" "even none odd " "$(complete_words vornctl --parity "")"
check "complete doctor options" "--count " "$(complete_words vornctl doctor --cou)"
check "complete audit options" "--file --help --json --since --unit " "$(complete_words vornctl audit --)"
files=$(mktemp -d)
touch "$files/history.jsonl" "$files/sheet.mtr"
check "complete audit --file: any file" "$files/history.jsonl $files/sheet.mtr " \
  "$(complete_words vornctl audit --file "$files/")"
check "complete report --file: a sheet" "$files/sheet.mtr " \
  "$(complete_words vornctl report config --file "$files/")"
rm -r "$files"
check "complete a command's help" "--help " "$(complete_words vornctl registers --h)"
check "complete help's command" "read registers report " "$(complete_words vornctl help re)"
check "complete after --frames FILE" "alarms batches config present " \
  "$(complete_words vornctl --frames f.log report "")"
check "complete after leading options" "alarms batches config present " \
  "$(complete_words vornctl --demo --unit 2 report "")"
check "complete a register address" "1101 " "$(complete_words vornctl read 1101)"
cd "$WORK" && touch other.txt
check "complete .mtr files" "my unit.mtr " "$(complete_words vornctl upload my)"
check "complete no other files" "" "$(complete_words vornctl upload oth)"

# ---- lintian ---------------------------------------------------------------------
lintian --fail-on error --tag-display-limit 0 "$deb" >"$WORK/lintian.log" 2>&1
status=$?
cat "$WORK/lintian.log"
check "lintian finds no errors" 0 "$status"
check "lintian lists no error" "" "$(grep '^E:' "$WORK/lintian.log")"


# ---- the gateway's package -------------------------------------------------------
# Made by the same cpack run whenever the tree builds the gateway.
if ! grep -q 'CPACK_DEBIAN_GATEWAY_PACKAGE_NAME' "$BUILD/CPackConfig.cmake"; then
  echo "SKIP: this tree builds no vorn-gateway, so there is no gateway package to check"
  finish
  exit
fi
gdeb="$WORK/out/vorn-gateway_${VERSION}_${arch}.deb"
check "cpack made the gateway package" "yes" "$([[ -f "$gdeb" ]] && echo yes || echo no)"
gfield() { dpkg-deb -f "$gdeb" "$1"; }
check "gateway package name" "vorn-gateway" "$(gfield Package)"
check "gateway package version" "$VERSION" "$(gfield Version)"
check "gateway architecture" "$arch" "$(gfield Architecture)"
check "gateway section" "net" "$(gfield Section)"
gdepends=$(gfield Depends)
for dependency in "libc6 (>=" "libmosquitto1 (>=" "libsqlite3-0 (>=" "adduser"; do
  check_contains "gateway depends on $dependency" "$dependency" "$gdepends"
done
# A headless server installs no Qt: nothing of it, whatever the program links.
check "gateway depends on no Qt" "" "$(grep -io 'qt[^,]*' <<<"$gdepends")"
check "gateway recommends nothing of the desktop" "" "$(gfield Recommends)"

gexpected=$(LC_ALL=C sort <<EOF
./etc/vorn/gateway.conf
./usr/bin/vorn-gateway
./usr/lib/systemd/system/vorn-gateway.service
./usr/share/doc/vorn-gateway/changelog.gz
./usr/share/doc/vorn-gateway/copyright
./usr/share/man/man8/vorn-gateway.8.gz
EOF
)
check "gateway file list" "$gexpected" \
  "$(dpkg-deb --fsys-tarfile "$gdeb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
glisting=$(dpkg-deb -c "$gdeb")
check "gateway program is executable" "1" \
  "$(printf '%s\n' "$glisting" | grep -c '^-rwxr-xr-x root/root .* ./usr/bin/vorn-gateway$')"
check "no other gateway file is executable" "" \
  "$(printf '%s\n' "$glisting" | grep '^-' | grep -v ' ./usr/bin/' | grep -v '^-rw-r--r-- root/root')"

# The example configuration is a conffile: an upgrade keeps the site's edits.
control="$WORK/gateway-control"
dpkg-deb -e "$gdeb" "$control"
check "gateway conffiles" "/etc/vorn/gateway.conf" "$(cat "$control/conffiles" 2>/dev/null)"
for script in postinst prerm postrm; do
  check "gateway $script is executable" "yes" "$([[ -x "$control/$script" ]] && echo yes || echo no)"
  sh -n "$control/$script"
  check "gateway $script parses" 0 $?
done
check_contains "postinst makes the system user" "adduser --quiet --system" "$(cat "$control/postinst")"
check_contains "postinst puts the user in dialout" "adduser --quiet vorn-gateway dialout" \
  "$(cat "$control/postinst")"

GROOT="$WORK/gateway-root"
dpkg-deb -x "$gdeb" "$GROOT"
check "vorn-gateway --version" "vorn-gateway $VERSION" "$("$GROOT/usr/bin/vorn-gateway" --version)"
# The example configuration is sound as shipped (its state folder moved to
# one the test may write).
conf="$WORK/gateway.conf"
sed "s|^;state = .*|state = $WORK/gateway-state|" "$GROOT/etc/vorn/gateway.conf" >"$conf"
mkdir -p "$WORK/gateway-state"
"$GROOT/usr/bin/vorn-gateway" --check --config "$conf" >"$WORK/check.log" 2>&1
status=$?
check "the example configuration passes --check" 0 "$status"
[[ $status -eq 0 ]] || cat "$WORK/check.log"

# The service as the package installs it.
unit="$GROOT/usr/lib/systemd/system/vorn-gateway.service"
value() { sed -n "s/^$1=//p" "$unit"; }
check "service ExecStart" "/usr/bin/vorn-gateway --config /etc/vorn/gateway.conf" "$(value ExecStart)"
check "service user" "vorn-gateway" "$(value User)"
check "service groups" "dialout" "$(value SupplementaryGroups)"
check "service state folder" "vorn-gateway" "$(value StateDirectory)"
check "service restarts on failure" "on-failure" "$(value Restart)"
check "service is not restarted for a configuration error" "2" "$(value RestartPreventExitStatus)"
for setting in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
  DevicePolicy=closed "DeviceAllow=char-ttyUSB rw" "DeviceAllow=char-ttyAMA rw" \
  "DeviceAllow=char-ttymxc rw"; do
  check "service hardening $setting" "1" "$(grep -cx "$setting" "$unit")"
done
# systemd-analyze checks every key and value; it wants the program where
# ExecStart names it, so it checks a copy that names the unpacked one.
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$WORK/unit"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$GROOT/usr/bin/|" "$unit" >"$WORK/unit/vorn-gateway.service"
  verify=$(systemd-analyze verify --man=no "$WORK/unit/vorn-gateway.service" 2>&1)
  check "systemd-analyze verify finds nothing" "" "$verify"
else
  echo "SKIP: no systemd-analyze here; the service file was not verified"
fi

# The manual page: every option of the usage text and every configuration key
# the program reads (its table in OGatewayConfig.cpp), which the example
# configuration shows too.
page="$GROOT/usr/share/man/man8/vorn-gateway.8.gz"
check "vorn-gateway.8.gz header" "1f8b080000000000" "$(od -An -tx1 -N8 "$page" | tr -d ' \n')"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
check "vorn-gateway.8 has no roff warnings" "" "$warnings"
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
check_contains "vorn-gateway.8 names its version" "VORN MMI $VERSION" "$text"
for option in $("$GROOT/usr/bin/vorn-gateway" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  check_contains "vorn-gateway.8 documents $option" "$option" "$text"
done
keys=$(sed -n '/kKeys = {/,/};/p' "$SOURCE/src/gateway/OGatewayConfig.cpp" |
  grep -o '{"[a-z]*", {.*}}' | sed 's/^{"[a-z]*", //' | grep -o '"[a-z_]*"' | tr -d '"')
check "the configuration keys were found" "yes" "$([[ $(wc -w <<<"$keys") -ge 14 ]] && echo yes || echo no)"
example=$(cat "$GROOT/etc/vorn/gateway.conf")
for key in $keys; do
  check_contains "vorn-gateway.8 documents the key $key" "$key = " "$text"
  check "the example configuration shows the key $key" "yes" \
    "$(grep -Eq "^;?$key = " <<<"$example" && echo yes || echo no)"
done

lintian --fail-on error --tag-display-limit 0 "$gdeb" >"$WORK/lintian-gateway.log" 2>&1
status=$?
cat "$WORK/lintian-gateway.log"
check "lintian finds no errors in the gateway package" 0 "$status"
check "lintian lists no error for the gateway package" "" "$(grep '^E:' "$WORK/lintian-gateway.log")"

finish
