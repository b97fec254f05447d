#!/usr/bin/env bash
# vornctl report: the four reports as text, as the report's bytes and as
# printed pages, from a file and from the simulated unit of --demo.
source "$(dirname "$0")/lib.bash" "$1"

"$VORNCTL" mtr new "$WORK/a.mtr"

# The configuration report of a file: title line first, "\n" line ends.
out=$("$VORNCTL" report config --file "$WORK/a.mtr"); check "config exit" 0 $?
check "config title line" "VORN CONFIGURATION REPORT - 255 " "$(printf '%s\n' "$out" | head -1)"
check_contains "config firmware" "Firmware Version:  99.99" "$out"
check "no carriage returns" 0 "$(printf '%s' "$out" | tr -cd '\r' | wc -c)"

# --raw gives the rendered bytes, exactly those of mtr show --raw.
"$VORNCTL" report config --file "$WORK/a.mtr" --raw >"$WORK/report.raw"
"$VORNCTL" mtr show --raw "$WORK/a.mtr" >"$WORK/show.raw"
cmp -s "$WORK/report.raw" "$WORK/show.raw"; check "raw equals mtr show --raw" 0 $?
check "raw line ends" "0d0a" "$(head -c 2 "$WORK/report.raw" | od -An -tx1 | tr -d ' \n')"

# Usage errors and failures.
"$VORNCTL" report 2>/dev/null; check "no report named" 2 $?
"$VORNCTL" report totals 2>/dev/null; check "unknown report" 2 $?
"$VORNCTL" report present --file "$WORK/a.mtr" 2>/dev/null; check "--file with present" 2 $?
"$VORNCTL" report config --file "$WORK/a.mtr" --raw --pdf "$WORK/x.pdf" 2>/dev/null
check "--raw with --pdf" 2 $?
"$VORNCTL" report config --file "$WORK/a.mtr" --pdf 2>/dev/null; check "--pdf without a file" 2 $?
"$VORNCTL" report config --file "$WORK/a.mtr" --demo 2>/dev/null; check "--file with connection options" 2 $?
printf 'junk' >"$WORK/bad.mtr"
"$VORNCTL" report config --file "$WORK/bad.mtr" 2>"$WORK/err"; check "invalid file" 1 $?
check_contains "invalid file message" "The configuration file is invalid" "$(cat "$WORK/err")"
"$VORNCTL" report config --file "$WORK/a.mtr" --pdf "$WORK/no-such-dir/a.pdf" 2>"$WORK/err"
check "unwritable pdf" 1 $?
check "unwritable pdf message" \
  "vornctl: $WORK/no-such-dir/a.pdf: cannot write the PDF file: No such file or directory" \
  "$(cat "$WORK/err")"
"$VORNCTL" report present --device "$WORK/no-such-tty" 2>"$WORK/err"; check "missing device" 1 $?
check_contains "missing device message" "cannot open $WORK/no-such-tty" "$(cat "$WORK/err")"

# The printed pages: every form feed starts a page, the blanks after the
# last one make none; header, date and footer on every page.
if command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null; then
  "$VORNCTL" report config --file "$WORK/a.mtr" --pdf "$WORK/a.pdf" 2>"$WORK/err"
  check "pdf exit" 0 $?
  check "pdf quiet" "" "$(cat "$WORK/err")"
  check "pdf pages" "13" "$(pdfinfo "$WORK/a.pdf" | sed -n 's/^Pages: *//p')"
  page() { pdftotext -layout -f "$1" -l "$1" "$WORK/a.pdf" -; }
  p1=$(page 1)
  check "page 1 title" "VORN CONFIGURATION REPORT - 255" "$(printf '%s\n' "$p1" | head -1 | sed 's/  .*//')"
  [[ "$p1" =~ [A-Z][a-z]+\ [0-9]{2},\ [0-9]{4},\ [0-9]{2}:[0-9]{2}\ [AP]M ]]
  check "page 1 date" 0 $?
  check_contains "page 1 body" "Number of Blades:" "$p1"
  [[ "$p1" != *FLOW* ]]; check "page break after the general section" 0 $?
  check_contains "page 2 starts with the flow section" "FLOW" "$(page 2)"
  check "page 3 footer" "-3-" "$(page 3 | grep -E '^ *-[0-9]+- *$' | tr -d ' ')"
  check "last page footer" "-13-" "$(page 13 | grep -E '^ *-[0-9]+- *$' | tr -d ' ')"
else
  echo "SKIP: the PDF checks need pdfinfo and pdftotext (poppler-utils)"
fi

# Only the PDF writer, a program of its own, loads Qt: vornctl links none of
# it. A vornctl whose writer is not where it looks says so and writes nothing.
check "vornctl needs no Qt library" "" "$(readelf -d "$VORNCTL" | grep NEEDED | grep -i qt)"
mkdir -p "$WORK/alone/bin"
cp "$VORNCTL" "$WORK/alone/bin/"
"$WORK/alone/bin/vornctl" report config --file "$WORK/a.mtr" --pdf "$WORK/alone.pdf" 2>"$WORK/err"
check "no PDF writer exits 1" 1 $?
check "no PDF writer says why" \
  "vornctl: $WORK/alone/lib/vorn-mmi/vornctl-pdf: cannot start the PDF writer: No such file or directory" \
  "$(cat "$WORK/err")"
[[ ! -e "$WORK/alone.pdf" ]]; check "no PDF writer, no file" 0 $?

# The simulated unit: present values (page breaks after tables 4, 8, 12).
out=$("$VORNCTL" report present --demo); check "present exit" 0 $?
check "present title" "VORN PRESENT VALUES REPORT - 1 " "$(printf '%s\n' "$out" | head -1)"
check_contains "present company" "Company Name:  Harbor Fuel Terminal" "$out"
check_contains "present flow table" "Present Batch Flow Information" "$out"
check "present page breaks" 3 "$("$VORNCTL" report present --demo --raw | tr -cd '\f' | wc -c)"
out=$("$VORNCTL" report config --demo --unit 1); check "config from the unit" 0 $?
check "config from the unit title" "VORN CONFIGURATION REPORT - 1 " "$(printf '%s\n' "$out" | head -1)"

# The histories: 50 records each, a page break after every record but the last.
out=$("$VORNCTL" report alarms --demo); check "alarms exit" 0 $?
check "alarms title" "VORN ALARM HISTORY REPORT - 1 " "$(printf '%s\n' "$out" | head -1)"
check "alarm tables" 50 "$(printf '%s\n' "$out" | grep -c 'Alarm Number')"
check "alarm page breaks" 49 "$(printf '%s' "$out" | tr -cd '\f' | wc -c)"
if command -v pdfinfo >/dev/null; then
  "$VORNCTL" report batches --demo --pdf "$WORK/b.pdf"; check "batches pdf exit" 0 $?
  check "batch pages" 50 "$(pdfinfo "$WORK/b.pdf" | sed -n 's/^Pages: *//p')"
  # Text extraction closes up the two blanks; the document title keeps them.
  check "batch title" "VORN BATCH HISTORY REPORT  - 1 " \
    "$(pdfinfo "$WORK/b.pdf" | sed -n 's/^Title: *//p')"
  check_contains "batch header" "VORN BATCH HISTORY REPORT - 1" \
    "$(pdftotext -layout -f 1 -l 1 "$WORK/b.pdf" - | head -1)"
fi

finish
