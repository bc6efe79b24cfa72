#!/usr/bin/env python3
"""The engine started again and again under load, each start checked.

  scripts/engine_starts.py [--starts N] [--limit FILES] [--clients N] [--sample-seconds S]
                           [--limits LOW-HIGH[:STEP]] [--folder FOLDER]

Makes the demo's sandbox (scripts/demo.sh with TAV_DEMO_SANDBOX_ONLY=1: three simulated
servers, monitored and logged), then starts TAV N times (default 50), each under an open-file
limit of FILES (default 336) while N clients (default 400) loop on connect to its web port:
each connects, holds the connection until the engine closes it, and connects again at once
(50 ms after a refusal). A start passes when the engine listens on its port, every server
gets a new Server_Metrics row, and SIGTERM ends it with status 0 within 20 s; how long a
client among the others waited for the home page is printed beside it; the start's log
lines and any sanitizer report are printed for a start that fails. With --limits LOW-HIGH[:STEP]
each start instead gets the next limit of the range and no clients, so that every step of the
start in turn is the one that finds no descriptor left: a start passes when it listens and
samples, or when its log says why it does not.

BUILD_DIR (default build/) chooses the build; with a sanitizer build (build-address,
build-thread) the reports go to FOLDER/logs/sanitizer/ and fail the start that made them.
Prints one line a start and a summary; ends with status 0 only when every start passed.
Only the Python standard library is used.
"""
import argparse
import errno
import glob
import http.client
import os
import resource
import selectors
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVERS = 3          # the demo's servers
STOP_SECONDS = 20    # a stop must end within this
RUNNING = set()      # the engine under way, stopped when the run is interrupted


class ConnectLoop(threading.Thread):
    """Clients that connect to the port again and again, from one thread."""

    def __init__(self, port, clients):
        super().__init__(daemon=True)
        self.address = ("127.0.0.1", port)
        self.clients = clients
        self.stopping = threading.Event()
        self.connected = 0
        self.refused = 0

    def run(self):
        sel = selectors.DefaultSelector()
        retry = []  # (when, slot)

        def connect(slot):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            err = s.connect_ex(self.address)
            if err in (0, errno.EINPROGRESS):
                sel.register(s, selectors.EVENT_WRITE, (slot, False))
            else:
                s.close()
                self.refused += 1
                retry.append((time.monotonic() + 0.05, slot))

        for slot in range(self.clients):
            connect(slot)
        while not self.stopping.is_set():
            for key, _mask in sel.select(timeout=0.02):
                s, (slot, open_) = key.fileobj, key.data
                if not open_:
                    sel.unregister(s)
                    if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                        s.close()
                        self.refused += 1
                        retry.append((time.monotonic() + 0.05, slot))
                    else:
                        self.connected += 1
                        sel.register(s, selectors.EVENT_READ, (slot, True))
                    continue
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                if not data:  # closed by the engine: at once again
                    sel.unregister(s)
                    s.close()
                    connect(slot)
            now = time.monotonic()
            due = [r for r in retry if r[0] <= now]
            retry[:] = [r for r in retry if r[0] > now]
            for _when, slot in due:
                connect(slot)
        for key in list(sel.get_map().values()):
            key.fileobj.close()
        sel.close()


def home_page_answers(port, timeout):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        c.request("GET", "/TAV/AdminHome.htm")
        ok = c.getresponse().status == 200
        c.close()
        return ok
    except (OSError, http.client.HTTPException):
        return False


def listening(pid, port):
    """Whether the process holds a socket listening on the port."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(fields[9])
        except OSError:
            pass
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


def catalog(folder):
    return os.path.join(folder, "databases", "TAV_v3_0.sqlite")


def metrics_mark(folder):
    db = sqlite3.connect("file:%s?mode=ro" % catalog(folder), uri=True, timeout=10)
    try:
        return db.execute("SELECT COALESCE(MAX(rowid), 0) FROM Server_Metrics").fetchone()[0]
    finally:
        db.close()


def servers_sampled_since(folder, mark):
    try:
        db = sqlite3.connect("file:%s?mode=ro" % catalog(folder), uri=True, timeout=10)
        try:
            return db.execute("SELECT COUNT(DISTINCT TAV_Device_Key) FROM Server_Metrics WHERE rowid > ?",
                              (mark,)).fetchone()[0]
        finally:
            db.close()
    except sqlite3.Error:
        return 0


def read_from(path, offset):
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def web_port(folder):
    section = None
    with open(os.path.join(folder, "registry.ini"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section and section.endswith("\\Web\\TAV]") and line.startswith("Port="):
                return int(line[5:])
    raise SystemExit("engine_starts: no web port in the sandbox's registry")


# Lines by which a start that could not come up says why.
WHY_NOT = ("could not", "cannot", "failed", "not written from", "No server is sampled")


def one_start(n, args, folder, tav, env, limit, clients):
    port = web_port(folder)
    log_path = os.path.join(folder, "base", "TAVLog.txt")
    reports = os.path.join(folder, "logs", "sanitizer")
    reports_before = set(glob.glob(os.path.join(reports, "*")))
    offset = size_of(log_path)
    mark = metrics_mark(folder)
    loop = ConnectLoop(port, clients) if clients > 0 else None
    if loop:
        loop.start()

    def set_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    out = open(os.path.join(folder, "logs", "TAV-start-%d.out" % n), "wb")
    begun = time.monotonic()
    engine = subprocess.Popen([tav], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                              preexec_fn=set_limit)
    RUNNING.add(engine)
    listened = sampled = answered = None
    answer = {}

    done = threading.Event()

    def ask_home_page():  # the figure of a client among the others, until every server sampled
        while not done.is_set() and engine.poll() is None:
            if home_page_answers(port, 2):
                answer["after"] = time.monotonic() - begun
                return
            time.sleep(0.1)

    asker = threading.Thread(target=ask_home_page, daemon=True)
    asker_started = False
    deadline = begun + (20 if args.limits else 60)
    while time.monotonic() < deadline and engine.poll() is None:
        if listening(engine.pid, port):
            listened = time.monotonic() - begun
            asker.start()
            asker_started = True
            break
        time.sleep(0.05)
    if listened is not None:
        deadline = time.monotonic() + 3 * args.sample_seconds + (20 if args.limits else 60)
        while time.monotonic() < deadline and engine.poll() is None:
            if servers_sampled_since(folder, mark) >= SERVERS:
                sampled = time.monotonic() - begun
                break
            time.sleep(0.25)
    done.set()
    if asker_started:
        asker.join()
    answered = answer.get("after")
    ended_early = engine.poll() is not None
    stop_begun = time.monotonic()
    if not ended_early:
        engine.send_signal(signal.SIGTERM)
    try:
        engine.wait(STOP_SECONDS)
        stopped = time.monotonic() - stop_begun
    except subprocess.TimeoutExpired:
        engine.kill()
        engine.wait()
        stopped = None
    # Only now: an interruption while the engine is stopping still ends it.
    RUNNING.discard(engine)
    if loop:
        loop.stopping.set()
        loop.join()
    out.close()
    log = read_from(log_path, offset)
    new_reports = sorted(set(glob.glob(os.path.join(reports, "*"))) - reports_before)
    lost = sum(1 for line in log.splitlines() if "log line" in line and "not written from" in line)

    up = listened is not None and sampled is not None
    why = [line for line in log.splitlines() if any(w in line for w in WHY_NOT)]
    if args.limits:
        passed = (up and stopped is not None and engine.returncode == 0) or (not up and why)
    else:
        passed = up and stopped is not None and engine.returncode == 0
    passed = bool(passed) and not new_reports
    figures = "limit %d, %d clients: " % (limit, clients)
    figures += "listening after %.1f s" % listened if listened is not None else "never listened"
    figures += ", every server sampled after %.1f s" % sampled if sampled is not None else ", not every server sampled"
    figures += ", home page answered after %.1f s" % answered if answered is not None else ", home page not answered by then"
    if ended_early:
        figures += ", ended by itself with status %s" % engine.returncode
    else:
        figures += ", stopped in %.1f s with status %s" % (stopped, engine.returncode) if stopped is not None \
            else ", not stopped within %d s (killed)" % STOP_SECONDS
    if lost:
        figures += ", %d lost-lines notes" % lost
    print("start %d: %s: %s" % (n, "passed" if passed else "FAILED", figures), flush=True)
    if not passed:
        print("  its log:\n    " + "\n    ".join(log.splitlines()[-40:]), flush=True)
        for r in new_reports:
            with open(r, encoding="utf-8", errors="replace") as f:
                print("  sanitizer report %s:\n%s" % (r, f.read()[:4000]), flush=True)
    return passed, up, answered is not None


def interrupted(_signal, _frame):
    raise KeyboardInterrupt()


def main():
    p = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    p.add_argument("--starts", type=int, default=50)
    p.add_argument("--limit", type=int, default=336)
    p.add_argument("--clients", type=int, default=400)
    p.add_argument("--sample-seconds", type=int, default=5)
    p.add_argument("--limits", help="LOW-HIGH[:STEP]: one start at each open-file limit, no clients")
    p.add_argument("--folder", help="keep the sandbox in FOLDER")
    args = p.parse_args()
    # SIGTERM ends the run like Ctrl-C: the engine under way and the sandbox's services stop.
    signal.signal(signal.SIGTERM, interrupted)

    build = os.environ.get("BUILD_DIR", os.path.join(TOP, "build"))
    tav = os.path.join(build, "engine", "service", "TAV")
    folder = os.path.abspath(args.folder) if args.folder else tempfile.mkdtemp(prefix="tav-starts.")
    reports = os.path.join(folder, "logs", "sanitizer")
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:exitcode=23:log_path=%s/asan" % reports)
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=23:log_path=%s/ubsan" % reports)
    env.setdefault("TSAN_OPTIONS", "halt_on_error=0:exitcode=66:second_deadlock_stack=1:log_path=%s/tsan" % reports)

    demo_env = dict(env, BUILD_DIR=build, TAV_DEMO_SANDBOX_ONLY="1",
                    TAV_DEMO_SAMPLE_SECONDS=str(args.sample_seconds))
    demo = subprocess.Popen([os.path.join(TOP, "scripts", "demo.sh"), folder], env=demo_env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    ready = False
    for line in demo.stdout:
        if line.startswith("sandbox ready"):
            ready = True
            break
    if not ready:
        demo.wait()
        raise SystemExit("engine_starts: the sandbox could not be made (scripts/demo.sh ended with %s)" % demo.returncode)
    threading.Thread(target=lambda: [None for _ in demo.stdout], daemon=True).start()
    os.makedirs(reports, exist_ok=True)
    env["TAV_REGISTRY"] = os.path.join(folder, "registry.ini")
    env["PATH"] = os.path.join(folder, "tools") + os.pathsep + env.get("PATH", "")

    if args.limits:
        span, _, step = args.limits.partition(":")
        low, high = (int(x) for x in span.split("-"))
        plan = [(limit, 0) for limit in range(low, high + 1, int(step or 1))]
    else:
        plan = [(args.limit, args.clients)] * args.starts
    results = []
    try:
        for n, (limit, clients) in enumerate(plan, 1):
            results.append(one_start(n, args, folder, tav, env, limit, clients))
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    finally:
        for engine in RUNNING:
            engine.kill()
            engine.wait()
        demo.send_signal(signal.SIGTERM)
        try:
            demo.wait(30)
        except subprocess.TimeoutExpired:
            demo.kill()
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)
    passed = sum(1 for r in results if r[0])
    up = sum(1 for r in results if r[1])
    answered = sum(1 for r in results if r[2])
    print("%d of %d starts passed; %d listened and sampled; the home page answered in %d" %
          (passed, len(results), up, answered))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
