#!/usr/bin/env bash
# Builds the Debian packages build/vorn-mmi_VERSION_ARCH.deb (the desktop
# program, vornctl, vorn-sim) and build/vorn-gateway_VERSION_ARCH.deb (the
# headless service): a Release build (no tests, no benchmarks) in build-pkg/,
# with Debian's hardening flags, packed by CPack and checked by lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The flags a Debian package is built with, less -g: the programs are
# stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags=" $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) "
cxxflags=$(sed -E 's/ -g / /g; s/^ +| +$//g' <<<"$cxxflags")
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORN_TESTS=OFF -DVORN_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-pkg -j"$(nproc)"

rm -rf build-pkg/package
cpack -G DEB --config build-pkg/CPackConfig.cmake -B build-pkg/package
mkdir -p build
for name in vorn-mmi vorn-gateway; do
  debs=(build-pkg/package/"$name"_*.deb)
  if [[ ! -f "${debs[0]}" ]]; then
    echo "No $name package: this tree does not build it" >&2
    continue
  fi
  cp "${debs[0]}" build/
  deb="build/$(basename "${debs[0]}")"
  # Errors fail the script; warnings are printed for whoever packs.
  lintian --fail-on error "$deb"
  echo "Package: $deb"
done
