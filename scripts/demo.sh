#!/usr/bin/env bash
# Installs, builds and runs the program's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p build/demo
build/bin/vornctl mtr new build/demo/default.mtr
build/bin/vornctl mtr show build/demo/default.mtr
