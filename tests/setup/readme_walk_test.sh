#!/usr/bin/env bash
# The README's set-up walk as it stands: the fenced sh blocks of its "## Set-up" section, in
# order, run by one bash (stopping at the first failure) in a fresh folder whose build/ is
# the build under test. Exit status 0 when the whole walk ran.
#   readme_walk_test.sh README BUILD_DIR
set -uo pipefail
readme=$1
build=$(cd "$2" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/tav-readme-walk.XXXXXX")
cleanup() {
  # A walk that stopped part way may leave a service of its sandbox running: its process,
  # by the id its record holds, when that process still runs a program of this build.
  for record in "$dir"/setup-sandbox/services/*; do
    [ -f "$record" ] || continue
    pid=$(sed -n 's/^ProcessId=//p' "$record")
    [ -n "$pid" ] && [ "$pid" != 0 ] || continue
    tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF "$build/" && kill "$pid"
  done
  rm -rf "$dir"
}
trap cleanup EXIT
ln -s "$build" "$dir/build"
awk '/^## / { inside = ($0 == "## Set-up") }
     inside && /^```/ { fence = fence ? 0 : ($0 == "```sh" ? 1 : 2); next }
     inside && fence == 1' "$readme" > "$dir/walk.sh"
blocks=$(awk '/^## / { inside = ($0 == "## Set-up") } inside && $0 == "```sh"' "$readme" | wc -l)
if [ "$blocks" -lt 6 ]; then
  echo "the README's set-up section has $blocks sh blocks; the walk needs its sandbox, install, older set-up, Oracle form, refusal and removal"
  exit 1
fi
echo "running the $blocks sh blocks of the README's set-up section in $dir"
(cd "$dir" && unset TAV_REGISTRY ODBCSYSINI && exec bash -euo pipefail walk.sh)
status=$?
[ "$status" -eq 0 ] && echo "the README's set-up walk ran to its end" || echo "the README's set-up walk failed ($status)"
exit "$status"
