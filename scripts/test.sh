#!/usr/bin/env bash
# Installs what the build needs, configures, builds with every core and runs the tests.
# Exits with ctest's status. With --packages-only it installs the packages and stops there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# Debian packages the build and the tests use (later subsystems add theirs here).
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev
  libsqlite3-dev
  libsnmp-dev snmp snmpsim snmpd
  libpugixml-dev
  libcpp-httplib-dev
  libcrypt-dev
  libxml2-utils nodejs
  python3 chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
[ "${1:-}" != "--packages-only" ] || exit 0

build="${BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" || status=$?
exit $status
