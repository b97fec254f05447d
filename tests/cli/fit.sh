#!/usr/bin/env bash
# vornctl fit: the meter coefficient curve fit from a points file and from a
# configuration file, run as a user would.
source "$(dirname "$0")/lib.bash" "$1"

# 15 points of a 6-inch meter, nominal K 850.25 (as tests/unit/OCurveFitTest.cpp)
cat > "$WORK/points.csv" <<'EOF'
# K-factor,flow rate (bbl/hr),viscosity (cSt)
851.989,216.82,40.000
851.520,332.64,40.000
851.110,318.94,25.000
850.724,489.30,25.000
850.227,360.31,12.000

849.837,552.76,12.000
849.845,459.33,6.500
850.088,704.68,6.500
850.328,532.22,3.200
  850.375 , 816.49 , 3.200
850.393,704.59,1.800
850.392,1080.92,1.800
850.341,1013.39,1.100
850.444,1554.67,1.100
850.452,2385.06,1.100
EOF
points=$(grep -v '^#' "$WORK/points.csv" | grep -v '^$')

out=$("$VORNCTL" fit "$WORK/points.csv" --k-factor 850.25 --diameter 6 2>"$WORK/err")
check "fit exit" 0 $?
check "fit quiet" "" "$(cat "$WORK/err")"
check "coefficient names" "A B C D E F G H" "$(printf '%s\n' "$out" | head -8 | cut -c1 | tr '\n' ' ' | sed 's/ $//')"
# The exact least-squares solution, to 7 digits.
check_contains "coefficient A" "A  4.566619" "$out"
check_contains "coefficient B" "B  -7.303318" "$out"
check_contains "coefficient H" "H  -1.245016" "$out"
check "standard error" "Standard error  0.000048095" "$(printf '%s\n' "$out" | sed -n 9p)"
check "point 1" "    1      851.989       216.82     40.000       1999.96582   0.997957919" \
  "$(printf '%s\n' "$out" | grep -E '^ +1 ')"
check "point 15" "   15      850.452      2385.06      1.100     799999.71850   0.999769156" \
  "$(printf '%s\n' "$out" | grep -E '^ +15 ')"
check "one row a point" 15 "$(printf '%s\n' "$out" | grep -cE '^ +[0-9]+ ')"

# A point that cannot be used shows empty cells and is left out of the fit.
{ printf '%s\n' "$points"; echo "850.100,0,2.000"; } > "$WORK/sixteen-lines.csv"
"$VORNCTL" fit "$WORK/sixteen-lines.csv" --k-factor 850.25 --diameter 6 >/dev/null 2>&1
check "16 points exit" 1 $?
{ printf '%s\n' "$points" | head -14; echo "850.100,0,2.000"; } > "$WORK/unusable.csv"
out=$("$VORNCTL" fit "$WORK/unusable.csv" --k-factor 850.25 --diameter 6)
check "unusable point exit" 0 $?
check "unusable point row" "   15      850.100         0.00      2.000" "$(printf '%s\n' "$out" | grep -E '^ +15 ')"

# Flow rates in other units: 216.82 gal/min is 309.74 bbl/hr.
out=$("$VORNCTL" fit "$WORK/points.csv" --k-factor 850.25 --diameter 6 --units gal/min)
check "units exit" 0 $?
check_contains "units header" "Flow gal/min" "$out"
check "units Reynolds" "2857.09" \
  "$(printf '%s\n' "$out" | awk '$1 == 1 { printf "%.2f", $5 }')"

# The percent warning goes to standard error and changes nothing else.
out=$("$VORNCTL" fit "$WORK/points.csv" --k-factor 850.25 --diameter 6 --max-change 0.2 2>"$WORK/err")
check "warning exit" 0 $?
check "warning text" "vornctl: The following point exceeds the maximum K-Factor percent change allowed by the current configuration:  Point 1 (The K-Factor values entered should be within 0.2 percent of 850.250.)" \
  "$(cat "$WORK/err")"
check_contains "warning keeps the fit" "A  4.566619" "$out"

# Refusals: one line, exit 1, no coefficients.
refused() { # refused NAME MESSAGE ARGS...
  local name=$1 message=$2
  shift 2
  local out
  out=$("$VORNCTL" fit "$@" 2>"$WORK/err")
  check "$name exit" 1 $?
  check "$name output" "" "$out"
  check "$name message" "$message" "$(cat "$WORK/err")"
}
printf '%s\n' "$points" | head -9 > "$WORK/nine.csv"
refused "nine points" "vornctl: 9 usable points: Calculation of meter coefficients requires the entry of at least 10 points." \
  "$WORK/nine.csv" --k-factor 850.25 --diameter 6
for i in $(seq 12); do echo "850.$i,500,10"; done > "$WORK/one-reynolds.csv"
refused "one Reynolds number" "vornctl: The meter coefficients cannot be calculated: the points do not lie at enough different Reynolds Numbers to determine the curve. Please enter points at 8 or more different Reynolds Numbers." \
  "$WORK/one-reynolds.csv" --k-factor 850.25 --diameter 6
refused "K-factor 0" "vornctl: the nominal K-factor is 0: the points' deviations from it cannot be calculated" \
  "$WORK/points.csv" --k-factor 0 --diameter 6
printf '850.1,500\n' > "$WORK/short.csv"
refused "short line" "vornctl: $WORK/short.csv:1: expected K-factor,flow rate,viscosity" \
  "$WORK/short.csv" --k-factor 850.25 --diameter 6
printf '# header\n850.1,500,10\n850.2,abc,10\n' > "$WORK/word.csv"
refused "not a number" "vornctl: $WORK/word.csv:3: 'abc' is not a number" \
  "$WORK/word.csv" --k-factor 850.25 --diameter 6
{ printf '%s\n' "$points"; echo "850.1,500,10"; } > "$WORK/sixteen.csv"
refused "sixteen points" "vornctl: $WORK/sixteen.csv:16: more than 15 points" \
  "$WORK/sixteen.csv" --k-factor 850.25 --diameter 6
"$VORNCTL" fit "$WORK/missing.csv" --k-factor 850.25 --diameter 6 2>"$WORK/err" >/dev/null
check "missing file exit" 1 $?
check_contains "missing file named" "$WORK/missing.csv" "$(cat "$WORK/err")"

# Usage errors.
"$VORNCTL" fit "$WORK/points.csv" --diameter 6 2>/dev/null; check "no K-factor" 2 $?
"$VORNCTL" fit "$WORK/points.csv" --k-factor 1 --diameter 6 --units gal/day 2>/dev/null; check "bad units" 2 $?
"$VORNCTL" fit "$WORK/points.csv" --k-factor 1 --diameter 6 --store 2>/dev/null; check "store without file" 2 $?
"$VORNCTL" fit --file "$WORK/x.mtr" --profile 4 2>/dev/null; check "bad profile" 2 $?
check_contains "usage lists fit" "fit POINTS.csv --k-factor K" "$("$VORNCTL" --help)"

# A configuration file: --store writes the points and coefficients of the
# profile and direction as OK of the dialog does.
"$VORNCTL" mtr new "$WORK/c.mtr"
cp "$WORK/c.mtr" "$WORK/before.mtr"
"$VORNCTL" fit "$WORK/nine.csv" --file "$WORK/c.mtr" --profile 2 --k-factor 850.25 --diameter 6 \
  --max-change 1 --store >/dev/null 2>&1
check "failed store exit" 1 $?
cmp -s "$WORK/c.mtr" "$WORK/before.mtr"; check "failed store writes nothing" 0 $?
stored=$("$VORNCTL" fit "$WORK/points.csv" --file "$WORK/c.mtr" --profile 2 --direction reverse \
  --k-factor 850.25 --diameter 6 --units bbl/hr --max-change 1 --store)
check "store exit" 0 $?
report=$("$VORNCTL" mtr show "$WORK/c.mtr")
check "stored reverse A of profile 2" 1 \
  "$(printf '%s\n' "$report" | grep -c 'A:  0.00000000000000e+000   4.566619')"
check "forward left alone" 0 "$(printf '%s\n' "$report" | grep -c 'A:  4.566')"
# Without a points file the stored points are fitted: the same factors.
again=$("$VORNCTL" fit --file "$WORK/c.mtr" --profile 2 --direction reverse --k-factor 850.25 \
  --diameter 6 --units bbl/hr --max-change 1)
check "from file exit" 0 $?
check "from file same table" "$(printf '%s\n' "$stored" | sed -n '11,$p')" \
  "$(printf '%s\n' "$again" | sed -n '11,$p')"
# The file's own units (gal/min) show the flow rates.
check_contains "file units" "Flow gal/min" \
  "$("$VORNCTL" fit --file "$WORK/c.mtr" --profile 2 --direction reverse --k-factor 850.25 --diameter 6 --max-change 1)"
# The file's K-factor (1.0 in a new file) and limit (0 %) apply when none is given.
"$VORNCTL" fit --file "$WORK/c.mtr" --profile 2 --direction reverse --diameter 6 >/dev/null 2>"$WORK/err"
check "file limit exit" 0 $?
check_contains "file limit warns" "Points 1, 2, 3" "$(cat "$WORK/err")"
"$VORNCTL" fit --file "$WORK/c.mtr" --profile 1 >/dev/null 2>&1
check "empty profile exit" 1 $?

finish
