#!/usr/bin/env bash
# Installs, builds and starts the program on a simulated VORN unit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p build/demo

echo "== vornctl: the configuration of a simulated unit, then a few present-value lines"
build/bin/vornctl download --demo -o build/demo/unit1.mtr
build/bin/vornctl mtr show build/demo/unit1.mtr > build/demo/unit1.txt
head -30 build/demo/unit1.txt
echo "... (the whole report is in build/demo/unit1.txt)"
build/bin/vornctl poll --demo --count 5

echo "== vorn-mmi: the desktop program on a simulated unit"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/vorn-mmi --demo
else
  # No screen here: run it offscreen for a few seconds and keep a picture.
  QT_QPA_PLATFORM=offscreen build/bin/vorn-mmi --demo --screenshot build/demo/vorn-mmi.png --after 3
  echo "No display: saved a screenshot of the running program to build/demo/vorn-mmi.png"
  echo "(on a desktop, 'build/bin/vorn-mmi --demo' opens the window)"
fi
