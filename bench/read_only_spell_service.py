#!/usr/bin/env python3
"""TAVTools itself through a read-only spell of its catalog, driven over HTTP.

Builds a sandbox with a large product catalog, starts the Tools service at an open-file limit
as a user for whom file modes apply (the sandbox is given to that user), and loops 2 CSV-report,
2 purge and 4 logged-device-list clients against its tags while the catalog is made 0444 for a
spell and then writable again. Prints the service's descriptors of the catalog every 10 s (from
/proc/PID/fd), the reports completed and failed, the lists answered, the purges done, and how
long after the file turned writable the first purge went through; the service's log is kept
beside the removed sandbox as /tmp/tav-spell-service-*-TAVToolsLog.txt. Run as root:

  bench/read_only_spell_service.py --build build [--rows 2000000] [--read-only 600]
      [--writable 60] [--limit 1024] [--user nobody] [--logs]

With --logs the catalog's log and shared memory are left behind by a process that ended without
closing the catalog, and all three files are made 0444 before the service starts, so that its
first open maps the shared memory read-only.
"""
import argparse
import datetime
import http.client
import os
import pwd
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVERS = 4
FIRST_SAMPLE = datetime.datetime(2005, 10, 1, 7, 0, 0)
CFG_TIME = "2005-09-30 08:00:00"
LIST = "GetLoggedServerList?page_no=1&sort_column=1&sort_order=0"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_sandbox(build, sandbox, port):
    for d in ("base/TAVTools", "manager/config", "databases", "services", "tools"):
        os.makedirs(os.path.join(sandbox, d), exist_ok=True)
    registry = os.path.join(sandbox, "registry.ini")
    with open(registry, "w") as f:
        f.write(f"""[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]
ExtensionBase={sandbox}/base
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]
InstallPath={sandbox}/manager
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]
Folder={sandbox}/databases
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Links]
TAV_DVKOR=DVKOR
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAVTools]
Port={port}
BindAddress=127.0.0.1
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]
Folder={sandbox}/services
""")
    with open(os.path.join(sandbox, "manager/config/database.props"), "w") as f:
        f.write("dv.Database.hostName=localhost\ndv.Database.instance=\ndv.Database.username=tavdemo\n"
                "dv.Database.databaseName=DVKOR\ndv.Database.adminUser=tavdemo\n")
    with open(os.path.join(sandbox, "manager/config/globalsettings.props"), "w") as f:
        f.write("dbType=MSSQL\n")
    subprocess.run([sys.executable, os.path.join(TOP, "scripts/demo_sandbox.py"), "nodesecurity",
                    os.path.join(sandbox, "manager/config/nodesecurity.xml")], check=True)
    with open(os.path.join(sandbox, "base/tavdatabase.props"), "w") as f:
        f.write("tav.Database.username=TAVOWNER\ntav.Database.databaseName=TAV_v3_0\n")
    with open(os.path.join(sandbox, "base/Query_Timeout.txt"), "w") as f:
        f.write("Query_Timeout_Value=600")
    shutil.copytree(os.path.join(TOP, "tools/htm"), os.path.join(sandbox, "base/TAVTools/htm"))
    open(os.path.join(sandbox, "base/TAVTools/TAVToolsLog.txt"), "w").close()
    with open(os.path.join(sandbox, "tools/password"), "w") as f:
        f.write(os.urandom(12).hex())
    tool = os.path.join(sandbox, "tools/qepassword")
    with open(tool, "w") as f:
        f.write('#!/bin/sh\ncase "$1" in\n  -e) echo demo-key ;;\n  -l) cat "$(dirname "$0")/password" ;;\nesac\n')
    os.chmod(tool, 0o700)
    os.chmod(os.path.join(sandbox, "tools/password"), 0o600)
    subprocess.run([os.path.join(build, "schema/tav-schema"), "--replace", "--schema", os.path.join(TOP, "schema"),
                    os.path.join(sandbox, "databases")], check=True, stdout=subprocess.DEVNULL)
    return registry


def fill(catalog, rows):
    """Rows spread over the servers, each sampling once a minute from the start."""
    db = sqlite3.connect(catalog, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("BEGIN IMMEDIATE")
    for s in range(1, SERVERS + 1):
        db.execute("INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Is_Monitored) VALUES (?, ?, 1)",
                   (s, f"BSRV{s}"))
        db.execute("INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP, "
                   "Server_IP_Number) VALUES (?, ?, ?, ?, ?)",
                   (s, f"bench-{s}", f"BSRV{s}", f"10.9.0.{s}", 168361984 + s))
        db.execute("INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time) VALUES (?, ?)", (s, CFG_TIME))
        samples = ((s, (FIRST_SAMPLE + datetime.timedelta(minutes=r)).strftime("%Y-%m-%d %H:%M:%S"), CFG_TIME,
                    r % 100) for r in range(rows // SERVERS))
        db.executemany("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Average_Processor_Busy) "
                       "VALUES (?, ?, ?, ?)", samples)
    db.execute("COMMIT")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def leave_logs(catalog):
    """A process writes to the catalog and ends without closing it: its log and shared memory stay."""
    child = os.fork()
    if child == 0:
        db = sqlite3.connect(catalog, isolation_level=None)
        db.execute("UPDATE TAV_Monitored_Servers SET Is_Monitored = Is_Monitored")
        os._exit(0)
    os.waitpid(child, 0)
    for suffix in ("-wal", "-shm"):
        if not os.path.exists(catalog + suffix):
            sys.exit(f"no {suffix} left behind")


def catalog_descriptors(pid, catalog):
    """The service's descriptors of the catalog file itself, as ls -l /proc/PID/fd shows them."""
    count = 0
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == catalog:
                    count += 1
            except OSError:
                pass
    except OSError:
        return -1
    return count


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, phase, what, ok):
        with self.lock:
            key = (phase, what, ok)
            self.values[key] = self.values.get(key, 0) + 1

    def get(self, phase, what, ok):
        with self.lock:
            return self.values.get((phase, what, ok), 0)


def ask(port, method, target, form=None, timeout=600):
    """The answer's body; "" when there was no good answer."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        if form is None:
            conn.request(method, "/tavtools/" + target)
        else:
            conn.request(method, "/tavtools/" + target, urllib.parse.urlencode(form, doseq=True),
                         {"Content-Type": "application/x-www-form-urlencoded"})
        res = conn.getresponse()
        body = res.read().decode("utf-8", "replace")
        return body if res.status == 200 else ""
    except (OSError, http.client.HTTPException):
        return ""
    finally:
        conn.close()


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--rows", type=int, default=2000000)
    ap.add_argument("--read-only", type=int, default=600)
    ap.add_argument("--writable", type=int, default=60)
    ap.add_argument("--limit", type=int, default=1024)
    ap.add_argument("--user", default="nobody")
    ap.add_argument("--logs", action="store_true")
    args = ap.parse_args(argv)
    build = os.path.abspath(args.build)
    user = pwd.getpwnam(args.user)
    sandbox = tempfile.mkdtemp(prefix="tav-spell-service-")
    os.chmod(sandbox, 0o755)
    port = free_port()
    registry = make_sandbox(build, sandbox, port)
    catalog = os.path.join(sandbox, "databases/TAV_v3_0.sqlite")
    fill(catalog, args.rows)
    if args.logs:
        leave_logs(catalog)
    subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", sandbox], check=True)
    if args.logs:
        for suffix in ("", "-wal", "-shm"):
            os.chmod(catalog + suffix, 0o444)
    print(f"catalog: {args.rows} Server_Metrics rows of {SERVERS} servers, "
          f"{os.path.getsize(catalog) / 1e6:.0f} MB; TAVTools at an open-file limit of {args.limit} as {args.user}")
    env = dict(os.environ, TAV_REGISTRY=registry, PATH=os.path.join(sandbox, "tools") + ":" + os.environ["PATH"])
    out = open(os.path.join(sandbox, "TAVTools.out"), "w")
    command = ["prlimit", f"--nofile={args.limit}", "setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
               "--clear-groups", os.path.join(build, "tools/service/TAVTools")]
    print("$", " ".join(command))
    service = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        return drive(args, service, port, sandbox, catalog)
    finally:
        if service.poll() is None:
            service.terminate()
            service.wait(30)


def drive(args, service, port, sandbox, catalog):
    deadline = time.monotonic() + 30
    while ask(port, "GET", LIST, timeout=5) == "":
        if service.poll() is not None or time.monotonic() > deadline:
            print("TAVTools did not answer; see", sandbox)
            return 1
        time.sleep(0.2)

    counts = Counts()
    phase = [0]  # 0 read-only, 1 writable, 2 stop
    writable_at = [None]
    first_purge = [None]
    reports_folder = os.path.join(sandbox, "base/TAVTools/htm/Reports")

    def report_client(i):
        n = 0
        while phase[0] < 2:
            p = phase[0]
            name = f"report-{i}-{n}.csv"
            form = {"postfunction": "Generate File", "report": "1", "FileURL": name, "SDate": "10/01/2005",
                    "EDate": "12/31/2009"}
            body = ask(port, "POST", "GetCSVReportList", form)
            done = "ret_msg = 'COMPLETED'" in body
            if not done and counts.get(p, "report", False) == 0:
                print("first report failed in this part:", body[:200].replace("\n", " "))
            counts.add(p, "report", done)
            try:
                os.remove(os.path.join(reports_folder, name))
            except OSError:
                pass
            n += 1

    def purge_client(i):
        while phase[0] < 2:
            p = phase[0]
            # Before the first sample: a purge that writes its transaction and deletes nothing.
            form = {"postfunction": "Delete Selected Data", "page_no": "1", "delete": str(SERVERS - i),
                    "HDate": "09/30/2005"}
            body = ask(port, "POST", "GetLoggedServerList", form)
            done = "ret_msg = 'completed'" in body
            # The other purge client's purge under way ("error2") is no refusal of the catalog.
            counts.add(p, "purge busy" if "ret_msg = 'error2'" in body else "purge", done)
            if done and p == 1 and first_purge[0] is None:
                first_purge[0] = time.monotonic() - writable_at[0]
            if not done:
                time.sleep(0.1)

    longest_list = [0.0, 0.0]  # the longest a list took to answer, by part

    def list_client():
        while phase[0] < 2:
            p = phase[0]
            asked = time.monotonic()
            body = ask(port, "GET", LIST)
            took = time.monotonic() - asked
            with counts.lock:
                longest_list[p] = max(longest_list[p], took)
            counts.add(p, "list", "serverlist[0] = new LoggedServer(" in body)

    clients = [threading.Thread(target=report_client, args=(i,)) for i in range(2)]
    clients += [threading.Thread(target=purge_client, args=(i,)) for i in range(2)]
    clients += [threading.Thread(target=list_client) for _ in range(4)]
    catalog_files = [catalog + suffix for suffix in ("", "-wal", "-shm")]
    os.chmod(catalog, 0o444)  # already so with --logs, and the log and shared memory too
    start = time.monotonic()
    for c in clients:
        c.start()
    most = [0, 0]
    last_print = -1
    while phase[0] < 2:
        time.sleep(0.1)
        # prlimit and setpriv each exec the next: the child is TAVTools itself.
        open_now = catalog_descriptors(service.pid, catalog)
        p = phase[0]
        most[p] = max(most[p], open_now)
        t = time.monotonic() - start
        if p == 0 and t >= args.read_only:
            for f in catalog_files:
                if os.path.exists(f):
                    os.chmod(f, 0o644)
            writable_at[0] = time.monotonic()
            phase[0] = 1
            print(f"{t:6.1f} s: catalog writable again", flush=True)
        elif p == 1 and t >= args.read_only + args.writable:
            phase[0] = 2
        if int(t) // 10 != last_print:
            last_print = int(t) // 10
            print(f"{t:6.1f} s: {'read-only' if p == 0 else 'writable'}, {open_now} descriptors of the catalog "
                  f"(most {most[p]}); reports {counts.get(p, 'report', True)} done / "
                  f"{counts.get(p, 'report', False)} failed; lists {counts.get(p, 'list', True)} / "
                  f"{counts.get(p, 'list', False)} failed; purges {counts.get(p, 'purge', True)} done / "
                  f"{counts.get(p, 'purge', False)} refused", flush=True)
        if service.poll() is not None:
            print("TAVTools ended, status", service.returncode)
            phase[0] = 2
    for c in clients:
        c.join()
    for p in (0, 1):
        print(f"{'read-only spell' if p == 0 else 'writable after'}: most descriptors {most[p]}; reports "
              f"{counts.get(p, 'report', True)} completed, {counts.get(p, 'report', False)} failed; purges "
              f"{counts.get(p, 'purge', True)} done, {counts.get(p, 'purge', False)} refused, "
              f"{counts.get(p, 'purge busy', False)} told another purge runs; lists "
              f"{counts.get(p, 'list', True)} answered, {counts.get(p, 'list', False)} failed, the longest in "
              f"{longest_list[p]:.2f} s")
    print("first purge after the file turned writable:",
          "none" if first_purge[0] is None else f"{first_purge[0]:.2f} s")
    service.terminate()
    service.wait(30)
    log = os.path.join(sandbox, "base/TAVTools/TAVToolsLog.txt")
    with open(log, errors="replace") as f:
        text = f.read()
    print(f"log: {text.count(chr(10))} lines, {text.count('OpenConnection failed')} \"OpenConnection failed\", "
          f"{text.count('no file descriptor left')} \"no file descriptor left\", "
          f"{text.count('readonly')} \"readonly\"")
    shutil.copy(log, tempfile.gettempdir() + "/" + os.path.basename(sandbox) + "-TAVToolsLog.txt")
    shutil.rmtree(sandbox)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
