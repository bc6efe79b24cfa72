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
  libmicrohttpd-dev
  libcrypt-dev lld
  libxml2-utils nodejs
  python3 chromium openssl curl
  libpam0g-dev libpam-wrapper
  unixodbc unixodbc-dev libsqliteodbc
  libffi-dev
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
    # Not the dynamic-type check: it probes the vtable's memory through a pipe it opens, so
    # in a process out of descriptors (which the tests bring about on purpose) it reports
    # every object whose type it has not cached yet as having an invalid vptr.
    cxx="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
    # Every process the tests start inherits these: a report ends it with a failing status.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23:log_path=$reports/asan"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=23:log_path=$reports/ubsan"
    export LSAN_OPTIONS="exitcode=23"
  else
    cxx="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:log_path=$reports/tsan"
  fi
  # Instrumented code at -O2 with full debug information takes about three times as long
  # to compile as at -Og with line tables, and runs hardly faster; the benchmarks are not
  # run here, so they are not built.
  flags=(-DCMAKE_CXX_FLAGS="$cxx" -DCMAKE_C_FLAGS="$cxx"
         -DCMAKE_EXE_LINKER_FLAGS="$cxx" -DCMAKE_SHARED_LINKER_FLAGS="$cxx"
         -DTAV_OPTIMIZE="-Og -g1" -DTAV_BUILD_BENCH=OFF)
fi

# Wall and processor time (user + system of every process started) of one step, kept for
# the summary at the end so that a slow-down shows in every run's log.
summary=()
timed() {
  local label=$1; shift
  local t0 c0 rc=0
  t0=$(date +%s.%N)
  child_cpu; c0=$cpu_now
  "$@" || rc=$?
  child_cpu
  summary+=("$(awk -v l="$label" -v t0="$t0" -v t1="$(date +%s.%N)" -v c0="$c0" -v c1="$cpu_now" \
    'BEGIN { printf "%-6s wall %7.1f s   processor %8.1f s", l, t1 - t0, c1 - c0 }')")
  return $rc
}
# Sets cpu_now to the user plus system seconds of this shell's finished children, from
# bash's `times`, which must run in this shell (a subshell counts only its own children).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
child_cpu() {
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); n += a[1] * 60 + a[2] } printf "%.2f", n }' "$times_file")
}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
timed build cmake --build "$build" -j "$(nproc)"
cd "$build"
status=0
# Many tests wait on a simulated agent, a demo or a browser: twice as many tests as
# processors keep the processors busy (measured on 2: 126 s at -j2, 103 s at -j4).
timed tests ctest --output-on-failure -j "$(( 2 * $(nproc) ))" || status=$?
if [ -n "$sanitize" ] && compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports ($sanitize):"
  cat "$reports"/*
  status=1
fi
echo "times of this run (${sanitize:-plain}, $(nproc) processors):"
printf '  %s\n' "${summary[@]}"
# A failing test's own words again, last, where a reader of only the end of the log finds them.
failed="Testing/Temporary/LastTestsFailed.log"
if [ "$status" -ne 0 ] && [ -s "$failed" ]; then
  while IFS=: read -r _ name; do
    echo "---- the end of what $name printed (${sanitize:-plain}):"
    awk -v t="$name" '$0 ~ "^[0-9]+/[0-9]+ Test: " t "$" { on = 1; next }
                      on && /^<end of output>/ { exit }
                      on { print }' Testing/Temporary/LastTest.log | tail -n 40
  done <"$failed"
fi
exit $status
