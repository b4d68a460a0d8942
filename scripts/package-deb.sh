#!/usr/bin/env bash
# Packs what build/ installs as a Debian package, build/nerolith_<version>_<arch>.deb.
# Run scripts/bootstrap.sh first on a fresh machine; cpack builds what is out of date.
set -euo pipefail
cd "$(dirname "$0")/.."

# CPack reads the binary's library needs with dpkg-shlibdeps and finds ELF files with file.
missing=()
for p in dpkg-dev file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
                                    -DNEROLITH_BENCHMARKS=OFF >/dev/null
cd build && cpack -G DEB
