#!/usr/bin/env bash
# Installs what the build needs, configures, builds with every core and runs the tests.
# Exits with ctest's status. With --packages-only it installs the packages and stops there.
# With --sanitize address (address and undefined-behaviour checks) or --sanitize thread it
# builds into its own folder (<build>-address, <build>-thread) and runs every test there; a
# sanitizer report fails the test whose process (the test or an engine it started) made it,
# and the reports are printed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# Debian packages the build and the tests use (later subsystems add theirs here).
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev
  libsqlite3-dev sqlite3
  libsnmp-dev snmp snmpsim snmpd
  libpugixml-dev
  libcpp-httplib-dev libmicrohttpd-dev
  libcrypt-dev
  libxml2-utils nodejs
  python3 chromium
  libpam0g-dev libpam-wrapper
  unixodbc unixodbc-dev libsqliteodbc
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

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  sanitize="${2:-}"
  case "$sanitize" in
    address|thread) ;;
    *) echo "usage: $0 [--packages-only | --sanitize address|thread]" >&2; exit 2 ;;
  esac
fi

build="${BUILD_DIR:-$top/build}"
flags=()
if [ -n "$sanitize" ]; then
  build="$build-$sanitize"
  reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  if [ "$sanitize" = address ]; then
    cxx="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    # Every process the tests start inherits these: a report ends it with a failing status.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23:log_path=$reports/asan"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=23:log_path=$reports/ubsan"
    export LSAN_OPTIONS="exitcode=23"
  else
    cxx="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:log_path=$reports/tsan"
  fi
  flags=(-DCMAKE_CXX_FLAGS="$cxx" -DCMAKE_C_FLAGS="$cxx"
         -DCMAKE_EXE_LINKER_FLAGS="$cxx" -DCMAKE_SHARED_LINKER_FLAGS="$cxx")
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
cmake --build "$build" -j "$(nproc)"
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" || status=$?
if [ -n "$sanitize" ] && compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports ($sanitize):"
  cat "$reports"/*
  status=1
fi
exit $status
