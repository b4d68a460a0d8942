#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks to build Nerolith, then configures and builds it.
#   scripts/bootstrap.sh            build the program alone into build/
#   scripts/bootstrap.sh --tests    build everything (program, tests, benchmarks) and
#                                   install what the test suite needs
set -euo pipefail
cd "$(dirname "$0")/.."

tests=no
[ "${1:-}" = "--tests" ] && tests=yes

# The Terminal view's emulator is QTermWidget; its pkg-config file asks for libutf8proc's,
# which Debian 12's package does not pull in.
packages=(build-essential cmake pkg-config qtbase5-dev qtbase5-dev-tools
          libqt5serialport5-dev libxml2-dev libicu-dev fonts-dejavu-core
          libqtermwidget5-1-dev libutf8proc-dev libqcustomplot-dev)
if [ $tests = yes ]; then
  # The Windows serial handle is cross-compiled and its tests run under Wine; clang's
  # libFuzzer and sanitizer runtimes build the fuzz targets; Qt Charts is the plotting
  # library bench_plotlib holds QCustomPlot against; hexdump (bsdextrautils) is what the
  # hex dump view is held against.
  # The Terminal view's benchmark runs picocom inside xterm beside it, on an Xvfb display;
  # the stream's runs CuteCom beside it there, driven by xdotool.
  packages+=(libbenchmark-dev g++-mingw-w64-x86-64 wine64 desktop-file-utils appstream
             clang libclang-rt-14-dev picocom xterm xvfb libqt5charts5-dev bsdextrautils
             cutecom xdotool)
  # The network-port tests run real serial servers on loopback.
  packages+=(ser2net python3-serial)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ $tests = yes ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DNEROLITH_BENCHMARKS=ON >/dev/null
  cmake --build build -j"$(nproc)"
else
  # Only what the first start needs, so the window comes up as soon as possible.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DNEROLITH_BENCHMARKS=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target nerolith
fi
