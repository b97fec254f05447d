#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quick when they are all
# there already: apt is asked only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  clang-format clang-tidy  # CI: scripts/check-format.sh and scripts/tidy.sh (both version 14)
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libx11-dev libmodbus-dev libeigen3-dev
  poppler-utils xvfb xauth fonts-dejavu-core fonts-noto-mono
  libqt6svg6  # the SVG icon engine that draws the program's icons
  mbpoll socat
  # Modbus/TCP Security (mbaps://): TLS; its tests use an independent
  # Modbus/TCP client (pymodbus) and certificates made by openssl
  libssl-dev openssl python3-pymodbus
  # vorn-gateway: the MQTT client and its outbox; its tests start a real broker
  mosquitto mosquitto-clients libmosquitto-dev libsqlite3-dev
  # scripts/package.sh and its test: the package, its checks and lintian
  dpkg-dev file lintian desktop-file-utils shared-mime-info man-db libxml2-utils bash-completion
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
