#!/usr/bin/env bash
# The README's set-up walk as it stands: the fenced sh blocks of its "## Set-up" section, in
# order, run by one bash (stopping at the first failure) in a fresh folder whose build/ is
# the build under test and whose htm/ is the repository's pages, with the engine on a free
# web port; then run again in the same folder, as an administrator installs again. Exit
# status 0 when both runs ran whole, had the engine answer its page tags, told the
# management server the walk's port, and left the management server's device copied into
# the product database.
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
repo=$(cd "$(dirname "$readme")" && pwd)
ln -s "$build" "$dir/build"
cp -R "$repo/htm" "$dir/htm"
export TAV_WALK_PORT=$(python3 "$repo/scripts/demo_sandbox.py" free-port tcp)
awk '/^## / { inside = ($0 == "## Set-up") }
     inside && /^```/ { fence = fence ? 0 : ($0 == "```sh" ? 1 : 2); next }
     inside && fence == 1' "$readme" > "$dir/walk.sh"
blocks=$(awk '/^## / { inside = ($0 == "## Set-up") } inside && $0 == "```sh"' "$readme" | wc -l)
if [ "$blocks" -lt 6 ]; then
  echo "the README's set-up section has $blocks sh blocks; the walk needs its sandbox, install, older set-up, Oracle form, refusal and removal"
  exit 1
fi
# The walk must show the engine serving: started, its page tags asked with curl -f.
if ! grep -q 'ServiceStart "DV Workload Advisor Kit"' "$dir/walk.sh" ||
   ! grep -q 'curl -fsS .*/TAV/GetDiscoveredServerList' "$dir/walk.sh"; then
  echo "the README's set-up walk no longer starts the engine and asks its page tags"
  exit 1
fi
if [ "$(head -c 2 "$dir/walk.sh")" != "# " ]; then
  echo "the README's set-up walk does not open with its title"
  exit 1
fi
for run in 1 2; do
  echo "running the $blocks sh blocks of the README's set-up section in $dir (web port $TAV_WALK_PORT), run $run"
  (cd "$dir" && unset TAV_REGISTRY ODBCSYSINI && exec bash -euo pipefail walk.sh)
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "the README's set-up walk failed ($status) in run $run"
    exit "$status"
  fi
done
# The management server is told the walk's port, not the default one.
if ! grep -qF "PerformanceModuleURL=http://127.0.0.1:$TAV_WALK_PORT/TAV" "$dir/setup-sandbox/older/config/globalsettings.props"; then
  echo "the walk did not tell the management server its port $TAV_WALK_PORT"
  exit 1
fi
# The product database outlives the removal, with the device the engine copied at its start.
copied=$(sqlite3 "$dir/setup-sandbox/catalogs/TAV_V3_0.sqlite" \
  "SELECT Corvane_Device_Key || ' ' || Server_Serial FROM TAV_Discovered_Servers")
if [ "$copied" != "4001 WK1234SRV1" ]; then
  echo "TAV_Discovered_Servers holds '$copied', not the management server's device 4001"
  exit 1
fi
echo "the README's set-up walk ran to its end"
