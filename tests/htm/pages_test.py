#!/usr/bin/env python3
"""The installed pages over a running demo, in headless Chromium.

Runs scripts/demo.sh (sandbox in a temporary folder, short sampling interval), checks that it
reaches "monitoring 3 servers" with rows in Server_Metrics, each server's first one sampling
interval after its configuration was loaded,
opens the pages and drives them through Chromium's DevTools protocol over a pipe: the server
page's tree shows the fixture server's nodes in status colours, a node's status details open,
the graphs are drawn by the graph control; every server's storage tree holds the families its
agent has, a logical drive and a disk show their status, inventory and graphs, and the product
catalog holds rows of each storage family; a node's panel links the worst node below it, and
at a phone's size the device page opens on the worst node's status above a folded tree; the
lists answer and their buttons work; device, server and enclosure names that look like markup
read as they stand on every page; times read in one format. Keeps a screenshot of the
server page in the artefact folder, then stops the demo with SIGTERM and checks that
everything it started has ended and its temporary folder is gone.

  pages_test.py --top SOURCE --build BUILD --artefacts FOLDER
"""
import argparse
import base64
import fcntl
import json
import math
import os
import queue
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from demo_sandbox import value_range  # noqa: E402

SAMPLE_SECONDS = 5
ANALYSIS_SAMPLES = 5  # the demo's analysis window: statuses exist once that many samples are in
SERVER_SERIAL = "FX1234SRV1"
ENCLOSURE_SERIAL = "NSE-SER-0001"  # the fixtures' shared enclosure, which every demo server sees
ENCLOSURE_NAME = "Lab Enclosure A"
STATUS_NAMES = ["Not analyzed", "Normal", "Minor", "Major", "Critical"]
# The fixture server's tree as the page shows it: markup resolved to its default text.
FIXTURE_NODES = [
    "Kelvador QZ410 V4", "Processors", "Memory", "Network Connections", "EmbeddedNC9685GigabitServerAdapter",
    "Port 1: multiple IP (TLB-1)", "Port 2: multiple IP (TLB-1)", "Storage", "Host Buses",
    "PCI-X Bus 2 (Slots 1-2)", "PCI Bus 6 (Slots 3-4)", "Embedded Devices (Bus 0)", "Bus 9",
    # The operating-system disk below Storage that no storage element claims.
    "Disk 20480017 H:",
    # The SCSI adapter with its buses and disks; three disks claim their operating-system disk.
    "Integrated TVA-2320 U320 Adapter", "Port 0: TVE 6-Bay Internal Drive Cage", "ID 0: 36G U3 10K (Disk 3 G:)",
    "ID 1: 72G U3 10K (Disk 2 F:)", "Port 1: Non-pluggable", "ID 4: 18G SCSI", "Port 7: Non-pluggable",
    "ID 2: 18G 13K (Disk 1 D: E:)",
    # The array controllers with their array, logical drives, buses and drives.
    "Tessel T880", "Tessel T880 in Slot 5", "Tessel T880 B in Slot 5", "Array A (2 drives)",
    "Win Phy Disk 0 C: (Logical Drive 1)", "Win Phy Disk 4 I: (Logical Drive 2)",
    "Port 1: TVE 14-Bay Ultra320 Storage Shelf", "Port 4: Non-pluggable",
    "ID 0: 36G U3 10K (Array A)", "ID 2: 36G U3 10K (spare)", "ID 3: 36G U3 10K (unused)",
    # The IDE controller with the disk it maps to disk 6.
    "Ovenbird South Bridge IDE", "Disk 6 K: (Primary Master)",
]
# A device whose name and serial number look like page markup; the page must show them as
# they stand.
HOSTILE_NAME = "<b>x</b> &amp; y <img src=x onerror=\"window.__pwned=1\">Evil & 'Co' </td><script>window.__pwned=2</script>"
HOSTILE_SERIAL = "FX9<b>X"
# The same kind of name on a monitored server (renamed on the management server) and on a
# storage enclosure of the storage list.
MONITORED_HOSTILE = ("FX1234SRV2", "<b>x</b> &amp; y <img src=x onerror=\"window.__pwned=3\"> srv2")
ENCLOSURE_HOSTILE = ("NSE-HOSTILE-9", "<b>x</b> &amp; y <script>window.__pwned=4</script> shelf")
TIME_SHOWN = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


class Demo:
    """scripts/demo.sh running in its own session; its output lines with their times."""

    def __init__(self, top, build, log_path):
        env = dict(os.environ, BUILD_DIR=build, TAV_DEMO_NO_BUILD="1", TAV_DEMO_PORT="0",
                   TAV_DEMO_TOOLS_PORT="0",
                   TAV_DEMO_SAMPLE_SECONDS=str(SAMPLE_SECONDS))
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([os.path.join(top, "scripts", "demo.sh")], env=env, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.sandbox = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.write(line)
            self.log.flush()
            self.lines.put((time.monotonic(), line.rstrip("\n")))
        self.lines.put((time.monotonic(), None))

    def wait_line(self, test, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            check(left > 0, "the demo printed no line matching the wait within %d s" % timeout)
            try:
                when, line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            check(line is not None, "the demo ended early (exit %s)" % self.proc.poll())
            if line.startswith("sandbox: "):
                self.sandbox = line[len("sandbox: "):].split(" (")[0]
            if test(line):
                return when, line

    def pids(self):
        found = {}
        run = os.path.join(self.sandbox or "", "run")
        for name in (os.listdir(run) if self.sandbox and os.path.isdir(run) else []):
            if name.endswith(".pid"):
                try:
                    with open(os.path.join(run, name)) as f:
                        found[name[:-4]] = int(f.read().strip())
                except (OSError, ValueError):
                    pass
        return found

    def served_agents(self):
        try:
            with open(os.path.join(self.sandbox, "run", "agents.dir")) as f:
                folder = f.read().strip()
            return folder if os.path.basename(folder).startswith("tav-demo-agents.") else None
        except (OSError, TypeError):
            return None

    def kill_everything(self):
        # Only what this test started: the demo's session and the processes it recorded.
        for pid in self.pids().values():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        served = self.served_agents()
        if served:
            shutil.rmtree(served, ignore_errors=True)
        if self.sandbox and os.path.isdir(self.sandbox) and os.path.exists(os.path.join(self.sandbox, ".tav-demo")):
            shutil.rmtree(self.sandbox, ignore_errors=True)

    def stop(self, signal_number, how, processes):
        """Stops the demo as `how` does (SIGTERM to it, or a signal to its whole group) and checks
        that it ended well with every process it recorded and its temporary folders."""
        sandbox = self.sandbox
        pids = self.pids()
        served = self.served_agents()
        check(set(pids) == set(processes), "recorded processes: %r" % pids)
        if how == "group":
            os.killpg(self.proc.pid, signal_number)
        else:
            os.kill(self.proc.pid, signal_number)
        try:
            status = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the demo did not stop within 60 s of signal %d" % signal_number)
        check(status == 0, "the demo ended with %d after signal %d" % (status, signal_number))
        still = [n for n, p in pids.items() if alive(p)]
        check(not still, "still running after the demo stopped: %r" % still)
        check(not os.path.exists(sandbox), "the temporary sandbox %s is left" % sandbox)
        check(not served or not os.path.exists(served), "the simulator's folder %s is left" % served)

    def keep_logs(self, names, artefacts):
        if not self.sandbox:
            return
        for name in names:
            try:
                shutil.copy(os.path.join(self.sandbox, name), os.path.join(artefacts, os.path.basename(name)))
            except OSError:
                pass
        print("logs copied to %s" % artefacts, file=sys.stderr)


def session_members(session):
    """The processes of a session (their ids), read from /proc."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(") ", 1)[1].split()
            except (OSError, IndexError):
                continue
            if len(fields) > 3 and int(fields[3]) == session:
                found.append(int(name))
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie child of the demo counts as ended.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


class Browser:
    """Headless Chromium driven over --remote-debugging-pipe (fd 3 in, fd 4 out)."""

    def __init__(self, profile, log_path):
        program = shutil.which("chromium")
        check(program, "chromium is not installed (Debian package chromium; scripts/test.sh installs it)")
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        # Out of the way of 3 and 4, which the child gets.
        fds = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (to_browser_r, from_browser_w)]
        for fd in (to_browser_r, from_browser_w):
            os.close(fd)
        self.log = open(log_path, "w")
        # The log too: opened early in a test it may hold 3 or 4, which the pipes take.
        log_fd = fcntl.fcntl(self.log.fileno(), fcntl.F_DUPFD_CLOEXEC, 10)
        args = [program, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--hide-scrollbars", "--window-size=1280,900",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        actions = [(os.POSIX_SPAWN_DUP2, fds[0], 3), (os.POSIX_SPAWN_DUP2, fds[1], 4),
                   (os.POSIX_SPAWN_DUP2, log_fd, 1), (os.POSIX_SPAWN_DUP2, log_fd, 2),
                   (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0)]
        self.pid = os.posix_spawn(program, args, os.environ, file_actions=actions, setsid=True)
        for fd in fds + [log_fd]:
            os.close(fd)
        self.out = to_browser_w
        self.inp = from_browser_r
        self.buffer = b""
        self.next_id = 0
        self.session = None
        # Uncaught exceptions and console errors of the pages, as Chromium reports them.
        self.console_errors = []
        targets = self.send("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")

    def send(self, method, timeout=30, passing=(), **params):
        """The command's result; None when it failed with an error naming one of `passing`."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" not in self.buffer:
                check(time.monotonic() < deadline, "Chromium did not answer %s" % method)
                chunk = os.read(self.inp, 1 << 16)
                check(chunk, "Chromium closed its pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            self.note_console(answer)
            if answer.get("id") == self.next_id:
                if "error" in answer and passing and any(t in str(answer["error"]) for t in passing):
                    return None
                check("error" not in answer, "%s failed: %s" % (method, answer.get("error")))
                return answer.get("result", {})

    def note_console(self, event):
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.console_errors.append("exception: %s %s" % (details.get("text", ""),
                                                             details.get("exception", {}).get("description", "")))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.console_errors.append("console.%s: %s" % (params["type"], " ".join(
                str(a.get("value", a.get("description", ""))) for a in params.get("args", []))))

    def check_console(self):
        """Fails when a page threw an uncaught exception or wrote an error to its console."""
        self.evaluate("1")  # reads the events that came in since the last command
        check(not self.console_errors, "the pages' console:\n  " + "\n  ".join(self.console_errors))

    # What an evaluation meets when the page it runs in is replaced under it (a form posted,
    # a link followed): the question is asked again of the next page.
    NAVIGATED = ("Inspected target navigated or closed", "Execution context was destroyed",
                 "Cannot find context with specified id")

    def evaluate(self, expression, while_navigating=False):
        passing = self.NAVIGATED if while_navigating else ()
        result = self.send("Runtime.evaluate", passing=passing, expression=expression, returnByValue=True,
                           awaitPromise=True)
        if result is None:
            return None
        if while_navigating and any(t in str(result.get("exceptionDetails", "")) for t in passing):
            return None
        check("exceptionDetails" not in result, "script failed: %s\n%s" % (expression, result.get("exceptionDetails")))
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=30, detail=None):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression, while_navigating=True)
            if value:
                return value
            if time.monotonic() >= deadline and detail:
                what += " (the page shows: %r)" % self.evaluate(detail)
            check(time.monotonic() < deadline, "timed out waiting for " + what)
            time.sleep(0.2)

    def read_when(self, ready, read, what, timeout=30, detail=None):
        """`read` taken in the evaluation that finds `ready` true: a page that draws its parts
        again on its own timer cannot replace what was found between the wait and the read."""
        return self.wait_for("(%s) ? [%s] : null" % (ready, read), what, timeout, detail)[0]

    def open(self, url):
        self.send("Page.navigate", url=url)
        # A page may add its own state to the address once loaded.
        self.wait_for("document.readyState === 'complete' && location.href.startsWith(%s)" % json.dumps(url), "page " + url)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        """Ends Chromium with every process it started (its own session), and waits until they
        are gone: a renderer still writing into the profile would race the removal of it."""
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and any(alive(p) for p in session_members(self.pid)):
            time.sleep(0.05)
        for fd in (self.out, self.inp):
            try:
                os.close(fd)
            except OSError:
                pass


JS_TEXTS = "(sel) => [...document.querySelectorAll(sel)].map(e => e.textContent)"


def texts(browser, selector):
    return browser.evaluate("(%s)(%s)" % (JS_TEXTS, json.dumps(selector)))


def add_hostile_device(sandbox):
    """A fourth device in the management server's tables, and a new name for a monitored one,
    both found by "Update Server List"."""
    db = sqlite3.connect(os.path.join(sandbox, "databases", "DVKOR.sqlite"), timeout=10)
    with db:
        db.execute("UPDATE DEVICES SET Name = ? WHERE DeviceKey = (SELECT DeviceKey FROM DB_DEVICEINFOEX"
                   " WHERE SerialNumber = ?)", (MONITORED_HOSTILE[1], MONITORED_HOSTILE[0]))
        db.execute("INSERT INTO DEVICES (DeviceKey, GUID, qeguid, Name, fullDNSName, ProductName, ProductType, timestamp)"
                   " VALUES (190, 'guid-190', 'qeguid-190', ?, 'x.demo.example', 'Model <i>9</i>', 1, 0)",
                   (HOSTILE_NAME,))
        db.execute("INSERT INTO DB_DEVICEINFOEX (DeviceKey, SerialNumber, OSName, OSVersion, OSDescription)"
                   " VALUES (190, ?, 'Windows Server 2003', '5.2', 'x')", (HOSTILE_SERIAL,))
        db.execute("INSERT INTO IPADDRESS (DeviceKey, ipindex, IPAddress, IPAddressNumber) VALUES (190, 0, '10.9.9.9', 168364297)")
        db.execute("INSERT INTO CIM_SOFTWAREIDENTITY (NodeId, TARGETTYPE, VERSIONSTRING, SnapshotID)"
                   " VALUES (190, 'TxMgHost.exe', '7.10', -1)")
    db.close()


def server_page(browser, base, artefacts, sandbox, fixtures):
    url = "%s/Device.htm?device_key=%s&device_type=server" % (base, SERVER_SERIAL)
    browser.open(url)
    # The root reads as the server's name with its model beside it.
    shown = browser.read_when("document.querySelectorAll('#tree .node').length >= %d" % len(FIXTURE_NODES),
                              "(%s)('#tree .node .name, #tree .node .root-model')" % JS_TEXTS, "the tree")
    shown = [t.strip() for t in shown]
    for name in FIXTURE_NODES:
        check(name in shown, "tree node %r missing; the tree shows %r" % (name, shown))
    check(browser.evaluate("document.querySelector('#device-name').textContent") == "fixture-srv1",
          "the heading names the server")
    # Status colours: the analysed nodes are painted in their status once the analysis window
    # has filled, which takes a few sampling intervals on a loaded machine.
    browser.wait_for("document.querySelectorAll('#tree .node .dot.status-1, #tree .node .dot.status-2,"
                     " #tree .node .dot.status-3, #tree .node .dot.status-4').length >= 8", "status colours on the tree",
                     timeout=(ANALYSIS_SAMPLES + 4) * SAMPLE_SECONDS + 60)
    check(texts(browser, "#tree .node[data-key=Server] .name") == ["fixture-srv1"], "the root is named by the server")

    # A node's status details open on a click; the node and tab chosen are in the address and
    # the Back button returns to the one before.
    browser.evaluate("[...document.querySelectorAll('#tree .node')].find(n => n.textContent.trim() === 'Processors').click()")
    metrics, status_text = browser.read_when(
        "document.querySelectorAll('#panel table.status-details tbody tr').length >= 4 &&"
        " document.querySelector('#panel h2').textContent.startsWith('Processors')",
        "[(%s)('#panel table.status-details td.metric'), (document.querySelector('#panel .status-text') || {}).textContent]"
        % JS_TEXTS, "the status details")
    check(browser.evaluate("new URLSearchParams(location.search).get('key')") == "CPU", "the node is in the address")
    check("Average Processor Utilization%" in metrics, "status metrics: %r" % metrics)
    check(status_text, "a status text")
    browser.wait_for("(() => { const m = document.querySelector('#panel img.meter');"
                     " return m && m.complete && m.naturalWidth === 16; })()", "the status meter image")

    # Graphs: every shown graph is drawn on its canvas, with the line in its colour.
    browser.evaluate("document.querySelector('#tabs button[data-tab=graphs]').click()")
    check(browser.evaluate("location.search.includes('tab=graphs')"), "the tab is in the address")
    browser.evaluate("history.back()")
    browser.wait_for("new URLSearchParams(location.search).get('tab') === 'status' &&"
                     " document.querySelector('#tabs button.current').dataset.tab === 'status' &&"
                     " !!document.querySelector('#panel table.status-details')", "the status tab after Back")
    browser.evaluate("history.forward()")
    graphs = drawn_graphs(browser, ">= 4", "graphs with two samples or more")
    check(all(g["line"] > 40 for g in graphs), "line pixels per canvas: %r" % graphs)
    check(all(g["control"] and g["series"] == "1" for g in graphs),
          "every graph is drawn by a graph control of its own, one series each: %r" % graphs)
    titles = [g["title"] for g in graphs]
    check(not any("<!" in t for t in titles), "graph titles keep markup: %r" % titles)
    browser.screenshot(os.path.join(artefacts, "server_page.png"))
    graph_values(browser, sandbox, fixtures)

    # Hiding a graph asks the engine again with the mask; the graph stays, undrawn.
    browser.evaluate("document.querySelector('#panel .graph[data-graph=\"1\"] input').click()")
    browser.wait_for("document.querySelector('#panel .graph[data-graph=\"1\"]') &&"
                     " document.querySelector('#panel .graph[data-graph=\"1\"]').classList.contains('hidden') &&"
                     " !document.querySelector('#panel .graph[data-graph=\"0\"]').classList.contains('hidden')",
                     "graph 2 hidden by the engine's answer")

    # Inventory of the server node: markup and the system's fixed blanks resolved.
    browser.evaluate("document.querySelector('#tree .node[data-key=Server]').click()")
    browser.evaluate("document.querySelector('#tabs button[data-tab=inventory]').click()")
    inventory, heads = browser.read_when(
        "document.querySelectorAll('#panel .inventory .line').length >= 5",
        "[document.querySelector('#panel .inventory').textContent, (%s)('#panel .inventory .line-head')]" % JS_TEXTS,
        "the inventory")
    check("Serial Number: " + SERVER_SERIAL in inventory, "inventory: %r" % inventory)
    check("<" not in inventory and "&nbsp" not in inventory, "inventory keeps markup: %r" % inventory)
    check("Server Model" in heads, "inventory headings: %r" % heads)

    # Inventory of the storage node: the logical and the physical disks.
    browser.evaluate("document.querySelector('#tree .node[data-key=Storage]').click()")
    storage = browser.wait_for("(() => { const i = document.querySelector('#panel .inventory');"
                               " return i && i.textContent.includes('Logical Disks') && i.textContent; })()",
                               "the storage inventory")
    for text in ("Windows Logical Disks (4)", "C: Label:System", "25%", "Windows Physical Disks (8)",
                 "Disk  20480017 H: cannot be traced to the supporting hardware.",
                 "Disk  0 C: is mapped to Tessel T880 in Slot 5"):
        check(text in storage, "storage inventory lacks %r: %r" % (text, storage))

    browser.evaluate("document.querySelector('#tree .node[data-key=Server]').click()")
    browser.evaluate("document.querySelector('#tabs button[data-tab=analysis]').click()")
    bold = browser.read_when("document.querySelectorAll('#panel .analysis .line-head').length >= 3",
                             "(%s)('#panel .analysis b')" % JS_TEXTS, "the static analysis")
    check("fixture-srv1" in bold, "static analysis names the server in bold: %r" % bold)


GRAPH_OF = "[...document.querySelectorAll('#panel .graph')].find(g => g.querySelector('.title span').textContent === %s)"

# Each demo server's storage as its agent has it: the kinds of node below Storage (untraced
# disk, IDE, array and SCSI controller, fibre-channel adapter and fibre array), further nodes its
# tree must hold, and texts of the
# Storage node's inventory.
STORAGE_TREES = [
    ("FX1234SRV1", {"UD", "IC", "AC", "SC", "HBA", "FCSB"},
     ["Storage-AC-7-AR-0", "Storage-AC-7-AR-0-LD-0", "Storage-AC-7-AR-0-LD-1", "Storage-IC-1-ID-0",
      "Storage-SC-3-SB-0-HD-0", "Storage-HBA-4", "Storage-FCSB-9-LD-0"],
     ["Windows Logical Disks (4)", "Windows Physical Disks (8)",
      "Disk  6 K: is mapped to Ovenbird South Bridge IDE"]),
    ("FX1234SRV2", {"IC", "FCSB"},
     ["Storage-IC-0-ID-0", "Storage-IC-0-ID-1", "Storage-IC-0-IB-0", "Storage-IC-1-IA-0", "Storage-IC-1-ID-2",
      "Storage-FCSB-2-LD-0"],
     ["Linux Logical Disks (4)", "Linux Physical Disks (3)", "Disk  sda is mapped to Ovenbird IDE Bridge 4B",
      "Disk  sdd is mapped to Ovenbird ArrayLink 2R IDE RAID"]),
    ("FX1234SRV3", {"UD", "IC", "AC", "SC", "HBA", "FCSB"},
     ["Storage-AC-7-AR-0", "Storage-AC-7-AR-0-LD-0", "Storage-AC-7-AR-0-LD-1", "Storage-IC-1-ID-0",
      "Storage-SC-3-SB-0-HD-0", "Storage-HBA-4", "Storage-FCSB-9-LD-0"],
     ["Windows Logical Disks (4)", "Windows Physical Disks (8)",
      "Disk  0 C: is mapped to Tessel T880 in Slot 5"]),
]
STORAGE_NODES = "[...document.querySelectorAll('#tree .node')].filter(n => n.dataset.key.startsWith('Storage'))"


def storage_trees(browser, base):
    """Every server's Storage node: the kinds its agent has, painted in status colours, and its
    inventory with the logical and the physical disks."""
    for serial, kinds, keys, inventory in STORAGE_TREES:
        browser.open("%s/Device.htm?device_key=%s&device_type=server" % (base, serial))
        # The analyses have run on every server by now; only the page's own first answers are awaited.
        shown = browser.wait_for("(() => { const n = %s; return n.length > %d && n.every(x => x.querySelector('.dot'))"
                                 " && n.some(x => x.querySelector('.dot.status-1, .dot.status-2, .dot.status-3, .dot.status-4'))"
                                 " && n.map(x => x.dataset.key); })()" % (STORAGE_NODES, len(keys)),
                                 "the storage tree of %s in status colours" % serial,
                                 timeout=2 * SAMPLE_SECONDS + 30)
        children = {k.split("-")[1] for k in shown if re.fullmatch(r"Storage-[A-Z]{2,4}-\d+", k)}
        check(children == kinds, "%s: kinds below Storage %r, not %r" % (serial, sorted(children), sorted(kinds)))
        missing = [k for k in keys if k not in shown]
        check(not missing, "%s: storage nodes %r missing from %r" % (serial, missing, shown))
        # Every controller sits directly below Storage, every disk below its controller or bus.
        parents = browser.evaluate("Object.fromEntries(%s.map(n => [n.dataset.key,"
                                   " n.closest('ul').closest('li').dataset.key]))" % STORAGE_NODES)
        wrong = {k: p for k, p in parents.items() if k != "Storage" and p != k.rsplit("-", 2)[0]}
        check(not wrong, "%s: storage nodes under the wrong parent: %r" % (serial, wrong))

        browser.evaluate("document.querySelector('#tree .node[data-key=Storage]').click();"
                         " document.querySelector('#tabs button[data-tab=inventory]').click()")
        text = browser.wait_for("(() => { const i = document.querySelector('#panel .inventory');"
                                " return i && i.textContent.includes('Physical Disks') && i.textContent; })()",
                                "the storage inventory of %s" % serial)
        for line in inventory:
            check(line in text, "%s: storage inventory lacks %r: %r" % (serial, line, text))
        browser.evaluate("document.querySelector('#tabs button[data-tab=status]').click()")


# The panel's graphs once there are COUNT canvases, each drawn with two samples or more: for each,
# its pixels in the line's colour, whether a graph control of its own drew it, its series and
# its title. Read in the evaluation that finds them ready: the page replaces its panel at every
# refresh and draws the new canvases a frame later, so a canvas found ready by one evaluation
# may be gone, or not drawn yet, at the next.
DRAWN_GRAPHS = """(() => { const all = [...document.querySelectorAll('#panel .graph canvas')];
    if (!(all.length %s) || !all.every(c => Number(c.dataset.points) >= 2)) return null;
    return all.map(c => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let line = 0;
      for (let i = 0; i < d.length; i += 4)
        if (Math.abs(d[i] - 29) < 8 && Math.abs(d[i + 1] - 92) < 8 && Math.abs(d[i + 2] - 150) < 8 && d[i + 3] > 200) ++line;
      return {line, control: c.parentNode.classList.contains('tavgraph'), series: c.dataset.series,
              title: c.closest('.graph').querySelector('.title span').textContent}; }); })()"""


def drawn_graphs(browser, count, what):
    return browser.wait_for(DRAWN_GRAPHS % count, what, timeout=3 * SAMPLE_SECONDS + 10)


def storage_node(browser, base, serial, key, heading, status_text, inventory):
    """A storage node's status details, inventory and graphs, all drawn from its samples."""
    browser.open("%s/Device.htm?device_key=%s&device_type=server&key=%s&tab=status" % (base, serial, key))
    # The metrics, their current values and the status text of the one panel that was found.
    metrics, current, shown = browser.wait_for(
        "(() => { const h = document.querySelector('#panel h2');"
        " const rows = [...document.querySelectorAll('#panel table.status-details tbody tr')];"
        " return h && h.textContent === %s && rows.length === 7 && [rows.map(r => r.cells[0].textContent),"
        " rows.map(r => r.cells[1].textContent), (document.querySelector('#panel .status-text') || {}).textContent || '']; })()"
        % json.dumps(heading + " \u2014 Status"), "the status of %s" % key,
        detail="document.querySelector('#panel').textContent")
    check(metrics[:4] == ["Reads/Sec", "Writes/Sec", "Read MBytes/Sec", "Write MBytes/Sec"], "%s metrics: %r" % (key, metrics))
    current = [float(t) for t in current]
    check(current[0] > 0 and current[2] > 0, "%s reads nothing: %r" % (key, current))
    check(status_text in shown, "%s status text: %r" % (key, shown))

    browser.evaluate("document.querySelector('#tabs button[data-tab=inventory]').click()")
    text = browser.wait_for("(() => { const i = document.querySelector('#panel .inventory');"
                            " return i && i.querySelectorAll('.line').length >= %d && i.textContent; })()" % len(inventory),
                            "the inventory of %s" % key)
    for line in inventory:
        check(line in text, "%s inventory lacks %r: %r" % (key, line, text))
    check("<" not in text and "&nbsp" not in text, "%s inventory keeps markup: %r" % (key, text))

    browser.evaluate("document.querySelector('#tabs button[data-tab=graphs]').click()")
    graphs = drawn_graphs(browser, "=== 7", "the graphs of %s" % key)
    check(graphs[0]["title"] == "Reads/Sec", "%s graph titles: %r" % (key, graphs))
    # The reads move, so their line is drawn; an idle metric lies on the axis.
    check(graphs[0]["line"] > 40 and graphs[2]["line"] > 40, "%s line pixels per canvas: %r" % (key, graphs))


# The storage families each server's agent has, as tables of the product catalog that hold
# rows of that server: configuration and metrics.
CATALOG_FAMILIES = [
    ("IDE controllers", ("FX1234SRV1", "FX1234SRV2", "FX1234SRV3"), ("IDE_Controller_Cfg", "IDE_Controller_Metrics")),
    ("ATA disks", ("FX1234SRV1", "FX1234SRV2", "FX1234SRV3"), ("ATA_Disk_Cfg", "ATA_Disk_Metrics")),
    ("IDE channels", ("FX1234SRV2",), ("Ide_Channel_Cfg", "IDE_Channel_Metrics")),
    ("ATA arrays", ("FX1234SRV2",), ("ATA_Array_Cfg", "ATA_Array_Metrics")),
    ("array controllers", ("FX1234SRV1", "FX1234SRV3"), ("Tessel_Array_Cfg", "Tessel_Array_Metrics")),
    ("array buses", ("FX1234SRV1", "FX1234SRV3"), ("TS_SCSI_Bus_Cfg", "TS_SCSI_Bus_Metrics")),
    ("array drives", ("FX1234SRV1", "FX1234SRV3"), ("TS_Drive_Cfg", "TS_Drive_Metrics")),
    ("drive arrays", ("FX1234SRV1", "FX1234SRV3"), ("TS_Drive_Array_Cfg", "TS_Drive_Array_Metrics")),
    ("logical drives", ("FX1234SRV1", "FX1234SRV3"), ("TS_Logical_Drive_Cfg", "TS_Logical_Drive_Metrics")),
    ("SCSI adapters", ("FX1234SRV1", "FX1234SRV3"), ("SCSI_Adapter_Cfg", "SCSI_Adapter_Metrics")),
    ("SCSI buses", ("FX1234SRV1", "FX1234SRV3"), ("SCSI_Bus_Cfg", "SCSI_Bus_Metrics")),
    ("SCSI drives", ("FX1234SRV1", "FX1234SRV3"), ("SCSI_Drive_Cfg", "SCSI_Drive_Metrics")),
    # Only the disks no storage element claims have rows of their own; the Linux server has none.
    ("untraced OS disks", ("FX1234SRV1", "FX1234SRV3"), ("OS_Physical_Disk_Cfg", "OS_Physical_Disk_Metrics")),
    ("file systems", ("FX1234SRV1", "FX1234SRV2", "FX1234SRV3"), ("File_System_Cfg",)),
    ("fibre arrays", ("FX1234SRV1", "FX1234SRV2", "FX1234SRV3"), ("FC_Enclosure_Cfg", "FC_Enclosure_Metrics")),
    ("fibre-channel drives", ("FX1234SRV1", "FX1234SRV2", "FX1234SRV3"),
     ("FC_Logical_Drive_Cfg", "FC_Logical_Drive_Metrics")),
    ("fibre-channel adapters", ("FX1234SRV1", "FX1234SRV3"), ("FC_HBA_Cfg", "FC_HBA_Metrics")),
]


def storage_catalog(sandbox):
    """The product catalog holds configuration and metrics rows of every storage family each
    server has, and none of a family it lacks."""
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), uri=True, timeout=10)
    try:
        keys = dict(db.execute("SELECT Server_Serial, TAV_Device_Key FROM TAV_Monitored_Servers"))
        for family, serials, tables in CATALOG_FAMILIES:
            for table in tables:
                have = {serial for serial, key in keys.items()
                        if db.execute("SELECT COUNT(*) FROM %s WHERE TAV_Device_Key = ?" % table, (key,)).fetchone()[0]}
                check(have == set(serials), "%s: %s holds rows of %r, not %r" % (family, table, sorted(have), sorted(serials)))
    finally:
        db.close()


# The graph of that title on the panel once it is drawn with two samples or more: its canvas's
# data, and the read-out under the pointer at each of its value positions, oldest first. Read in
# the one evaluation that finds it drawn, so that the page's refresh cannot replace the canvas
# between the wait and the read.
GRAPH_READOUTS = """(() => { const g = %s; const c = g && g.querySelector('canvas');
    if (!c || !(Number(c.dataset.points) >= 2) || !c.onmousemove) return null;
    const [left, , w] = c.dataset.plot.split(' ').map(Number);
    const rows = Number(c.dataset.rows), slots = Math.max(rows - 1, 1);
    const r = c.getBoundingClientRect(), width = c.width / (window.devicePixelRatio || 1);
    const readouts = [];
    for (let row = 0; row < rows; ++row) {
      const x = left + (rows === 1 ? w / 2 : (w * row) / slots);
      c.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + (x * r.width) / width, clientY: r.top + r.height / 2,
                                                   bubbles: true}));
      readouts.push(g.querySelector('.readout').textContent);
    }
    return {data: Object.assign({}, c.dataset), readouts}; })()"""


def graph_readouts(browser, key, title):
    browser.evaluate("document.querySelector('#tree .node[data-key=\"%s\"]').click()" % key)
    return browser.wait_for(GRAPH_READOUTS % (GRAPH_OF % json.dumps(title)), "the graph %s of %s" % (title, key),
                            timeout=3 * SAMPLE_SECONDS + 10)


def nice_ceiling(value):
    """The graph control's axis top for a largest value: 1, 2 or 5 times a power of ten."""
    if not value > 0:
        return 1
    power = 10.0 ** math.floor(math.log10(value))
    return next((step * power for step in (1, 2, 5, 10) if step * power >= value * (1 - 1e-12)), 10 * power)


def format_value(value):
    """A value as the graph control's read-out writes it (as a number): whole from 1000 up, one
    decimal from 10 up, else three figures."""
    if abs(value) >= 1000:
        return math.floor(value + 0.5)
    if abs(value) >= 10:
        return math.floor(value * 10 + 0.5) / 10
    return float("%.3g" % value)


def logged_precision(logged):
    """Half the last place of a number as the engine writes it into the catalog: whole from 1000
    up, then one more decimal for each power of ten below, four at most."""
    places = next((n for n, floor in enumerate((1000, 100, 10, 1)) if logged >= floor), 4)
    return 0.5 * 10.0 ** -places


def graph_shows(shown, logged, top):
    """Whether a read-out of `shown` on a graph with that axis top is the logged value as the
    engine hands it to the page: multiplied by the power of ten that brings the graph's peak to
    10 to 100, rounded to a whole number, and divided by it again on the page. The peak is at
    least the logged value, and the axis at least the rounded peak, so that power is no more than
    100 over the logged value and its step no more than a tenth of the axis. The catalog holds
    the value rounded to its last place, which either rounding may have met half way."""
    near = logged_precision(logged)
    for exponent in range(-12, 13):
        step = 10.0 ** exponent  # one over the engine's scale
        if logged > 100 * step * (1 + 1e-9) or step > top / 10 * (1 + 1e-9):
            continue
        for count in range(math.floor((logged - near) / step), math.ceil((logged + near) / step) + 1):
            sent = count * step
            if abs(sent - logged) <= step / 2 + near + 1e-9 * step and abs(format_value(sent) - shown) <= 1e-9 * max(1, shown):
                return True
    return False


def logged_value(sandbox, serial, column, clock):
    """The value of that Server_Metrics column the engine logged for the server at the sample
    of that time of day (HH:MM:SS), waited for until its row is committed; None if none comes."""
    deadline = time.monotonic() + 2 * SAMPLE_SECONDS + 30
    while True:
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), uri=True,
                             timeout=10)
        try:
            row = db.execute("SELECT m.%s FROM Server_Metrics m JOIN TAV_Monitored_Servers s"
                             " ON s.TAV_Device_Key = m.TAV_Device_Key WHERE s.Server_Serial = ?"
                             " AND substr(m.Sample_Time, 12, 8) = ? ORDER BY m.Sample_Time DESC LIMIT 1" % column,
                             (serial, clock)).fetchone()
        finally:
            db.close()
        if row or time.monotonic() >= deadline:
            return row[0] if row else None
        time.sleep(0.2)


# The fixture server's agent sends its available memory in KB at this object; the engine logs it
# in MB (Available_MBytes), and the graph shows it in MB.
MEMORY_OID = "1.3.6.1.4.1.32473.19.2.4.2.0"


def graph_values(browser, sandbox, fixtures):
    """A memory graph in its unit with sample times, its read-out the value the engine logged at
    that sample, whatever the agent sends; a rate graph without the 0 of its first sample."""
    memory = graph_readouts(browser, "MEM", "Available MBytes")
    data, readouts = memory["data"], memory["readouts"]
    check(data["unit"] == "MB", "memory graph unit: %r" % data)
    check(re.fullmatch(r"\d\d:\d\d:\d\d-\d\d:\d\d:\d\d", data.get("times", "")), "memory graph times: %r" % data)
    # A position without a value reads "-"; the axis goes by the values alone.
    shown = [re.fullmatch(r"(\d\d:\d\d:\d\d)  (?:([\d,.]+) MB|-)", t or "") for t in readouts]
    check(all(shown) and shown[-1].group(2), "memory read-outs: %r" % readouts)
    values = [float(m.group(2).replace(",", "")) for m in shown if m.group(2)]
    # The axis is the graph's own in its unit: the nice number at or above its largest value.
    top = float(data["top"])
    check(top == nice_ceiling(max(values)), "memory graph axis %r for the read-outs %r" % (data, readouts))
    # The newest position reads the time of the sample the page was answered for, and the value
    # the engine logged for it: in MB, within what the agent sends.
    clock = shown[-1].group(1)
    check(data["times"].endswith("-" + clock), "memory read-out at %s, the graph ends at %r" % (clock, data["times"]))
    logged = logged_value(sandbox, SERVER_SERIAL, "Available_MBytes", clock)
    check(logged is not None, "the engine logged no sample of %s at %s" % (SERVER_SERIAL, clock))
    low, high = value_range(fixtures, "server-win", MEMORY_OID)
    near = logged_precision(logged)
    check((low - 1) / 1024 - near <= logged <= high / 1024 + near, "the engine logged %s MB at %s; the agent sends"
          " %d to %d KB" % (logged, clock, low, high))
    check(graph_shows(values[-1], logged, top), "memory read-out: %r on an axis of %s MB; the engine logged %s MB at %s"
          % (readouts[-1], data["top"], logged, clock))
    print("memory graph: read-out %r on an axis of %s MB; the engine logged %s MB at %s (the agent sends %d to %d KB)"
          % (readouts[-1], data["top"], logged, clock, low, high))

    # A port's throughput is counted between samples: its first sample has no count yet.
    rate = graph_readouts(browser, "NIC-NA-0-NP-0", "MBytes/Sec")["data"]
    check(rate["unit"] == "MB/s" and rate["first"] not in ("", "0"), "rate graph starts at 0: %r" % rate)


def skipped_tree_line(browser, base, sandbox):
    """A tree-file line holding script: left out, shown as skipped, and nothing of it runs."""
    tree = os.path.join(sandbox, "base", "htm", "fixture-srv1.txt")
    with open(tree, "a") as f:
        f.write('"Server", 1, "Evil", "evil", 0, X); window.__treePwned = 1; (0\n')
    browser.open("%s/Device.htm?device_key=%s&device_type=server" % (base, SERVER_SERIAL))
    browser.wait_for("document.querySelectorAll('#tree .node').length >= %d &&"
                     " document.querySelector('#skipped').dataset.count === '1' &&"
                     " !document.querySelector('#skipped').hidden" % len(FIXTURE_NODES), "the skipped tree line")
    shown = browser.evaluate("document.querySelector('#skipped pre').textContent")
    check("window.__treePwned" in shown, "the skipped line as it stands: %r" % shown)
    check(browser.evaluate("window.__treePwned === undefined"), "a tree-file line ran as script")
    check(browser.evaluate("!document.querySelector('#tree .node[data-key=Evil]')"), "the skipped line made a node")


def home_and_stale_engine(browser, base, demo):
    """Home: worst server first with the counts; a hanging engine greys it, its return does not."""
    browser.open(base + "/AdminHome.htm")
    # Statuses come from the analyses; the busy server is the worst once they have run. The rows
    # and the counts above them are read as one drawing shows them: statuses move with the
    # agents' values, and the page draws both again at every refresh.
    rows, counts = browser.wait_for("""(() => { const r = [...document.querySelectorAll('#servers tbody tr[data-serial]')];
        return r.length === 3 && r.every(x => x.dataset.status !== '' && x.dataset.status !== '0')
          && [r.map(x => x.dataset.serial + '=' + x.dataset.status), Object.fromEntries([...document.querySelectorAll(
                '#counts .count')].map(c => [c.dataset.status, Number(c.querySelector('b').textContent)]))]; })()""",
                                    "the analysed servers on the home page",
                                    timeout=(ANALYSIS_SAMPLES + 4) * SAMPLE_SECONDS + 60)
    statuses = [int(r.split("=")[1]) for r in rows]
    check(statuses == sorted(statuses, reverse=True), "home is not worst first: %r" % rows)
    check(all(counts[str(s)] == statuses.count(s) for s in range(5)), "status counts %r for %r" % (counts, rows))
    # The enclosure the servers share is listed with its status next to them.
    enclosure = browser.wait_for("""(() => { const r = document.querySelector('#enclosures tbody tr[data-serial]');
        return r && r.querySelector('td.status .dot') && [r.dataset.serial, r.querySelector('td.name').textContent,
                                                          r.querySelector('td.status').textContent]; })()""",
                                 "the enclosure on the home page", timeout=SAMPLE_SECONDS + 30)
    check(enclosure[0] == ENCLOSURE_SERIAL and enclosure[1] == ENCLOSURE_NAME, "home enclosure: %r" % enclosure)
    check(enclosure[2] in ("Starting", "Not analyzed", "Normal", "Minor", "Major", "Critical"), "enclosure status: %r" % enclosure)
    check(browser.evaluate("[...document.querySelectorAll('#servers tbody tr td:nth-child(4)')]"
                           ".every(c => /^127\\.0\\.0\\.1[1-3]$/.test(c.textContent))"), "addresses keep a port")

    grey = "getComputedStyle(document.querySelector('#servers .dot')).filter.includes('grayscale')"
    tav = demo.pids()["TAV"]
    os.kill(tav, signal.SIGSTOP)
    try:
        # One refresh (the sampling interval) and the time a request may take.
        browser.wait_for("document.body.classList.contains('stale') && !document.querySelector('#stale').hidden && " + grey,
                         "the home page greyed", timeout=SAMPLE_SECONDS + 10 + 15)
        stale = browser.evaluate("document.querySelector('#stale').textContent")
        check(re.search("last good answer, %s[.]" % TIME_SHOWN, stale), "the stale notice: %r" % stale)
    finally:
        os.kill(tav, signal.SIGCONT)
    browser.wait_for("!document.body.classList.contains('stale') && document.querySelector('#stale').hidden && !(" + grey + ")",
                     "the colours back", timeout=SAMPLE_SECONDS + 30)

    # The monitored list is read again at the sampling interval too: it greys the same way.
    browser.open(base + "/MonitoredServers.htm")
    browser.wait_for("document.querySelectorAll('#list tbody tr[data-serial]').length === 3", "the monitored list")
    browser.evaluate("document.querySelector('#list input.pick').click()")
    os.kill(tav, signal.SIGSTOP)
    try:
        browser.wait_for("document.body.classList.contains('stale') && !document.querySelector('#stale').hidden",
                         "the monitored list greyed", timeout=SAMPLE_SECONDS + 10 + 15)
    finally:
        os.kill(tav, signal.SIGCONT)
    browser.wait_for("!document.body.classList.contains('stale')", "the monitored list back", timeout=SAMPLE_SECONDS + 30)
    check(browser.evaluate("document.querySelectorAll('#list input.pick:checked').length") == 1,
          "a refresh kept the ticked row")


PAGES = ["AdminHome.htm", "DiscoveredServers.htm", "MonitoredServers.htm", "MonitoredStorage.htm",
         "Device.htm?device_key=%s&device_type=server" % SERVER_SERIAL]
READY = "document.querySelectorAll('#list tbody tr, #servers tbody tr, #tree .node').length > 0"


def screenshots(browser, base, artefacts):
    """Every page at a desktop and a phone size; on the phone no page is wider than the screen."""
    for width, height, mobile in ((1280, 900, False), (390, 844, True)):
        browser.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=mobile)
        try:
            for page in PAGES:
                browser.open(base + "/" + page)
                browser.wait_for(READY, "page %s" % page)
                browser.wait_for("document.fonts.status === 'loaded'", "fonts of %s" % page)
                wide = browser.evaluate("document.documentElement.scrollWidth")
                check(wide <= width, "%s is %d px wide at %d px" % (page, wide, width))
                name = page.split(".")[0].lower() + "_%dx%d.png" % (width, height)
                browser.screenshot(os.path.join(artefacts, name))
        finally:
            browser.send("Emulation.clearDeviceMetricsOverride")


def enclosure_page(browser, base):
    """The shared enclosure that the servers see: on the storage list, and its device page with
    the tree, a status detail and the inventory."""
    browser.open(base + "/MonitoredStorage.htm")
    browser.wait_for("[...document.querySelectorAll('#list td.name')].some(c => c.textContent === %s)"
                     % json.dumps(ENCLOSURE_NAME), "the enclosure on the storage list")
    browser.open("%s/Device.htm?device_key=%s&device_type=storage" % (base, ENCLOSURE_SERIAL))
    shown = [t.strip() for t in browser.read_when("document.querySelectorAll('#tree .node').length >= 4",
                                                  "(%s)('#tree .node .name')" % JS_TEXTS, "the enclosure's tree")]
    check(any("Fabric" in t or "FSE" in t or t == ENCLOSURE_NAME for t in shown), "enclosure tree: %r" % shown)
    root = browser.evaluate("document.querySelector('#tree .node').dataset.key")
    browser.evaluate("document.querySelector('#tree .node').click()")
    browser.wait_for("!!document.querySelector('#panel table.status-details') &&"
                     " document.querySelector('#panel .status-text').textContent.length > 0",
                     "the enclosure's status details", timeout=(ANALYSIS_SAMPLES + 4) * SAMPLE_SECONDS + 60)
    browser.evaluate("document.querySelector('#tabs button[data-tab=inventory]').click()")
    inventory = browser.read_when("document.querySelectorAll('#panel .inventory .line').length >= 3",
                                  "document.querySelector('#panel .inventory').textContent", "the enclosure's inventory")
    check(ENCLOSURE_SERIAL in inventory, "enclosure inventory (%s): %r" % (root, inventory))
    check("<" not in inventory, "enclosure inventory keeps markup: %r" % inventory)


def list_pages(browser, base, sandbox):
    browser.open(base + "/MonitoredServers.htm")
    modes = browser.read_when("document.querySelectorAll('#list tbody tr[data-serial]').length === 3",
                              "(%s)('#list td.mode')" % JS_TEXTS, "three monitored servers")
    check(modes == ["Monitor, Log & Alert"] * 3, "modes: %r" % modes)

    browser.open(base + "/AdminHome.htm")
    browser.wait_for("[...document.querySelectorAll('#servers td.status')].filter(c => c.querySelector('.dot')).length === 3",
                     "the home page's server status")
    links = browser.evaluate("[...document.querySelectorAll('#servers a')].map(a => a.getAttribute('href'))")
    check("Device.htm?device_key=%s&device_type=server" % SERVER_SERIAL in links, "home links: %r" % links)

    add_hostile_device(sandbox)
    browser.open(base + "/DiscoveredServers.htm")
    # The three servers and the enclosure they share.
    browser.wait_for("document.querySelectorAll('#list tbody tr[data-serial]').length === 4", "the discovered list")
    browser.evaluate("document.querySelector('#do-update').click()")
    browser.wait_for("document.querySelectorAll('#list tbody tr[data-serial]').length === 5", "the updated list")
    row = browser.evaluate("""(() => { const r = [...document.querySelectorAll('#list tbody tr')]
        .find(r => r.dataset.serial === %s); return r && [...r.cells].map(c => c.textContent); })()"""
                           % json.dumps(HOSTILE_SERIAL))
    check(row and row[0] == HOSTILE_NAME and row[2] == HOSTILE_SERIAL, "the device reads as it stands: %r" % row)
    check(row[3] == "Model 9" or row[3] == "Model <i>9</i>", "model: %r" % row[3])
    check(browser.evaluate("document.querySelectorAll('#list img, #list script, #list i, #list b').length") == 0,
          "names became page elements")
    check(browser.evaluate("window.__pwned === undefined"), "a device name ran as script")

    browser.evaluate("document.querySelector('#search').value = 'srv2'; document.querySelector('#do-search').click()")
    browser.wait_for("[...document.querySelectorAll('#list tbody tr[data-serial]')].map(r => r.dataset.serial).join() === 'FX1234SRV2'",
                     "the search for srv2")

    browser.open(base + "/MonitoredStorage.htm")
    browser.wait_for("[...document.querySelectorAll('#list td.name')].map(c => c.textContent).join() === %s"
                     % json.dumps(ENCLOSURE_NAME), "the storage list with the shared enclosure alone")

    # The monitored list's buttons: a new mode for one server, then monitoring of another stops.
    browser.open(base + "/MonitoredServers.htm")
    browser.wait_for("document.querySelectorAll('#list tbody tr[data-serial]').length >= 3", "the monitored list")
    row_of = "[...document.querySelectorAll('#list tbody tr')].find(r => r.dataset.serial === '%s')"
    browser.evaluate("%s.querySelector('input.pick').click(); document.querySelector('#mode').value = '0';"
                     " document.querySelector('#do-apply').click()" % (row_of % "FX1234SRV2"))
    browser.wait_for("document.querySelector('#message').textContent === 'The settings were applied.' &&"
                     " %s.querySelector('td.mode').textContent === 'Monitor'" % (row_of % "FX1234SRV2"),
                     "the new mode of fixture-srv2")
    # Out of range, the window is refused before anything is sent.
    browser.evaluate("%s.querySelector('input.pick').click(); document.querySelector('#samples').value = '40';"
                     " document.querySelector('#do-apply').click()" % (row_of % "FX1234SRV2"))
    check(browser.evaluate("document.querySelector('#message').textContent").startswith("Samples analyzed must be"),
          "a window of 40 samples was not refused")
    browser.evaluate("document.querySelector('#samples').value = '5'; %s.querySelector('input.pick').click()"
                     % (row_of % "FX1234SRV2"))
    # Stopping asks first; cancelled, nothing happens.
    browser.evaluate("%s.querySelector('input.pick').click(); document.querySelector('#do-stop').click()"
                     % (row_of % "FX1234SRV3"))
    browser.wait_for("document.querySelector('#confirm').open", "the question before stopping")
    browser.evaluate("document.querySelector('#confirm-no').click()")
    browser.wait_for("!document.querySelector('#confirm').open", "the question closed")
    check(browser.evaluate("%s.querySelector('td.monitored').textContent" % (row_of % "FX1234SRV3")) == "Yes",
          "a cancelled stop stopped the server")
    browser.evaluate("document.querySelector('#do-stop').click()")
    browser.wait_for("document.querySelector('#confirm').open", "the question before stopping")
    browser.evaluate("document.querySelector('#confirm-yes').click()")
    browser.wait_for("(() => { const li = document.querySelector('#message .report li[data-serial=FX1234SRV3]');"
                     " return li && /^fixture-srv3: (monitoring stopped|stopping)/.test(li.textContent); })()",
                     "the report of the stop", detail="document.querySelector('#message').textContent")
    browser.wait_for("(() => { document.querySelector('#view').dispatchEvent(new Event('change'));"
                     " const r = %s; return r && r.querySelector('td.monitored').textContent === 'No'; })()"
                     % (row_of % "FX1234SRV3"), "fixture-srv3 no longer monitored")


def add_hostile_enclosure(sandbox):
    """An enclosure on the storage list that no server sees."""
    db = sqlite3.connect(os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), timeout=10)
    with db:
        db.execute("INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number, Analysis_Samples,"
                   " Log_Statistics, Perf_Status, Model_Name) VALUES (60, ?, ?, 5, 0, 0, 'Shelf <i>2</i>')",
                   (ENCLOSURE_HOSTILE[1], ENCLOSURE_HOSTILE[0]))
    db.close()


def names_as_text(browser, base, sandbox):
    """A monitored server and an enclosure named like page markup read as they stand on every
    engine page that names them, and nothing of their names becomes an element or runs."""
    add_hostile_enclosure(sandbox)
    serial, name = MONITORED_HOSTILE
    # The server takes its new name (from "Update Server List") with its next cycle.
    browser.wait_for("(async () => { const a = await TAV.call('MenuDetails', [['device_key', %s], ['device_type', 'server']]);"
                     " return TAV.nameText(a.server_name) === %s; })()" % (json.dumps(serial), json.dumps(name)),
                     "the engine's new name of %s" % serial, timeout=2 * SAMPLE_SECONDS + 30)
    server_row = "tr[data-serial=%s] td.name" % serial
    enclosure_row = "tr[data-serial=%s] td.name" % ENCLOSURE_HOSTILE[0]
    device = "Device.htm?device_key=%s&device_type=server" % serial
    for page, selector, shown in [
            ("AdminHome.htm", "#servers " + server_row, name),
            ("AdminHome.htm", "#enclosures " + enclosure_row, ENCLOSURE_HOSTILE[1]),
            ("MonitoredServers.htm", "#list " + server_row, name),
            ("DiscoveredServers.htm", "#list " + server_row, name),
            ("MonitoredStorage.htm", "#list " + enclosure_row, ENCLOSURE_HOSTILE[1]),
            (device, "#device-name", name),
            (device, "#tree .node[data-key=Server] .name", name)]:
        browser.open(base + "/" + page)
        found = "document.querySelector(%s)" % json.dumps(selector)
        browser.wait_for("!!%s && %s.textContent === %s" % (found, found, json.dumps(shown)), "%s on %s" % (selector, page),
                         detail="%s && %s.textContent" % (found, found))
        check(browser.evaluate("%s.querySelectorAll('*:not(a)').length === 0 &&"
                               " document.querySelectorAll('main script, main img:not(.meter)').length === 0" % found),
              "%s on %s: the name became page elements" % (selector, page))
        check(browser.evaluate("window.__pwned === undefined"), "a name ran as script on %s" % page)
    check(browser.evaluate("document.title") == name + " - Workload Advisor Kit", "the device page's title")


STATUS_OF = "(n) => Number((/status-(\\d)/.exec(n.querySelector('.dot').className) || [0, 0])[1])"


def worst_node(browser, base):
    """A node's panel links the worst node below it: the enclosure its busy part, a drive array
    that is itself normal the part that colours it. At 390x844 the page opens on the worst node
    with its status on the first screen and the tree folded to the way there."""
    page = "%s/Device.htm?device_key=%s&device_type=storage" % (base, ENCLOSURE_SERIAL)
    browser.open(page + "&key=NSEncl")
    # The link and the statuses as the page shows them at one moment.
    shown = browser.wait_for("""(() => { const status = %s; const l = document.querySelector('#panel .worst-below');
        const root = document.querySelector('#tree .node[data-key=NSEncl]');
        const node = l && document.querySelector('#tree .node[data-key="' + l.dataset.key + '"]');
        return l && node && [l.dataset.key, Number(l.dataset.status), status(root), status(node),
                             node.closest('ul').closest('li').dataset.key, l.querySelector('a').textContent]; })()"""
                             % STATUS_OF, "the enclosure's worst node below", timeout=2 * SAMPLE_SECONDS + 30)
    key, status, root_status, node_status, parent, text = shown
    check(status >= 2 and status == root_status == node_status and parent == "NSEncl",
          "the enclosure (%d) links %s (%d, tree %d, below %s)" % (root_status, key, status, node_status, parent))
    browser.evaluate("document.querySelector('#panel .worst-below a').click()")
    # The linked node's panel reads the status its tree node is painted in at that moment.
    browser.wait_for("new URLSearchParams(location.search).get('key') === %s &&"
                     " document.querySelector('#tree .node.selected').dataset.key === %s &&"
                     " document.querySelector('#panel h2').textContent.startsWith(%s) &&"
                     " document.querySelector('#panel .status-line b').textContent ==="
                     " %s[(%s)(document.querySelector('#tree .node.selected'))]"
                     % (json.dumps(key), json.dumps(key), json.dumps(text), json.dumps(STATUS_NAMES), STATUS_OF),
                     "the linked node's own status", detail="document.querySelector('#panel').textContent")

    # A drive array coloured by a drive below it names that drive.
    browser.open(page + "&key=NSEncl-AR-0")
    array = browser.wait_for("""(() => { const b = document.querySelector('#panel .status-line b');
        const l = document.querySelector('#panel .worst-below');
        return b && [b.textContent, (%s)(document.querySelector('#tree .node[data-key="NSEncl-AR-0"]')),
                     l ? Number(l.dataset.status) : null]; })()""" % STATUS_OF, "the drive array's panel")
    own, tree, linked = array
    check(STATUS_NAMES.index(own) >= tree or linked == tree, "the array reads %s, is coloured %d and links %r"
          % (own, tree, linked))

    browser.send("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=1, mobile=True)
    try:
        browser.open(page)
        phone = browser.wait_for("""(() => { const status = %s; const key = new URLSearchParams(location.search).get('key');
            const line = document.querySelector('#panel .status-line'); const tree = document.querySelector('#tree');
            const nodes = [...document.querySelectorAll('#tree .node')].filter(n => n.dataset.key !== 'NSEncl');
            const chosen = nodes.find(n => n.dataset.key === key);
            return line && chosen && document.querySelector('#tree-all') && [key, status(chosen),
              Math.max(...nodes.map(status)), line.getBoundingClientRect().bottom, tree.getBoundingClientRect().top, innerHeight,
              document.querySelector('#panel .status-line b').textContent, !!chosen.offsetParent,
              nodes.filter(n => n.offsetParent).length, nodes.length]; })()""" % STATUS_OF, "the phone's first view")
        key, chosen, worst, bottom, tree_top, height, own, visible, shown_nodes, all_nodes = phone
        check(chosen == worst >= 2 and own == STATUS_NAMES[worst], "the phone opens on %s (%d, reads %s), the worst is %d"
              % (key, chosen, own, worst))
        check(bottom <= height and bottom <= tree_top, "the status ends at %d, the tree begins at %d, the screen at %d"
              % (bottom, tree_top, height))
        check(visible and shown_nodes < all_nodes, "the folded tree shows %d of %d nodes" % (shown_nodes, all_nodes))
        # The tap and the tree it opens in one evaluation: a refresh that draws the tree again
        # folds it anew.
        check(browser.evaluate("document.querySelector('#tree-all').click();"
                               " [...document.querySelectorAll('#tree .node')].every(n => n.offsetParent)"),
              "the whole tree after one tap")
    finally:
        browser.send("Emulation.clearDeviceMetricsOverride")


def one_time_format(browser, base):
    """Times read "YYYY-MM-DD HH:MM:SS" on the pages, whatever form the answers give them."""
    browser.open(base + "/MonitoredServers.htm")
    browser.wait_for("/^Last update: %s$/.test(document.querySelector('#last-update').textContent)" % TIME_SHOWN,
                     "the list's time", detail="document.querySelector('#last-update').textContent")
    browser.open("%s/Device.htm?device_key=%s&device_type=server&key=CPU&tab=status" % (base, SERVER_SERIAL))
    browser.wait_for("/^Sample time: %s$/.test((document.querySelector('#panel .sample-time') || {}).textContent)"
                     % TIME_SHOWN, "the sample time", detail="document.querySelector('#panel').textContent")
    for given, shown in [("12/31/2020 01:02:03 PM", "2020-12-31 13:02:03"), ("12/31/2020 12:02:03 AM", "2020-12-31 00:02:03"),
                         ("01/02/2021 23:59:00", "2021-01-02 23:59:00"), ("2021-01-02 03:04:05.123", "2021-01-02 03:04:05"),
                         ("2021-01-02", "2021-01-02"), ("1/2/2021", "2021-01-02"), ("no time", "no time")]:
        got = browser.evaluate("TAV.timeText(%s)" % json.dumps(given))
        check(got == shown, "%r reads %r, not %r" % (given, got, shown))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tav-pages-")
    demo = browser = None
    ok = False
    try:
        demo = Demo(args.top, args.build, os.path.join(args.artefacts, "demo.out"))
        started, address = demo.wait_line(lambda l: l.startswith("http://"), 90)
        check(address.endswith("/TAV/AdminHome.htm"), "address line: %r" % address)
        reached, _ = demo.wait_line(lambda l: l.startswith("monitoring "), 2 * SAMPLE_SECONDS + 30)
        check(_ == "monitoring 3 servers", "monitoring line: %r" % _)
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(demo.sandbox, "databases", "TAV_v3_0.sqlite"), uri=True)
        # The first samples come one interval after the configuration loads, read on the engine's
        # own clock: the time the demo takes to tell includes starting its other services, which
        # a sanitizer build and a busy machine stretch. Sample times fall on whole seconds. That the
        # first sample after a load is logged at one interval is pinned by the server's own tests
        # on a clock they set; here, on the real clock of processors shared with other work, a
        # sample can only come later, by however much the machine is behind (the wait for the
        # "monitoring" line bounds that), so only one sooner than an interval fails.
        firsts = db.execute("SELECT TAV_Device_Key, strftime('%s', MIN(Sample_Time)) - strftime('%s', MIN(Cfg_Time))"
                            " FROM Server_Metrics GROUP BY TAV_Device_Key").fetchall()
        db.close()
        check(len(firsts) == 3, "Server_Metrics holds rows of %d servers" % len(firsts))
        early = [(key, after) for key, after in firsts if after < SAMPLE_SECONDS - 1]
        check(not early, "first samples sooner than one interval after the load (server, seconds): %r" % early)
        print("demo: monitoring 3 servers %.1f s after its address; first samples %s s after the loads"
              % (reached - started, sorted(after for _, after in firsts)))

        base = address.rsplit("/", 1)[0]
        browser = Browser(os.path.join(work, "profile"), os.path.join(args.artefacts, "chromium.log"))
        server_page(browser, base, args.artefacts, demo.sandbox, os.path.join(args.top, "tests", "fixtures", "agents"))
        print("server page: tree, status details and graphs checked; screenshot in %s"
              % os.path.join(args.artefacts, "server_page.png"))
        storage_trees(browser, base)
        print("storage: every server's families below Storage in status colours, with its disks in the inventory")
        enclosure_page(browser, base)
        print("the shared enclosure: on the storage list, its tree, status details and inventory")
        worst_node(browser, base)
        print("the worst node below: linked from the enclosure and its array; first on a phone, tree folded")
        storage_node(browser, base, "FX1234SRV3", "Storage-AC-7-AR-0-LD-0", "Win Phy Disk 0 C: (Logical Drive 1)",
                     "analyzed through its drive array",
                     ["Capacity: 105 MBytes", "Defined On Tessel T880 in Slot 5", "Part of Array A (2", "Mirrored (RAID 1)"])
        storage_node(browser, base, "FX1234SRV2", "Storage-IC-0-ID-0", "Disk sda (Primary Master)",
                     "queue length of this ATA disk", ["Drive Model: QT-8040A", "Attached to Ovenbird IDE Bridge 4B"])
        print("a logical drive and an ATA disk: status details, inventory and graphs")
        # Before the list pages change the servers' modes, which stops their logging.
        storage_catalog(demo.sandbox)
        print("the product catalog holds rows of every storage family of each server")
        skipped_tree_line(browser, base, demo.sandbox)
        print("a script line in a tree file is left out and shown as skipped")
        home_and_stale_engine(browser, base, demo)
        print("home: worst first; greyed while the engine hangs, coloured again after")
        screenshots(browser, base, args.artefacts)
        print("every page at 1280x900 and 390x844 in %s" % args.artefacts)
        list_pages(browser, base, demo.sandbox)
        print("list pages: monitored, home, discovered with update and search, storage checked")
        names_as_text(browser, base, demo.sandbox)
        print("names like markup read as they stand on every engine page")
        one_time_format(browser, base)
        print("times in one format")
        browser.check_console()
        print("no page threw an exception or wrote an error to its console")
        browser.close()
        browser = None

        demo.stop(signal.SIGTERM, "demo", {"TAV", "TAVTools", "snmpsimd", "events"})
        print("demo stopped on SIGTERM with everything it started")
        ok = True
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        if demo:
            demo.keep_logs(("base/TAVLog.txt", "logs/TAV.out", "logs/snmpsim.out"), args.artefacts)
    finally:
        if browser:
            browser.close()
        if demo:
            demo.kill_everything()
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
