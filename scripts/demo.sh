#!/usr/bin/env bash
# The engine in a sandbox, with one command: builds what is missing, makes a complete
# installation (registry file, the management server's settings and its three discovered
# servers, the product's catalogs with their reference rows, the pages of both services),
# serves three simulated servers whose counters move, starts TAV with the servers monitored,
# logged and alerting, then the Tools service TAVTools, and prints the address of the engine's
# home page and then the Tools service's purge page, each on a line of its own. Ctrl-C or
# SIGTERM stops everything it started.
#
#   scripts/demo.sh [FOLDER]    keep the sandbox in FOLDER (default: a temporary folder,
#                               removed at the end); FOLDER/env.sh sets up a shell for it
#
# Settings from the environment: BUILD_DIR (default build/), TAV_DEMO_PORT (web port,
# default 8410, another free one when it is taken), TAV_DEMO_TOOLS_PORT (the Tools service's
# web port, default 8411, the same way), TAV_DEMO_SAMPLE_SECONDS (default 15),
# TAV_DEMO_NO_BUILD=1 (use the binaries as they are), CMAKE_BUILD_PARALLEL_LEVEL (build jobs),
# TAV_DEMO_NAME_<serial> (the name the management server lists that server under, default its
# host name: fixture-srv1 to fixture-srv3 for FX1234SRV1 to FX1234SRV3), TAV_DEMO_SANDBOX_ONLY=1
# (make the sandbox and serve the agents and the event receiver, print "sandbox ready", and
# start neither service: scripts/engine_starts.py starts the engine itself).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build}"
sample_seconds="${TAV_DEMO_SAMPLE_SECONDS:-15}"
helper=(python3 "$top/scripts/demo_sandbox.py")

say() { printf '%s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

# ---- build
if [ "${TAV_DEMO_NO_BUILD:-}" != 1 ]; then
  for tool in cmake g++ python3 snmpsimd snmpget; do
    command -v "$tool" >/dev/null || { "$top/scripts/test.sh" --packages-only; break; }
  done
  say "building TAV, TAVTools and tav-schema in $build"
  mkdir -p "$build"
  build_log="$build/demo-build.log"
  { [ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo; } >"$build_log" 2>&1 &&
    cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target TAV TAVTools tav-schema >>"$build_log" 2>&1 ||
    { tail -n 30 "$build_log" >&2; fail "the build failed; its output is in $build_log"; }
fi
tav="$build/engine/service/TAV"
tools="$build/tools/service/TAVTools"
schema="$build/schema/tav-schema"
[ -x "$tav" ] && [ -x "$tools" ] && [ -x "$schema" ] || fail "no $tav, $tools or $schema; build first"

# ---- sandbox folder
temporary=0
if [ $# -ge 1 ]; then
  sandbox=$(mkdir -p "$1" && cd "$1" && pwd)
  if [ -n "$(ls -A "$sandbox")" ]; then
    # Only a sandbox of an earlier run is cleared; any other folder is left alone.
    [ -f "$sandbox/.tav-demo" ] || fail "$sandbox is not empty and holds no earlier demo"
    rm -rf "${sandbox:?}"/{base,manager,databases,schema,agents,agents-cache,services,tools,logs,run,env.sh,registry.ini}
  fi
else
  sandbox=$(mktemp -d "${TMPDIR:-/tmp}/tav-demo.XXXXXX")
  temporary=1
fi
touch "$sandbox/.tav-demo"
mkdir -p "$sandbox"/{base,manager/config,databases,agents,services,tools,logs,run}

tav_pid=""
tools_pid=""
helpers=()          # the simulator and the event receiver, stopped after the engine
agents_served=""
stopping=0
stop() {  # PID SECONDS: SIGTERM, then SIGKILL when it has not ended in time
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 1 $(($2 * 10))); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stopping=1
  [ -z "$tools_pid" ] || stop "$tools_pid" 15
  [ -z "$tav_pid" ] || stop "$tav_pid" 15
  for pid in "${helpers[@]}"; do stop "$pid" 5; done
  [ -z "$agents_served" ] || rm -rf "$agents_served"
  if [ "$temporary" = 1 ]; then rm -rf "$sandbox"; else say "sandbox kept in $sandbox"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'say "stopping"; exit 0' INT TERM

# ---- ports and addresses: the three agents answer on three loopback addresses, one port
web_port=$("${helper[@]}" free-port tcp "${TAV_DEMO_PORT:-8410}")
tools_port=$("${helper[@]}" free-port tcp "${TAV_DEMO_TOOLS_PORT:-8411}" "$web_port")
snmp_port=$("${helper[@]}" free-port udp)
event_port=$("${helper[@]}" free-port tcp 0 "$web_port" "$tools_port")
read -r -a communities <<<"$("${helper[@]}" communities)"
addresses=()
for i in "${!communities[@]}"; do addresses+=("127.0.0.$((11 + i)):$snmp_port"); done

# ---- settings: registry file, management server, product
registry="$sandbox/registry.ini"
cat >"$registry" <<EOF
[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]
ExtensionBase=$sandbox/base
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]
InstallPath=$sandbox/manager
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]
Folder=$sandbox/databases
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Links]
TAV_DVKOR=DVKOR
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web]
EventPort=$event_port
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]
Port=$web_port
BindAddress=127.0.0.1
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAVTools]
Port=$tools_port
BindAddress=127.0.0.1
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]
Folder=$sandbox/services
EOF
cat >"$sandbox/manager/config/database.props" <<EOF
dv.Database.hostName=localhost
dv.Database.instance=
dv.Database.username=tavdemo
dv.Database.databaseName=DVKOR
dv.Database.adminUser=tavdemo
EOF
printf 'dbType=MSSQL\n' >"$sandbox/manager/config/globalsettings.props"
"${helper[@]}" nodesecurity "$sandbox/manager/config/nodesecurity.xml"
printf 'tav.Database.username=TAVOWNER\ntav.Database.databaseName=TAV_v3_0\n' >"$sandbox/base/tavdatabase.props"
printf 'Query_Timeout_Value=60' >"$sandbox/base/Query_Timeout.txt"
: >"$sandbox/base/TAVLog.txt"   # the log is written while this file exists
cp -R "$top/htm" "$sandbox/base/htm"
# The Tools pages, with the engine pages' answer reader, shared script and look beside them.
mkdir -p "$sandbox/base/TAVTools"
cp -R "$top/tools/htm" "$sandbox/base/TAVTools/htm"
cp "$top"/htm/{answer.js,tav.js,tav.css,tavgraph.js,favicon.svg,0.gif,1.gif,2.gif,3.gif,4.gif} "$sandbox/base/TAVTools/htm/"
: >"$sandbox/base/TAVTools/TAVToolsLog.txt"

# The management server's password tool, as the database interfaces call it; the catalogs
# of the sandbox take no password, so it hands out one made for this sandbox.
head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$sandbox/tools/password"
cat >"$sandbox/tools/qepassword" <<'EOF'
#!/bin/sh
case "$1" in
  -e) echo demo-key ;;
  -l) cat "$(dirname "$0")/password" ;;
esac
EOF
chmod 700 "$sandbox/tools/qepassword"
chmod 600 "$sandbox/tools/password"

# ---- catalogs with reference rows, and the three servers
cp -R "$top/schema" "$sandbox/schema"
"${helper[@]}" rows "$sandbox/schema" "$sample_seconds" "${addresses[@]}"
"$schema" --replace --schema "$sandbox/schema" "$sandbox/databases" >/dev/null

cat >"$sandbox/env.sh" <<EOF
# . $sandbox/env.sh: a shell on this sandbox's installation.
export TAV_REGISTRY='$registry'
export PATH='$sandbox/tools':\$PATH
export TAV_DEMO_URL='http://127.0.0.1:$web_port/TAV/AdminHome.htm'
export TAV_DEMO_TOOLS_URL='http://127.0.0.1:$tools_port/tavtools/LogPurge.htm'
EOF

# ---- simulated agents
"${helper[@]}" agents "$top/tests/fixtures/agents" "$sandbox/agents"
served="$sandbox/agents"
cache="$sandbox/agents-cache"
user_args=()
if [ "$(id -u)" -eq 0 ]; then
  # The simulator will not run as root: it serves as nobody, from a folder nobody can read.
  agents_served=$(mktemp -d "${TMPDIR:-/tmp}/tav-demo-agents.XXXXXX")
  echo "$agents_served" >"$sandbox/run/agents.dir"
  cp "$sandbox"/agents/*.snmprec "$agents_served/"
  mkdir "$agents_served/cache"
  chmod 755 "$agents_served"
  chmod 644 "$agents_served"/*.snmprec
  chown nobody "$agents_served/cache"
  served="$agents_served"
  cache="$agents_served/cache"
  user_args=(--process-user=nobody --process-group="$(id -gn nobody)")
else
  mkdir -p "$cache"
fi
endpoints=()
for a in "${addresses[@]}"; do endpoints+=("--agent-udpv4-endpoint=$a"); done
snmpsimd --v2c-arch --data-dir="$served" --cache-dir="$cache" "${endpoints[@]}" "${user_args[@]}" \
  --logging-method=null </dev/null >"$sandbox/logs/snmpsim.out" 2>&1 &
snmpsim_pid=$!
helpers+=("$snmpsim_pid")
echo "$snmpsim_pid" >"$sandbox/run/snmpsimd.pid"
for i in $(seq 1 60); do
  kill -0 "$snmpsim_pid" 2>/dev/null || fail "the simulator stopped; see $sandbox/logs/snmpsim.out"
  snmpget -v1 -c "${communities[0]}" -r 0 -t 1 "${addresses[0]}" 1.3.6.1.2.1.1.3.0 >/dev/null 2>&1 && break
  [ "$i" -lt 60 ] || fail "the simulator does not answer; see $sandbox/logs/snmpsim.out"
  sleep 0.5
done
say "agents: ${communities[*]} at ${addresses[*]}"

# ---- the management server's event receiver, for the alerting mode
"${helper[@]}" events "$event_port" "$sandbox/logs/events.xml" </dev/null >"$sandbox/logs/events.out" 2>&1 &
helpers+=("$!")
echo "$!" >"$sandbox/run/events.pid"

if [ "${TAV_DEMO_SANDBOX_ONLY:-}" = 1 ]; then
  say "sandbox ready: $sandbox"
  while :; do
    sleep 1 &
    wait $! || true
  done
fi

# ---- the engine
TAV_REGISTRY="$registry" PATH="$sandbox/tools:$PATH" "$tav" </dev/null >"$sandbox/logs/TAV.out" 2>&1 &
tav_pid=$!
echo "$tav_pid" >"$sandbox/run/TAV.pid"
for i in $(seq 1 100); do
  kill -0 "$tav_pid" 2>/dev/null || fail "TAV stopped at its start; see $sandbox/logs/TAV.out and $sandbox/base/TAVLog.txt"
  (exec 3<>"/dev/tcp/127.0.0.1/$web_port") 2>/dev/null && break
  [ "$i" -lt 100 ] || fail "TAV does not answer on port $web_port"
  sleep 0.2
done
say "sandbox: $sandbox (log: $sandbox/base/TAVLog.txt)"
say "http://127.0.0.1:$web_port/TAV/AdminHome.htm"

# ---- the Tools service
TAV_REGISTRY="$registry" PATH="$sandbox/tools:$PATH" "$tools" </dev/null >"$sandbox/logs/TAVTools.out" 2>&1 &
tools_pid=$!
echo "$tools_pid" >"$sandbox/run/TAVTools.pid"
for i in $(seq 1 100); do
  kill -0 "$tools_pid" 2>/dev/null ||
    fail "TAVTools stopped at its start; see $sandbox/logs/TAVTools.out and $sandbox/base/TAVTools/TAVToolsLog.txt"
  (exec 3<>"/dev/tcp/127.0.0.1/$tools_port") 2>/dev/null && break
  [ "$i" -lt 100 ] || fail "TAVTools does not answer on port $tools_port"
  sleep 0.2
done
say "http://127.0.0.1:$tools_port/tavtools/LogPurge.htm"

# ---- until stopped: tell once when every server has its first samples logged
announced=0
waited=0
while kill -0 "$tav_pid" 2>/dev/null; do
  if [ "$announced" = 0 ]; then
    n=$("${helper[@]}" sampled "$sandbox/databases")
    if [ "$n" -ge "${#communities[@]}" ]; then
      say "monitoring $n servers"
      announced=1
    elif [ "$waited" -eq $((3 * sample_seconds + 60)) ]; then
      say "demo: $n of ${#communities[@]} servers sampled so far; see $sandbox/base/TAVLog.txt" >&2
    fi
  fi
  sleep 1 &
  wait $! || true
  waited=$((waited + 1))
done
[ "$stopping" = 1 ] || fail "TAV stopped; see $sandbox/logs/TAV.out and $sandbox/base/TAVLog.txt"
