#!/usr/bin/env python3
"""The Tools service's pages over a running demo, in headless Chromium.

Runs scripts/demo.sh (sandbox in a temporary folder), checks that it prints the Tools
service's address on its own line after the engine's and reaches "monitoring 3 servers",
then drives the pages the Tools service serves under /tavtools: the purge page lists the
demo's servers and the enclosure they share with their first and last samples; with logged
devices added to the sandbox catalog (a device named with quotes and markup, and enough servers
for three pages) it sorts, pages and shows every name as plain text; a purge up to yesterday removes
one server's older rows and keeps today's with their configuration; the report, statement
and playback views show what the service answers; under a file-size limit set on the service and
on a full report disk (a tmpfs mounted over Reports/, where the machine lets the test mount one)
the report page names the folder, the reason and what is left under the name, and the purge page
says so of a read-only catalog; the summary report's golden file, served
from the report folder, shows its subsystem table with every row and share; a playback session
opened from the launch page shows its coloured tree, a node's status and graphs and moves between
samples, marks a value not logged and ends that value's graph with a gap there, goes to the
latest sample by a step count past the end, says so for a count it refuses and changes nothing,
keeps the count through a reload, and keeps the latest- and first-data messages of moves across
a change of configuration. Keeps screenshots of the purge page, the summary report and the
playback session (also with the value not logged, its graph, after that step, after refused
counts and across configurations, on a desktop and a phone) and of the failures' words (desktop
and phone) in the artefact folder, then stops
the demo as Ctrl-C does and checks that TAVTools ended with everything else.

  tools_pages_test.py --top SOURCE --build BUILD --artefacts FOLDER
"""
import argparse
import base64
import datetime
import json
import os
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages_test import Browser, Demo, Failure, check, texts  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from demo_sandbox import ENCLOSURE as DEMO_ENCLOSURE, SERVERS  # noqa: E402

SAMPLE_SECONDS = 5
PHONE = (390, 844)
DEMO_SERIALS = [s[2] for s in SERVERS]
PURGED_KEY = 2  # the demo's second server, FX1234SRV2
# The enclosure the demo's servers share, which logs its own samples: key, serial, name.
ENCLOSURE = DEMO_ENCLOSURE[:3]
# A device whose name looks like page markup and script; the pages must show it as it stands.
HOSTILE = (600, "FX9Q'\"X", "Quote's \"name\" <b>bold</b></td><script>window.__pwned=1</script>&amp;")
EXTRA_SERVERS = [(610 + i, "FX55LOG%02d" % i, "logged-server-%02d" % i) for i in range(18)]
PAGE_SIZE = 10
TIME = "%Y-%m-%d %H:%M:%S"


def catalog(sandbox):
    return sqlite3.connect(os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), timeout=30)


def add_logged_devices(sandbox):
    """A hostile-named server and 18 servers logged two days ago, none of them monitored: with
    the demo's three and their shared enclosure, 23 logged devices."""
    earlier = datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(days=2)
    db = catalog(sandbox)
    with db:
        for number, (key, serial, name) in enumerate([HOSTILE] + EXTRA_SERVERS):
            ip = "10.0.9.%d" % (number + 1)
            db.execute("INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation,"
                       " Analysis_Samples, Sample_Seconds, Currently_Discovered, Is_Monitored)"
                       " VALUES (?, ?, 1, 5, 60, 0, 0)", (key, serial))
            db.execute("INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Corvane_GUID, Server_Name, Product_Name,"
                       " Server_Serial, OS_Name, Server_IP, Server_IP_Number) VALUES (?, ?, ?, 'Kelvador QZ410 V4', ?,"
                       " 'Linux', ?, ?)", (900 + number, "guid-x%d" % key, name, serial, ip, 167774465 + number))
            db.execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) VALUES (?, ?, ?)",
                       (key, earlier.strftime(TIME), earlier.strftime(TIME)))
    db.close()
    return [ENCLOSURE[2], HOSTILE[2], *(s[2] for s in EXTRA_SERVERS), *(s[3] for s in SERVERS)]


def add_older_rows(sandbox, key):
    """Rows of three days ago for one server, under a configuration of their own (its server
    and node rows copied from today's). Gives that configuration time."""
    old = (datetime.datetime.now() - datetime.timedelta(days=3)).replace(hour=10, minute=0, second=0, microsecond=0)
    cfg = old.strftime(TIME)
    db = catalog(sandbox)
    with db:
        current = db.execute("SELECT MIN(Cfg_Time) FROM Server_Cfg WHERE TAV_Device_Key = ?", (key,)).fetchone()[0]
        for table in ("Server_Cfg", "Node_Cfg"):
            columns = [r[1] for r in db.execute("PRAGMA table_info(%s)" % table)]
            chosen = ", ".join("?" if c == "Cfg_Time" else c for c in columns)
            db.execute("INSERT INTO %s (%s) SELECT %s FROM %s WHERE TAV_Device_Key = ? AND Cfg_Time = ?"
                       % (table, ", ".join(columns), chosen, table), (cfg, key, current))
        for minutes in (0, 5, 10):
            db.execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) VALUES (?, ?, ?)",
                       (key, (old + datetime.timedelta(minutes=minutes)).strftime(TIME), cfg))
    db.close()
    return cfg


def rows_of(sandbox, key):
    """The server's metrics, server and node configuration rows, by their times."""
    db = catalog(sandbox)
    found = {
        "metrics": db.execute("SELECT Sample_Time, Cfg_Time FROM Server_Metrics WHERE TAV_Device_Key = ?", (key,)).fetchall(),
        "server_cfg": {r[0] for r in db.execute("SELECT Cfg_Time FROM Server_Cfg WHERE TAV_Device_Key = ?", (key,))},
        "node_cfg": dict(db.execute("SELECT Cfg_Time, COUNT(*) FROM Node_Cfg WHERE TAV_Device_Key = ? GROUP BY Cfg_Time",
                                    (key,)).fetchall()),
    }
    db.close()
    return found


def sample_span(sandbox, key):
    db = catalog(sandbox)
    span = db.execute("SELECT MIN(Sample_Time), MAX(Sample_Time) FROM Server_Metrics WHERE TAV_Device_Key = ?",
                      (key,)).fetchone()
    db.close()
    return span


def tag(base, name, params, post=False):
    """A tag's answer as the pages receive it, and the answer's headers."""
    body = urllib.parse.urlencode(params)
    request = (urllib.request.Request(base + "/" + name, data=body.encode(), method="POST",
                                      headers={"Content-Type": "application/x-www-form-urlencoded"})
               if post else urllib.request.Request(base + "/" + name + "?" + body))
    with urllib.request.urlopen(request, timeout=30) as response:
        return response.read().decode(), response.headers


ROW_OF = "[...document.querySelectorAll('#list tbody tr')].find(r => r.cells[3] && r.cells[3].textContent === %s)"
LIST_ROWS = "document.querySelectorAll('#list tbody tr[data-key]')"
NAMES = "[...document.querySelectorAll('#list tbody td.name')].map(c => c.textContent)"


NAME_HEADER = "[...document.querySelectorAll('#list th')].find(t => t.textContent.startsWith('Name'))"


def sort_by_name(browser, serial):
    """The list by name ascending, once the device of that serial shows."""
    browser.wait_for("document.querySelectorAll('#list th').length > 0", "the device list")
    browser.evaluate("%s.click()" % NAME_HEADER)
    browser.wait_for("!!%s && !!document.querySelector('#list th[aria-sort=ascending]')" % (ROW_OF % json.dumps(serial)),
                     "%s in the list by name" % serial)


def no_skipped_lines(browser, page):
    check(browser.evaluate("document.querySelector('#skipped').hidden"),
          "%s left answer lines out: %r" % (page, browser.evaluate("document.querySelector('#skipped').textContent")))


def device_list(browser, base, sandbox):
    """The demo's servers with their samples; then 23 devices, sorted, paged, named as they stand."""
    browser.open(base + "/LogPurge.htm")
    # The demo's three servers and the enclosure, once the enclosure has logged its samples.
    browser.wait_for("%s.length === 4" % LIST_ROWS, "the demo's three servers and their enclosure on the purge page",
                     timeout=12 * SAMPLE_SECONDS + 60)
    for number, serial in enumerate(DEMO_SERIALS, 1):
        first, last = browser.evaluate("(() => { const r = %s; return [r.querySelector('td.first').textContent,"
                                       " r.querySelector('td.last').textContent]; })()" % (ROW_OF % json.dumps(serial)))
        low, _high = sample_span(sandbox, number)
        check(first == low and low <= last, "%s: first and last sample %r %r, the catalog's first %r"
              % (serial, first, last, low))
    no_skipped_lines(browser, "LogPurge.htm")

    names = add_logged_devices(sandbox)
    browser.open(base + "/LogPurge.htm")
    browser.wait_for("%s.length === %d" % (LIST_ROWS, PAGE_SIZE), "a full first page")
    check(browser.evaluate("document.querySelector('#paging').textContent.includes('23 entries')"),
          "the count of 23 devices: %r" % browser.evaluate("document.querySelector('#paging').textContent"))
    # Sorting by name: ascending on the first press, reversed on the second.
    by_name = sorted(names, key=str.lower)
    browser.evaluate("%s.click()" % NAME_HEADER)
    browser.wait_for("JSON.stringify(%s) === JSON.stringify(%s)" % (NAMES, json.dumps((by_name[:PAGE_SIZE]))),
                     "the first page by name ascending", detail=NAMES)
    browser.evaluate("%s.click()" % NAME_HEADER)
    browser.wait_for("JSON.stringify(%s) === JSON.stringify(%s)" % (NAMES, json.dumps((by_name[::-1][:PAGE_SIZE]))),
                     "the first page by name descending", detail=NAMES)
    # Paging reaches the last page, which holds the remaining three.
    for page in (2, 3):
        browser.evaluate("[...document.querySelectorAll('#paging button')].find(b => b.textContent === 'Next').click()")
        browser.wait_for("document.querySelector('#paging').textContent.includes('Page %d of 3')" % page, "page %d" % page)
    browser.wait_for("JSON.stringify(%s) === JSON.stringify(%s)" % (NAMES, json.dumps((by_name[::-1][2 * PAGE_SIZE:]))),
                     "the last page's three devices", detail=NAMES)
    check(browser.evaluate("[...document.querySelectorAll('#paging button')].find(b => b.textContent === 'Next').disabled"),
          "Next is still offered on the last page")
    # Addresses ascending put the enclosure, which has none, first.
    browser.evaluate("[...document.querySelectorAll('#list th')].find(t => t.textContent.startsWith('IP Address')).click()")
    browser.wait_for("(() => { const r = document.querySelector('#list tbody tr[data-key]');"
                     " return r && r.dataset.storage === '1' && r.cells[3].textContent === %s; })()"
                     % json.dumps(ENCLOSURE[1]), "the enclosure first by address")

    # The hostile name (the lowest address after the enclosure) reads as it stands and made no
    # element.
    found = browser.evaluate("(() => { const r = %s; return r && r.querySelector('td.name').textContent; })()"
                             % (ROW_OF % json.dumps(HOSTILE[1])))
    check(found == HOSTILE[2], "the hostile device reads %r" % found)
    check(browser.evaluate("document.querySelectorAll('#list b, #list script, #list img').length") == 0,
          "a device name became page elements")
    check(browser.evaluate("window.__pwned === undefined"), "a device name ran as script")
    no_skipped_lines(browser, "LogPurge.htm")


def purge(browser, base, sandbox, artefacts):
    """Up to yesterday, for one server: its older rows go, today's stay with their configuration."""
    old_cfg = add_older_rows(sandbox, PURGED_KEY)
    before = rows_of(sandbox, PURGED_KEY)
    check(old_cfg in before["server_cfg"] and before["node_cfg"].get(old_cfg, 0) > 0, "the older rows were not added")
    other = sample_span(sandbox, EXTRA_SERVERS[0][0])

    # The service offers the day before its today. The test's today is read on either side of
    # the page's answer, which may come after a midnight; the rest goes by the day offered.
    days = [datetime.date.today()]
    browser.open(base + "/LogPurge.htm")
    serial = DEMO_SERIALS[PURGED_KEY - 1]
    sort_by_name(browser, serial)
    offered = browser.evaluate("document.querySelector('#hdate').value")
    days.append(datetime.date.today())
    yesterdays = [(d - datetime.timedelta(days=1)).isoformat() for d in days]
    check(offered in yesterdays, "the purge offers %r, not yesterday %r" % (offered, yesterdays[-1]))
    today = (datetime.date.fromisoformat(offered) + datetime.timedelta(days=1)).isoformat()
    browser.evaluate("%s.querySelector('input.pick').click(); document.querySelector('#do-purge').click()"
                     % (ROW_OF % json.dumps(serial)))
    browser.wait_for("document.querySelector('#confirm').open", "the question before the purge")
    browser.evaluate("document.querySelector('#confirm-yes').click()")
    browser.wait_for("document.querySelector('#message').dataset.result === 'completed'", "the purge's answer",
                     detail="document.querySelector('#message').textContent")
    shown = browser.evaluate("document.querySelector('#message').textContent")
    check(shown.startswith("completed"), "the purge's answer reads %r" % shown)
    browser.screenshot(os.path.join(artefacts, "purge_page.png"))

    after = rows_of(sandbox, PURGED_KEY)
    check(all(t >= today for t, _ in after["metrics"]), "older metrics rows are left: %r"
          % [t for t, _ in after["metrics"] if t < today])
    check(old_cfg not in after["server_cfg"] and old_cfg not in after["node_cfg"], "the older configuration is left")
    todays = [m for m in before["metrics"] if m[0] >= today]
    check(set(todays) <= set(after["metrics"]), "today's metrics rows were purged")
    for cfg in {c for _, c in after["metrics"]}:
        check(cfg in after["server_cfg"] and after["node_cfg"].get(cfg, 0) > 0, "the configuration %s is gone" % cfg)
    for cfg in {c for _, c in todays}:
        check(after["node_cfg"].get(cfg) == before["node_cfg"].get(cfg), "the configuration %s lost node rows" % cfg)
    check(sample_span(sandbox, EXTRA_SERVERS[0][0]) == other, "a device that was not chosen lost rows")

    # A purge by days where one device's rows cannot be deleted: "error3" names it, as text, and
    # the other device is still purged.
    db = catalog(sandbox)
    with db:
        db.execute("CREATE TRIGGER keep_hostile BEFORE DELETE ON Server_Metrics WHEN OLD.TAV_Device_Key = %d"
                   " BEGIN SELECT RAISE(ABORT, 'kept'); END" % HOSTILE[0])
    db.close()
    browser.evaluate("[...document.querySelectorAll('#list th')].find(t => t.textContent.startsWith('IP Address')).click()")
    browser.wait_for("!!%s && !!document.querySelector('#list th[aria-sort=ascending]')" % (ROW_OF % json.dumps(HOSTILE[1])),
                     "the list by address")
    for serial in (HOSTILE[1], EXTRA_SERVERS[0][1]):
        browser.evaluate("%s.querySelector('input.pick').click()" % (ROW_OF % json.dumps(serial)))
    browser.evaluate("document.querySelector('#by-days').click(); document.querySelector('#hdays').value = '1';"
                     " document.querySelector('#do-purge').click()")
    browser.wait_for("document.querySelector('#confirm').open", "the question before the purge")
    browser.evaluate("document.querySelector('#confirm-yes').click()")
    browser.wait_for("document.querySelector('#message').dataset.result === 'error3'", "the failed purge's answer",
                     detail="document.querySelector('#message').textContent")
    failed = texts(browser, "#message li.failed")
    check(failed == [HOSTILE[2]], "the devices not purged read %r" % failed)
    check(browser.evaluate("document.querySelectorAll('#message b:not(.result), #message script').length") == 0,
          "a device name in the answer became page elements")
    check(sample_span(sandbox, HOSTILE[0])[0] is not None, "the kept device lost its rows")
    check(sample_span(sandbox, EXTRA_SERVERS[0][0]) == (None, None), "the other device was not purged")


def reports(browser, base, sandbox):
    """A report and its statements show what the service answers."""
    browser.open(base + "/Reports.htm?report=csv")
    serial = DEMO_SERIALS[0]
    sort_by_name(browser, serial)
    check(browser.evaluate("document.querySelector('#title').textContent") == "CSV File", "the CSV report's title")
    # The period of the server's logged rows: from its first sample's day to today, whatever
    # the day the test runs on.
    start = datetime.date.fromisoformat(sample_span(sandbox, 1)[0][:10])
    end = datetime.date.today()
    browser.evaluate("%s.querySelector('input.pick').click();"
                     " document.querySelector('#sdate').value = %s; document.querySelector('#edate').value = %s;"
                     " document.querySelector('#file').value = 'tools-test.csv'; document.querySelector('#do-report').click()"
                     % (ROW_OF % json.dumps(serial), json.dumps(start.isoformat()), json.dumps(end.isoformat())))
    word = browser.wait_for("document.querySelector('#result').dataset.result", "the report's answer")
    check(word in ("COMPLETED", "error1", "error2", "error4"), "the report's answer %r" % word)
    shown = browser.evaluate("document.querySelector('#result').textContent")
    check(shown.startswith(word + ": "), "the report's answer reads %r" % shown)
    link = browser.evaluate("(() => { const a = document.querySelector('#result a'); return a && a.getAttribute('href'); })()")
    if word == "COMPLETED":
        check(link == "Reports/tools-test.csv", "the written file's link %r" % link)
        with urllib.request.urlopen(base + "/" + link, timeout=30) as response:
            check(response.status == 200, "the written report is not served")
    else:
        check(link is None, "a link to a report that was not written")

    # The statements behind the report, for the same selection and period.
    answer, _ = tag(base, "GetCSVQueryReportList", [("sno", 1), ("sdate", start.strftime("%m/%d/%Y")),
                                                    ("edate", end.strftime("%m/%d/%Y"))], post=True)
    expected = [line for line in answer.splitlines() if line.startswith("reportlist[")]
    browser.evaluate("document.querySelector('#do-query').click()")
    word = browser.wait_for("document.querySelector('#query-result').dataset.result", "the statements' answer")
    check("'%s'" % word in answer, "the statements' answer %r, the service's %r" % (word, answer))
    lines = browser.evaluate("document.querySelector('#statements').textContent")
    check(len(lines.splitlines()) == len(expected), "statement lines %r for %r" % (lines, expected))
    no_skipped_lines(browser, "Reports.htm")

    for kind, title in (("summary", "Summary Report"), ("sa", "Static Analysis")):
        browser.open(base + "/Reports.htm?report=" + kind)
        browser.wait_for("document.querySelectorAll('#list tbody tr').length > 0 &&"
                         " document.querySelector('#title').textContent === %s" % json.dumps(title), "the %s page" % kind)
        no_skipped_lines(browser, "Reports.htm?report=" + kind)


# What the report page says of a file that could not be written: the folder whose disk failed,
# the reason in the page's words, what is left under the name.
NOT_WRITTEN = "The report file could not be written in the %s folder (%s); %s The Tools log names the file and the step."
TOO_LARGE = "the file is larger than this service may write"
DISK_FULL = "the disk is full"
NOTHING_LEFT = "nothing was left under its name."
LEFT_EMPTY = "the report is left empty."
# The folder of a write that failed in ReportWork, as the file writer's failure names it: its
# working file there.
WORK_FOLDERS = ("ReportWork",)


def report_answer(browser, base, kind, period, file_name=None):
    """Writes the report of every listed device on Reports.htm?report=KIND; the answer's word
    and the page's text of it."""
    browser.open(base + "/Reports.htm?report=" + kind)
    browser.wait_for("document.querySelectorAll('#list tbody input.pick').length > 0", "the devices of the %s page" % kind)
    browser.evaluate("""(() => {
        for (const box of document.querySelectorAll('#list tbody input.pick')) box.click();
        document.querySelector('#sdate').value = %s;
        document.querySelector('#edate').value = %s;
        if (%s) document.querySelector('#file').value = %s;
        document.querySelector('#do-report').click(); })()"""
                     % (json.dumps(period[0]), json.dumps(period[1]), json.dumps(bool(file_name)),
                        json.dumps(file_name or "")))
    word = browser.wait_for("document.querySelector('#result').dataset.result", "the %s report's answer" % kind)
    return word, browser.evaluate("document.querySelector('#result').textContent")


def expect_said(shown, word, folders, reason, left, what):
    said = [word + ": " + NOT_WRITTEN % (f, reason, left) for f in folders]
    check(shown in said, "%s reads %r, not %r" % (what, shown, said[0]))


def answer_once(browser, url_part, body, act):
    """Runs `act`, and answers the page's next request whose address holds `url_part` with
    `body` (Chromium's Fetch domain), for a condition of the service the demo cannot make."""
    paused = []
    noted = browser.note_console

    def note(event):
        if event.get("method") == "Fetch.requestPaused":
            paused.append(event["params"])
        noted(event)

    browser.note_console = note
    browser.send("Fetch.enable", patterns=[{"urlPattern": "*" + url_part + "*", "requestStage": "Request"}])
    try:
        act()
        deadline = time.monotonic() + 30
        while not paused:
            check(time.monotonic() < deadline, "the page asked nothing of %s" % url_part)
            browser.evaluate("1")  # reads the events that came in meanwhile
            time.sleep(0.05)
        browser.send("Fetch.fulfillRequest", requestId=paused[0]["requestId"], responseCode=200,
                     responseHeaders=[{"name": "Content-Type", "value": "text/html"}],
                     body=base64.b64encode(body.encode()).decode())
    finally:
        browser.send("Fetch.disable")
        browser.note_console = noted


def report_failures(browser, base, demo, artefacts):
    """The report page's words for a file-size limit on the service, a full report disk and a
    purge the catalog refuses as read-only, each as the service answered it."""
    sandbox = demo.sandbox
    reports = os.path.join(sandbox, "base", "TAVTools", "htm", "Reports")
    analysis = os.path.join(reports, "StaticAnalysisReport.frm")
    period = (sample_span(sandbox, 1)[0][:10], datetime.date.today().isoformat())
    tools = demo.pids()["TAVTools"]
    soft, hard = resource.prlimit(tools, resource.RLIMIT_FSIZE)
    # A limit of one byte on the files the service writes: no report fits.
    resource.prlimit(tools, resource.RLIMIT_FSIZE, (1, hard))
    try:
        word, shown = report_answer(browser, base, "csv", period, "limited.csv")
        check(word == "error1", "the CSV under a size limit answered %r: %r" % (word, shown))
        expect_said(shown, word, WORK_FOLDERS, TOO_LARGE, NOTHING_LEFT, "the CSV under a size limit")
        check(not os.path.exists(os.path.join(reports, "limited.csv")), "a file under the limited CSV's name")
        check(browser.evaluate("document.querySelector('#result a')") is None, "a link to a report not written")
        word, shown = report_answer(browser, base, "sa", ("", ""))
        check(word == "error3", "the static analysis under a size limit answered %r: %r" % (word, shown))
        expect_said(shown, word, WORK_FOLDERS, TOO_LARGE, LEFT_EMPTY, "the static analysis under a size limit")
        check(os.path.getsize(analysis) == 0, "the static-analysis report is not left empty")
        browser.screenshot(os.path.join(artefacts, "report_too_large.png"))
        with phone(browser):
            fits(browser, "the failed static analysis", "#result")
            browser.screenshot(os.path.join(artefacts, "report_too_large_390x844.png"))
    finally:
        resource.prlimit(tools, resource.RLIMIT_FSIZE, (soft, hard))
    print("a file-size limit on the service: the CSV and the static analysis say so, what is left said as it is")

    # A full disk under Reports/ (a 16 KiB tmpfs, filled): the copy beside the name fails there.
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", reports],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if mounted.returncode != 0:
        print("SKIPPED: no tmpfs could be mounted on Reports/ (%s): the full disk's words are not read"
              % mounted.stdout.strip())
    else:
        try:
            with open(os.path.join(reports, "filler"), "wb", buffering=0) as filler:
                try:
                    while filler.write(b"f" * 4096):
                        pass
                except OSError:
                    pass
            word, shown = report_answer(browser, base, "csv", period, "full.csv")
            check(word == "error1", "the CSV on a full disk answered %r: %r" % (word, shown))
            expect_said(shown, word, ("Reports",), DISK_FULL, NOTHING_LEFT, "the CSV on a full disk")
            check(sorted(os.listdir(reports)) == ["filler"], "the full disk holds %r" % os.listdir(reports))
            word, shown = report_answer(browser, base, "sa", ("", ""))
            check(word == "error3", "the static analysis on a full disk answered %r: %r" % (word, shown))
            expect_said(shown, word, ("Reports",), DISK_FULL, LEFT_EMPTY, "the static analysis on a full disk")
            browser.screenshot(os.path.join(artefacts, "report_disk_full.png"))
            with phone(browser):
                fits(browser, "the failed static analysis", "#result")
                browser.screenshot(os.path.join(artefacts, "report_disk_full_390x844.png"))
        finally:
            subprocess.run(["umount", reports], check=False)
        print("a full report disk: the CSV and the static analysis name the folder and what is left")

    # A catalog the service finds read-only: the demo's service runs as root, which writes
    # through a read-only file's mode, and keeps its open handles writable through a read-only
    # mount; so the page is given the service's answer to such a purge, word for word as the
    # service's own test reads it from the service (AReadOnlyCatalogIsSaidOnceAndOnThePage).
    key, serial, name = EXTRA_SERVERS[1]
    earlier = sample_span(sandbox, key)
    listed, _ = tag(base, "GetLoggedServerList", [("page_no", 1), ("sort_column", 1), ("sort_order", 0)])
    refused = ("ret_msg = 'error3';\n ret_reason = 'read-only';\n failedlist[0] = new ErrorList('%s')\n" % name) + listed
    browser.open(base + "/LogPurge.htm")
    browser.wait_for("document.querySelectorAll('#list th').length > 0", "the device list")
    browser.evaluate("[...document.querySelectorAll('#list th')].find(t => t.textContent.startsWith('IP Address')).click()")
    browser.wait_for("!!%s && !!document.querySelector('#list th[aria-sort=ascending]')" % (ROW_OF % json.dumps(serial)),
                     "%s in the list by address" % serial)
    browser.evaluate("%s.querySelector('input.pick').click(); document.querySelector('#by-days').click();"
                     " document.querySelector('#hdays').value = '1'; document.querySelector('#do-purge').click()"
                     % (ROW_OF % json.dumps(serial)))
    browser.wait_for("document.querySelector('#confirm').open", "the question before the purge")
    answer_once(browser, "GetLoggedServerList", refused,
                lambda: browser.evaluate("document.querySelector('#confirm-yes').click()"))
    browser.wait_for("document.querySelector('#message').dataset.result === 'error3'", "the refused purge's answer",
                     detail="document.querySelector('#message').textContent")
    shown = browser.evaluate("document.querySelector('#message').textContent")
    check(shown == "error3: the database is read-only: nothing was purged.", "the refused purge reads %r" % shown)
    check(browser.evaluate("document.querySelectorAll('#message li').length") == 0, "the refused purge lists devices")
    check(sample_span(sandbox, key) == earlier, "the refused purge deleted rows")
    browser.screenshot(os.path.join(artefacts, "purge_read_only.png"))
    with phone(browser):
        fits(browser, "the refused purge", "#message")
        browser.screenshot(os.path.join(artefacts, "purge_read_only_390x844.png"))
    print("a purge the catalog refuses as read-only says so on the page")


# The subsystem table of the summary report's golden file (first period of server 501): the
# row label and the three share texts of each row.
SUMMARY_ROWS = [
    ["Subsystem", "% Normal", "% Minor", "% Major"],
    ["Processors", "66.7", "33.3", "0"], ["Memory", "100", "0", "0"], ["Network Connections", "100", "0", "0"],
    ["Dual Port GbE, Server Adapter", "100", "0", "0"], ["Port ID : 1", "100", "0", "0"],
    ['Fast Ethernet "LX" Card', "0", "0", "0"], ["Storage", "100", "0", "0"],
    ["Tessel E-100 <Embedded>", "0", "0", "0"], ["Array : B", "0", "0", "0"], ["Primary Bus", "0", "0", "0"],
    ["Tessel RX-240", "100", "0", "0"], ["Array : '", "0", "0", "100"], ["Array : A", "50.0", "50.0", "0"],
    ["Internal Drive Cage", "0", "0", "100"], ["(Empty)", "0", "0", "0"],
    ["Corvix SC-290 Ultra", "50.0", "50.0", "0"], ["Corvix SC-10 <Embedded>", "0", "0", "0"],
    ["Primary Bus", "0", "0", "0"], ["Secondary Bus", "0", "0", "100"], ["Pemberly ATA-66 & Co", "100", "0", "0"],
    ["Lumen FC-2G HBA", "100", "0", "0"], ["Lumen FC-1 Onboard", "0", "0", "0"], ["alpha-shelf", "50.0", "50.0", "0"],
    ["zeta-shelf", "0", "0", "0"], ["Host Buses", "100", "0", "0"], ["Slots 3-4", "0", "100", "0"],
    ["Primary Bus (Bus 0)", "0", "0", "0"],
]


def summary_report(browser, base, sandbox, top, artefacts):
    """The summary report's golden file, served from the report folder, shows its subsystem
    table with every row's label and shares, the agents' names as plain text."""
    folder = os.path.join(sandbox, "base", "TAVTools", "htm", "Reports")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(top, "tests", "fixtures", "reports", "summary_report_MSSQL.htm"),
                os.path.join(folder, "summary-golden.htm"))
    browser.open(base + "/Reports/summary-golden.htm")
    rows = browser.wait_for("""(() => {
        const t = document.querySelector('table');
        return t && Array.from(t.rows, r => Array.from(r.cells, c => c.textContent.replace(/\u00a0/g, ' ').trim())); })()""",
                            "the summary report's subsystem table")
    check(rows == SUMMARY_ROWS, "the subsystem table reads %r" % rows)
    check(browser.evaluate("document.querySelectorAll('table').length") == 2, "one table per period")
    browser.screenshot(os.path.join(artefacts, "summary_report.png"))


class phone:
    """The browser as a phone of 390 x 844 CSS pixels while the block runs."""

    def __init__(self, browser):
        self.browser = browser

    def __enter__(self):
        self.browser.send("Emulation.setDeviceMetricsOverride", width=PHONE[0], height=PHONE[1], deviceScaleFactor=1,
                          mobile=True)

    def __exit__(self, *_):
        self.browser.send("Emulation.clearDeviceMetricsOverride")


def fits(browser, page, selector):
    """The page is no wider than the phone, and every element of the selector lies within the
    page's content, so that nothing of it needs sideways scrolling, not even inside a box."""
    wide = browser.evaluate("document.documentElement.scrollWidth")
    check(wide <= PHONE[0], "%s is %d px wide on a %d px phone" % (page, wide, PHONE[0]))
    outside = browser.evaluate("""(() => {
        const main = document.querySelector('main'), style = getComputedStyle(main), box = main.getBoundingClientRect();
        const left = box.left + parseFloat(style.paddingLeft), right = box.right - parseFloat(style.paddingRight);
        return [...document.querySelectorAll(%s)].filter(e => e.offsetParent).map(e => {
          const r = e.getBoundingClientRect();
          return r.left < left - 0.5 || r.right > right + 0.5 ? e.textContent.slice(0, 40) + ' ' + [r.left, r.right] : null;
        }).filter(Boolean); })()""" % json.dumps(selector))
    check(not outside, "%s: off the screen: %r" % (page, outside))
    count = browser.evaluate("[...document.querySelectorAll(%s)].filter(e => e.offsetParent).length" % json.dumps(selector))
    check(count > 0, "%s shows nothing of %s" % (page, selector))


def playback(browser, base, artefacts):
    """A session of a server and of the enclosure shows the service's answer; on a phone the
    list shows each device's name and action."""
    browser.open(base + "/Playback.htm")
    sort_by_name(browser, ENCLOSURE[1])
    for serial, key, storage in ((DEMO_SERIALS[0], 1, False), (ENCLOSURE[1], ENCLOSURE[0], True)):
        browser.wait_for("!!%s" % (ROW_OF % json.dumps(serial)), "%s on the playback page" % serial)
        first = browser.evaluate("%s.querySelector('td.first').textContent" % (ROW_OF % json.dumps(serial)))
        if storage:
            answer, _ = tag(base, "PlaybackSessionDetails", [("devicekey", key), ("device_type", "storage"),
                                                             ("sampletime", first), ("rate", 1)], post=True)
        else:
            answer, _ = tag(base, "PlaybackSessionDetails", [("guid", ""), ("devicekey", key)])
        browser.evaluate("document.querySelector('#session').removeAttribute('data-key');"
                         " %s.querySelector('button.launch').click()" % (ROW_OF % json.dumps(serial)))
        browser.wait_for("document.querySelector('#session').dataset.key === '%d' &&"
                         " !!document.querySelector('#session-text').dataset.result &&"
                         " !document.querySelector('#session-text').textContent.includes('Starting')" % key,
                         "the session's answer for %s" % serial)
        shown = browser.evaluate("document.querySelector('#session-text').textContent")
        if "msg = '" in answer:
            # The service's own message, its markup resolved to the default text.
            text = answer.split("msg = '", 1)[1].split("'", 1)[0]
            for mark in ("<!=nodevicedata=ApplnLabels>", "<!/nodevicedata>", "<!=notimeframedata=ApplnLabels>",
                         "<!/notimeframedata>"):
                text = text.replace(mark, "")
            check(shown.endswith(": " + text), "the session of %s reads %r for %r" % (serial, shown, answer))
        else:
            cells = texts(browser, "#session-details td")
            check(first in cells or any(first in c for c in cells), "the session of %s shows %r for %r" % (serial, cells, answer))
    no_skipped_lines(browser, "Playback.htm")

    # On a phone every device's name and its "Play Back" action are on the screen, nothing
    # scrolls sideways.
    with phone(browser):
        browser.open(base + "/Playback.htm")
        browser.wait_for("%s.length > 0 && document.fonts.status === 'loaded'" % LIST_ROWS, "the playback list on a phone")
        fits(browser, "Playback.htm", "#list tbody tr[data-key] td.name, #list tbody tr[data-key] button.launch, #list th")
        browser.screenshot(os.path.join(artefacts, "playback_list_390x844.png"))


SAMPLE_SHOWN = "document.querySelector('#sample').dataset.sample"


def moved(browser, button):
    """Presses a button of the sample bar (or a node) and gives the sample shown after it."""
    browser.evaluate("document.body.dataset.busy = '1'; %s.click()" % button)
    browser.wait_for("document.body.dataset.busy === '0'", "the answer to %s" % button,
                     detail="document.querySelector('#message').textContent")
    return browser.evaluate(SAMPLE_SHOWN)


def server_samples(sandbox, key):
    """The server's samples in time order: time, configuration, state change, window."""
    db = catalog(sandbox)
    rows = db.execute("SELECT Sample_Time, Cfg_Time, Changed_From_Status IS NOT NULL, Analyzed_Samples FROM Server_Metrics"
                      " WHERE TAV_Device_Key = ? ORDER BY Sample_Time", (key,)).fetchall()
    db.close()
    return rows


def step_count_of_ten(browser, sandbox, first, artefacts):
    """With the step box at 10 only back and forward move by it: the first sample, the change
    before the shown sample and a node's click show the sample they name. A count past the
    samples left goes to the latest with its message, on a desktop and on a phone."""
    browser.evaluate("document.querySelector('#steps').value = '10'")
    shown = moved(browser, "document.querySelector('#latest')")
    samples = [r for r in server_samples(sandbox, 1) if r[0] < shown]
    if not any(r[2] for r in samples):
        # The demo's servers run without a state change: one of their samples gets one, as the
        # engine marks a sample at which a node's state got worse.
        db = catalog(sandbox)
        with db:
            db.execute("UPDATE Server_Metrics SET Changed_From_Status = 1 WHERE TAV_Device_Key = 1 AND Sample_Time = ?",
                       (samples[len(samples) // 2][0],))
        db.close()
    changes = [r[0] for r in server_samples(sandbox, 1) if r[2] and r[0] < shown]
    previous = moved(browser, "document.querySelector('#prev-change')")
    check(previous == changes[-1], "<B at 10 from %s shows %s, the change before is %s" % (shown, previous, changes[-1]))
    print("step count 10: <B from %s shows %s" % (shown, previous))
    kept = moved(browser, "document.querySelector('#tree .node[data-seq=\"0\"]')")
    check(kept == previous, "a node's click at 10 moved the sample from %s to %s" % (previous, kept))
    check(moved(browser, "document.querySelector('#first')") == first, "|< at 10 does not show the first sample")
    samples = [r[0] for r in server_samples(sandbox, 1)]
    ahead = moved(browser, "document.querySelector('#forward')")
    check(ahead == samples[min(10, len(samples) - 1)], "> at 10 from the first shows %s, not %s"
          % (ahead, samples[min(10, len(samples) - 1)]))
    check(moved(browser, "document.querySelector('#back')") == first, "< at 10 does not go back to the first sample")
    logged = server_samples(sandbox, 1)[-1][0]
    browser.evaluate("document.querySelector('#steps').value = '5000'")
    past = moved(browser, "document.querySelector('#forward')")
    message = browser.evaluate("document.querySelector('#message').textContent")
    check(past >= logged and "You have reached the latest data for analysis." in message and "<!" not in message,
          "> at 5000 from the first shows %s with %r, the latest logged before is %s" % (past, message, logged))
    print("step count 5000: > from the first shows the latest, %s, with its message" % past)
    browser.screenshot(os.path.join(artefacts, "playback_steps_past_the_end.png"))
    with phone(browser):
        browser.wait_for("document.body.dataset.busy === '0'", "the session on a phone")
        fits(browser, "PlaybackSession.htm", "#panel table.status-details, #bar, #bar > *, #tabs button, #message")
        browser.screenshot(os.path.join(artefacts, "playback_steps_past_the_end_390x844.png"))
    browser.evaluate("document.querySelector('#steps').value = '1'")


# A status value as the Tools service writes it: 0, or four decimals below 1, three below 10,
# two below 100, one below 1000, whole from 1000 up.
STATUS_NUMBER = re.compile(r"0|0\.\d{4}|[1-9]\.\d{3}|[1-9]\d\.\d{2}|[1-9]\d{2}\.\d|[1-9]\d{3,}")
GRAPH = "document.querySelector('#panel .graph[data-graph=\"%d\"] canvas')"
# The rows of a graph without a value, of the Interrupts/Sec graph less those of Context
# Switches/Sec, a rate of the same samples.
EXTRA_GAPS = ("(() => { const g = (c) => Number(c.dataset.rows) - Number(c.dataset.points);"
              " return g(%s) - g(%s); })()" % (GRAPH % 1, GRAPH % 0))


def never_logged_value(browser, sandbox, artefacts):
    """A value the engine did not log in a sample it logged (the CPU's Interrupts/Sec of the
    sample shown, made NULL in the engine's row): the status table shows it empty, every other
    value in the service's one number form, on a desktop and on a phone, and at the next sample
    the value's graph has a gap there."""
    browser.evaluate("document.querySelector('#tabs button[data-tab=graphs]').click()")
    browser.wait_for("Number(%s?.dataset.points) >= 2 && Number(%s?.dataset.points) >= 2" % (GRAPH % 0, GRAPH % 1),
                     "the Context Switches/Sec and Interrupts/Sec graphs")
    shown = browser.evaluate(SAMPLE_SHOWN)
    gaps = browser.evaluate(EXTRA_GAPS)
    db = catalog(sandbox)
    with db:
        db.execute("UPDATE Server_Metrics SET Interrupts_Per_Sec = NULL WHERE TAV_Device_Key = 1 AND Sample_Time = ?",
                   (shown,))
    db.close()
    row = ("[...document.querySelectorAll('#panel table.status-details tbody tr')]"
           ".find(r => r.cells[0].textContent.includes('Interrupts'))")
    browser.evaluate("document.querySelector('#tabs button[data-tab=status]').click()")
    browser.wait_for("document.body.dataset.busy === '0' && %s?.cells[1].textContent === '\u2013' &&"
                     " %s?.cells[1].title === 'Not logged at this sample'" % (row, row),
                     "the Interrupts/Sec not logged marked so", detail="%s?.textContent" % row)
    check(browser.evaluate(SAMPLE_SHOWN) == shown, "the status moved the sample from %s" % shown)
    # What the dash means stands under the table for a finger (its title needs a pointer), and
    # the caption says how many values the value's average now holds.
    note = browser.evaluate("document.querySelector('#panel p.not-logged-note')?.textContent || ''")
    check(note.startswith("\u2013 Not logged: under Current, at this sample"), "no note says what the dash means: %r" % note)
    caption = browser.evaluate("document.querySelector('#panel p.window-caption')?.textContent || ''")
    window = re.match(r"Average, minimum and maximum over the last (?:sample|(\d+) samples) of this configuration[;.]",
                      caption)
    counted = re.search(r"; fewer values were logged for (?:.+, |.+ and )?Interrupts[^()]*\((none|\d+) of (\d+)\)[,.]? ?",
                        caption)
    size = int(window.group(1) or 1) if window else 0
    check(window and counted and int(counted.group(2)) == size and
          (0 if counted.group(1) == "none" else int(counted.group(1))) < size,
          "the caption does not count the Interrupts/Sec values of the window: %r" % caption)
    values = browser.evaluate("[...document.querySelectorAll('#panel table.status-details td.number')].map(c => c.textContent)")
    odd = [v for v in values if v != "\u2013" and not STATUS_NUMBER.fullmatch(v)]
    check(not odd, "status values outside the service's number form: %r of %r" % (odd, values))
    no_skipped_lines(browser, "PlaybackSession.htm")
    browser.screenshot(os.path.join(artefacts, "playback_not_logged.png"))
    with phone(browser):
        browser.wait_for("document.body.dataset.busy === '0'", "the session on a phone")
        fits(browser, "PlaybackSession.htm",
             "#panel table.status-details, #panel p.not-logged-note, #panel p.window-caption, #bar, #bar > *, #tabs button")
        browser.screenshot(os.path.join(artefacts, "playback_not_logged_390x844.png"))
        browser.evaluate("document.querySelector('#panel p.window-caption').scrollIntoView({block: 'end'})")
        browser.screenshot(os.path.join(artefacts, "playback_not_logged_note_390x844.png"))
        browser.evaluate("window.scrollTo(0, 0)")
    # At the same sample the value's graph ends with a gap where its neighbours end with a point:
    # its axis as long as theirs, under the same times.
    browser.evaluate("document.querySelector('#tabs button[data-tab=graphs]').click()")
    browser.wait_for("document.body.dataset.busy === '0' && !!%s?.dataset.times?.endsWith(%s) && !!%s?.dataset.times"
                     % (GRAPH % 1, json.dumps("-" + shown[11:]), GRAPH % 0), "the graphs at %s" % shown,
                     detail="%s?.dataset.times" % (GRAPH % 1))
    ends = browser.evaluate("[%s, %s].map(c => [c.dataset.rows, c.dataset.times])" % (GRAPH % 0, GRAPH % 1))
    check(ends[0] == ends[1], "the graph without its last value ends elsewhere than its neighbour: %r" % ends)
    check(browser.evaluate(EXTRA_GAPS) == gaps + 1, "no gap at the end of the Interrupts/Sec graph at %s" % shown)
    browser.screenshot(os.path.join(artefacts, "playback_not_logged_graph.png"))
    with phone(browser):
        browser.wait_for("document.body.dataset.busy === '0' && Number(%s?.dataset.rows) > 1" % (GRAPH % 1),
                         "the graphs on a phone")
        browser.screenshot(os.path.join(artefacts, "playback_not_logged_graph_390x844.png"))
    print("a value not logged at %s: its graph there ends with a gap, %s rows as its neighbour's; %s" %
          (shown, ends[0][0], caption))
    browser.evaluate("document.querySelector('#tabs button[data-tab=status]').click()")
    browser.wait_for("document.body.dataset.busy === '0' && !!%s" % row, "the status again")

    # The next sample the engine logs: its graph runs through the sample without the value.
    browser.wait_for("(() => { const ok = %s > %s; if (!ok && document.body.dataset.busy === '0')"
                     " document.querySelector('#forward').click(); return ok; })()" % (SAMPLE_SHOWN, json.dumps(shown)),
                     "a sample after %s" % shown, timeout=4 * SAMPLE_SECONDS + 30)
    after = browser.evaluate(SAMPLE_SHOWN)
    browser.evaluate("document.querySelector('#tabs button[data-tab=graphs]').click()")
    browser.wait_for("!!%s?.dataset.times?.endsWith(%s)" % (GRAPH % 1, json.dumps("-" + after[11:])),
                     "the Interrupts/Sec graph up to %s" % after, detail="%s?.dataset.times" % (GRAPH % 1))
    check(browser.evaluate(EXTRA_GAPS) == gaps + 1, "no gap in the Interrupts/Sec graph at %s: %r rows without a value"
          " beyond those of Context Switches/Sec, %r before" % (shown, browser.evaluate(EXTRA_GAPS), gaps))
    print("a value not logged at %s: empty in the status table, a gap in its graph at %s" % (shown, after))


STEP_RULE = "The number of samples must be a whole number of 1 or more."


def step_count_refused(browser, artefacts):
    """Counts the box refuses (less than 1, not whole, an exponent, letters typed) are said so
    with the count's rule, and neither the sample nor the panel changes; a count the box takes
    stays in the address through a reload."""
    browser.wait_for("document.body.dataset.busy === '0'", "the session before the counts")
    panel = "document.querySelector('#panel').innerHTML"
    before = (browser.evaluate(SAMPLE_SHOWN), browser.evaluate(panel))
    for count in ("-3", "0", "2.5", "1e3", "letters"):
        if count == "letters":
            browser.evaluate("{ const s = document.querySelector('#steps'); s.value = ''; s.focus(); }")
            browser.send("Input.insertText", text="abc")
        else:
            browser.evaluate("document.querySelector('#steps').value = %s" % json.dumps(count))
        browser.evaluate("document.querySelector('#message').dataset.text = ''")
        moved(browser, "document.querySelector('#forward')")
        said = browser.evaluate("document.querySelector('#message').dataset.text")
        check(said == STEP_RULE, "> by %s says %r" % (count, said))
        check((browser.evaluate(SAMPLE_SHOWN), browser.evaluate(panel)) == before, "> by %s changed the page" % count)
        print("step count %s: %r, the sample and the panel unchanged" % (count, said))
    browser.screenshot(os.path.join(artefacts, "playback_steps_refused.png"))
    with phone(browser):
        browser.wait_for("document.body.dataset.busy === '0'", "the session on a phone")
        fits(browser, "PlaybackSession.htm", "#bar, #bar > *, #message")
        browser.screenshot(os.path.join(artefacts, "playback_steps_refused_390x844.png"))
    browser.evaluate("{ const s = document.querySelector('#steps'); s.value = '7';"
                     " s.dispatchEvent(new Event('change')); }")
    browser.wait_for("new URLSearchParams(location.search).get('steps') === '7'", "the count in the address",
                     detail="location.search")
    browser.evaluate("window.reloading = true; location.reload()")
    browser.wait_for("!window.reloading && document.readyState === 'complete' && document.body.dataset.busy === '0' &&"
                     " !!document.querySelector('#steps')", "the session after a reload")
    kept = browser.evaluate("document.querySelector('#steps').value")
    check(kept == "7", "a reload set the count to %r" % kept)
    print("step count 7 kept through a reload")
    browser.evaluate("document.querySelector('#steps').value = '1'")


def step_count_across_configurations(browser, base, sandbox, artefacts):
    """A server with an older configuration of its own: from its first sample, > by 2000 goes
    through the change of configuration to the latest sample with the latest-data message, and
    < by 2000 back to the first with the first-data message, on a desktop and on a phone."""
    key, serial = 3, DEMO_SERIALS[2]
    cfg = add_older_rows(sandbox, key)
    db = catalog(sandbox)
    with db:
        # A configuration that changed: the page asks the service again for the sample reached.
        db.execute("UPDATE Server_Cfg SET Changes_Detected_Time = Cfg_Time WHERE TAV_Device_Key = ? AND Cfg_Time = ?",
                   (key, cfg))
        # The window the engine logs with every row.
        db.execute("UPDATE Server_Metrics SET Analyzed_Samples = 1, Performance = 1 WHERE TAV_Device_Key = ?"
                   " AND Cfg_Time = ?", (key, cfg))
    db.close()
    first = server_samples(sandbox, key)[0][0]
    browser.open(base + "/PlaybackSession.htm?" + urllib.parse.urlencode(
        {"devicekey": key, "device_type": "server", "serial": serial, "stime": first, "cfgtime": cfg}))
    browser.wait_for("document.body.dataset.busy === '0' && %s === %s && document.querySelectorAll('#tree .node').length > 3"
                     % (SAMPLE_SHOWN, json.dumps(first)), "the session at the older configuration's first sample",
                     detail="document.querySelector('#message').textContent")
    logged = server_samples(sandbox, key)[-1][0]
    browser.evaluate("document.querySelector('#steps').value = '2000'")
    past = moved(browser, "document.querySelector('#forward')")
    said = browser.evaluate("document.querySelector('#message').dataset.text")
    address = browser.evaluate("new URLSearchParams(location.search).get('cfgtime')")
    check(past >= logged and address != cfg and said == "You have reached the latest data for analysis.",
          "> by 2000 from %s (configuration %s) shows %s (configuration %s) with %r; latest logged %s"
          % (first, cfg, past, address, said, logged))
    print("> by 2000 from %s across the change of configuration: %s with %r" % (first, past, said))
    browser.screenshot(os.path.join(artefacts, "playback_across_configurations.png"))
    with phone(browser):
        browser.wait_for("document.body.dataset.busy === '0'", "the session on a phone")
        fits(browser, "PlaybackSession.htm", "#bar, #bar > *, #message")
        browser.screenshot(os.path.join(artefacts, "playback_across_configurations_390x844.png"))
    back = moved(browser, "document.querySelector('#back')")
    said = browser.evaluate("document.querySelector('#message').dataset.text")
    check(back == first and said == "You have reached the first data for analysis.",
          "< by 2000 from %s shows %s with %r" % (past, back, said))
    print("< by 2000 back across it: %s with %r" % (back, said))
    browser.evaluate("document.querySelector('#steps').value = '1'")


def tabs_reloaded(browser):
    """Each tab of the session, chosen and then reloaded, opens on itself."""
    for tab, title in (("graphs", "Graphs"), ("status", "Status"), ("inventory", "Inventory"),
                       ("analysis", "Static Analysis")):
        browser.evaluate("document.querySelector('#tabs button[data-tab=%s]').click()" % tab)
        browser.wait_for("new URLSearchParams(location.search).get('tab') === %s" % json.dumps(tab),
                         "the address of the %s tab" % title, detail="location.search")
        browser.evaluate("window.reloading = true; location.reload()")
        browser.wait_for("!window.reloading && document.readyState === 'complete' && document.body.dataset.busy === '0' &&"
                         " document.querySelector('#tabs button.current')?.dataset.tab === %s &&"
                         " !!document.querySelector('#panel h2')?.textContent.endsWith(%s)"
                         % (json.dumps(tab), json.dumps(title)), "the %s tab after a reload" % title,
                         detail="document.querySelector('#tabs button.current')?.textContent + ' / ' +"
                                " document.querySelector('#panel h2')?.textContent")
    print("each of the four tabs, reloaded, opens on itself")


def seven_signs(base, sandbox):
    """The seven signs with step counts 1 and 10 from one sample of the rows the engine logged:
    the sample each answers and its window, printed as a table."""
    # Nine samples give every sign a place of its own: four on either side of the middle one,
    # a state change two samples before it and one two samples after it.
    deadline = time.monotonic() + 10 * SAMPLE_SECONDS + 30
    while len(server_samples(sandbox, 1)) < 9 and time.monotonic() < deadline:
        time.sleep(1)
    rows = server_samples(sandbox, 1)
    check(len(rows) >= 9, "the demo logged %d samples" % len(rows))
    start = len(rows) // 2
    # The demo's servers run without state changes (but the one the session test marked): the
    # samples get them as the engine marks a sample at which a node's state got worse.
    db = catalog(sandbox)
    with db:
        db.execute("UPDATE Server_Metrics SET Changed_From_Status = NULL WHERE TAV_Device_Key = 1")
        for at in (start - 2, start + 2):
            db.execute("UPDATE Server_Metrics SET Changed_From_Status = 1 WHERE TAV_Device_Key = 1 AND Sample_Time = ?",
                       (rows[at][0],))
    db.close()
    rows = server_samples(sandbox, 1)
    times = [r[0] for r in rows]
    window = {r[0]: str(r[3]) for r in rows}
    before = [r[0] for r in rows[:start] if r[2]]
    after = [r[0] for r in rows[start + 1:] if r[2]]
    expected = {
        "|<": lambda n: times[0], "<B": lambda n: before[-1] if before else times[start],
        "<": lambda n: times[max(0, start - n)], "=": lambda n: times[start],
        ">": lambda n: times[min(len(times) - 1, start + n)], ">B": lambda n: after[0] if after else times[start],
        ">|": lambda n: times[-1],
    }

    def value(answer, name):
        found = re.findall(r"(?m)^%s='?([^';]*)'?;" % re.escape(name), answer)
        return found[-1] if found else ""

    print("seven signs from %s of server 1 (%d samples logged by the engine, state changes at %s):"
          % (times[start], len(rows), ", ".join(r[0] for r in rows if r[2]) or "none"))
    print("sign | steps | sample answered     | analysis_samples | Analyzed_Samples of that row")
    for sign in ("|<", "<B", "<", "=", ">", ">B", ">|"):
        for steps in (1, 10):
            params = [("stime", times[start]), ("devicekey", 1), ("device_type", "server"), ("cfgtime", rows[start][1]),
                      ("nodeseq", 0), ("nodekey", "Server"), ("qsign", sign), ("qnum", steps)]
            answer, _ = tag(base, "StatusDetails", params, post=True)
            if value(answer, "action") == "3":
                # Another configuration: the page asks again there.
                params[0], params[3], params[6] = (("stime", value(answer, "sample_time")), ("cfgtime", value(answer, "cfg_time")),
                                                   ("qsign", "="))
                answer, _ = tag(base, "StatusDetails", params, post=True)
            sample = value(answer, "sample_time")
            shown = value(answer, "analysis_samples")
            if sample not in window:  # logged since the rows were read
                window = {r[0]: str(r[3]) for r in server_samples(sandbox, 1)}
            print("%-4s | %-5d | %s | %-16s | %s" % (sign, steps, sample, shown, window.get(sample)))
            # The demo goes on logging: the latest is the one the answer names as the latest.
            want = value(answer, "endsample_time") if sign == ">|" else expected[sign](steps)
            check(want >= times[-1] or sign != ">|", "the latest sample %s is before %s" % (want, times[-1]))
            check(sample == want, "%s with %d from %s answers %s, not %s" % (sign, steps, times[start], sample, want))
            check(shown == window.get(sample), "%s with %d: window %s, the row's %s" % (sign, steps, shown, window.get(sample)))


def playback_session(browser, base, sandbox, artefacts):
    """A session of a demo server opened from the launch page: its tree coloured by the
    sample's tree status, a node's status details, its graphs drawn by the graph control,
    back and forward moving the sample shown, the step count moving only those two, the next
    state change reached or its message; the status and the sample bar fit a phone."""
    browser.open(base + "/Playback.htm")
    serial = DEMO_SERIALS[0]
    sort_by_name(browser, serial)
    browser.evaluate("%s.querySelector('button.launch').click()" % (ROW_OF % json.dumps(serial)))
    href = browser.wait_for("(() => { const a = document.querySelector('#open-session');"
                            " return a && a.getAttribute('href'); })()", "the link to the session")
    browser.open(base + "/" + href)
    browser.wait_for("document.querySelectorAll('#tree .node').length > 3 && !!%s" % SAMPLE_SHOWN,
                     "the session's tree at its first sample")
    first = browser.evaluate(SAMPLE_SHOWN)
    # Times read as on every page of both services.
    shown = browser.evaluate("document.querySelector('#sample').textContent")
    check(re.fullmatch(r"Sample {0}(  \(logged {0} to {0}\))?".format(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"), shown),
          "the sample reads %r" % shown)
    # The latest sample, again while the demo logs more, until one is analysed (the first
    # samples are not yet) and the graphs have a history to draw.
    browser.wait_for("(() => { const ok = %s > %s && [...document.querySelectorAll('#tree .node .dot')]"
                     ".some(d => !d.classList.contains('status-0'));"
                     " if (!ok) document.querySelector('#latest').click(); return ok; })()" % (SAMPLE_SHOWN, json.dumps(first)),
                     "the session's tree coloured by its status at the latest sample", timeout=12 * SAMPLE_SECONDS + 30,
                     detail="document.querySelector('#sample').textContent + ' ' + document.querySelector('#message').textContent")
    latest = browser.evaluate(SAMPLE_SHOWN)
    browser.evaluate("document.querySelector('#tree .node[data-key=\"CPU\"]').click()")
    browser.wait_for("document.querySelectorAll('#panel table.status-details tbody tr').length >= 4 &&"
                     " document.querySelector('#tree .node.selected').dataset.key === 'CPU'", "the CPU's status details")
    metrics = texts(browser, "#panel td.metric")
    check(not any("<!" in m for m in metrics), "metric names keep their markup: %r" % metrics)
    check(browser.evaluate("!!document.querySelector('#panel .status-text')"), "no status text")

    browser.evaluate("document.querySelector('#tabs button[data-tab=graphs]').click()")
    browser.wait_for("document.querySelectorAll('#panel .graph canvas').length >= 4 &&"
                     " [...document.querySelectorAll('#panel .graph canvas')].every(c => Number(c.dataset.points) >= 2 &&"
                     " c.parentNode.classList.contains('tavgraph'))", "the CPU's graphs drawn by the graph control")
    check(browser.evaluate(SAMPLE_SHOWN) == latest, "the graphs moved the sample")
    # The time axis: the sample times of the points, the shown sample's the last.
    axes = browser.evaluate("[...document.querySelectorAll('#panel .graph canvas')].map(c => c.dataset.times)")
    check(all(a.endswith("-" + latest[11:]) for a in axes), "the graphs' times %r end at %s" % (axes, latest))

    browser.evaluate("document.querySelector('#back').click()")
    browser.wait_for("%s < %s" % (SAMPLE_SHOWN, json.dumps(latest)), "the sample before", detail=SAMPLE_SHOWN)
    browser.evaluate("document.querySelector('#forward').click()")
    browser.wait_for("%s === %s" % (SAMPLE_SHOWN, json.dumps(latest)), "the latest sample again", detail=SAMPLE_SHOWN)
    browser.wait_for("document.querySelectorAll('#panel .graph canvas').length >= 4 &&"
                     " [...document.querySelectorAll('#panel .graph canvas')].every(c => Number(c.dataset.points) >= 2)",
                     "the graphs again")
    browser.screenshot(os.path.join(artefacts, "playback_session.png"))
    browser.evaluate("document.querySelector('#tabs button[data-tab=status]').click()")
    browser.wait_for("document.querySelectorAll('#panel table.status-details tbody tr').length >= 4", "the status again")

    # On a phone the status table and the sample bar fit the screen.
    with phone(browser):
        browser.wait_for("document.fonts.status === 'loaded' && document.body.dataset.busy === '0'", "the session on a phone")
        fits(browser, "PlaybackSession.htm", "#panel table.status-details, #bar, #bar > *, #tabs button")
        browser.screenshot(os.path.join(artefacts, "playback_session_390x844.png"))

    never_logged_value(browser, sandbox, artefacts)
    tabs_reloaded(browser)
    browser.evaluate("document.querySelector('#tabs button[data-tab=status]').click()")
    browser.wait_for("document.querySelectorAll('#panel table.status-details tbody tr').length >= 4", "the status again")
    step_count_of_ten(browser, sandbox, first, artefacts)
    step_count_refused(browser, artefacts)

    browser.evaluate("document.querySelector('#first').click()")
    browser.wait_for("%s === %s" % (SAMPLE_SHOWN, json.dumps(first)), "the first sample", detail=SAMPLE_SHOWN)
    # The window of the first sample, in words that fit its size.
    window = browser.wait_for("document.body.dataset.busy === '0' && [...document.querySelectorAll('#panel p.muted')].map(p => p.textContent)"
                              ".find(t => t.startsWith('Average, minimum and maximum'))", "the window of the first sample")
    check(re.fullmatch(r"Average, minimum and maximum over the last (sample|([2-9]|\d\d+) samples) of this configuration\.",
                       window), "the window reads %r" % window)
    print("the first sample's status: %s" % window)
    browser.evaluate("document.querySelector('#message').dataset.text = ''; document.querySelector('#next-change').click()")
    browser.wait_for("%s !== %s || document.querySelector('#message').dataset.text.includes('performance state change')"
                     % (SAMPLE_SHOWN, json.dumps(first)), "the next state change or its message",
                     detail="document.querySelector('#message').textContent")

    # A time before the first sample: none stands there, the sample after it is offered.
    before = (datetime.datetime.strptime(first, TIME) - datetime.timedelta(seconds=1)).strftime(TIME)
    browser.evaluate("document.querySelector('#at').value = %s; document.querySelector('#go').click()" % json.dumps(before))
    browser.wait_for("!document.querySelector('#offer').hidden && !!document.querySelector('#offer-next')",
                     "the offer of the sample after the chosen time", detail="document.querySelector('#offer').textContent")
    offer = browser.evaluate("document.querySelector('#offer').textContent")
    check("No data available for the selected sample" in offer and "<!" not in offer, "the offer reads %r" % offer)
    browser.evaluate("document.querySelector('#offer-next').click()")
    browser.wait_for("document.body.dataset.busy === '0' && document.querySelector('#offer').hidden && %s === %s"
                     % (SAMPLE_SHOWN, json.dumps(first)), "the sample offered", detail=SAMPLE_SHOWN)

    # From the fibre-channel enclosure node to the enclosure's session at the linked sample, and back.
    browser.evaluate("document.querySelector('#latest').click()")
    browser.wait_for("%s > %s" % (SAMPLE_SHOWN, json.dumps(first)), "the latest sample once more")
    browser.evaluate("document.querySelector('#tree .node[data-key=\"Storage-FCSB-9\"]').click()")
    browser.wait_for("!!document.querySelector('#to-enclosure')", "the enclosure node's jump")
    browser.evaluate("document.querySelector('#to-enclosure').click()")
    browser.wait_for("location.search.includes('device_type=storage') && document.readyState === 'complete' &&"
                     " document.querySelectorAll('#tree .node').length > 1 && !!%s" % SAMPLE_SHOWN,
                     "the enclosure's session", detail="document.querySelector('#message').textContent")
    check(browser.evaluate("document.querySelector('#device-name').textContent") == ENCLOSURE[2],
          "the enclosure's session is named %r" % browser.evaluate("document.querySelector('#device-name').textContent"))
    no_skipped_lines(browser, "PlaybackSession.htm")
    browser.wait_for("!!document.querySelector('#to-server')", "the way back to the server")
    browser.evaluate("document.querySelector('#to-server').click()")
    browser.wait_for("location.search.includes('device_type=server') && document.readyState === 'complete' &&"
                     " document.querySelectorAll('#tree .node[data-key=\"CPU\"]').length === 1 && !!%s" % SAMPLE_SHOWN,
                     "the server's session again", detail="document.querySelector('#message').textContent")
    no_skipped_lines(browser, "PlaybackSession.htm")
    step_count_across_configurations(browser, base, sandbox, artefacts)


def headers(base, engine_base):
    """The Tools pages carry the engine pages' security headers."""
    _, tools_headers = tag(base, "GetLoggedServerList", [])
    with urllib.request.urlopen(base + "/LogPurge.htm", timeout=30) as response:
        page_headers = response.headers
    with urllib.request.urlopen(engine_base + "/AdminHome.htm", timeout=30) as response:
        engine_headers = response.headers
    for name in ("Content-Security-Policy", "X-Frame-Options", "X-Content-Type-Options"):
        check(engine_headers.get(name) and page_headers.get(name) == engine_headers.get(name) ==
              tools_headers.get(name), "%s differs from the engine's" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tav-tools-pages-")
    demo = browser = None
    ok = False
    try:
        demo = Demo(args.top, args.build, os.path.join(args.artefacts, "demo.out"))
        _, engine = demo.wait_line(lambda l: l.startswith("http://"), 90)
        check(engine.endswith("/TAV/AdminHome.htm"), "the engine's address line: %r" % engine)
        _, tools = demo.wait_line(lambda l: True, 60)
        check(tools.startswith("http://127.0.0.1:") and tools.endswith("/tavtools/LogPurge.htm"),
              "the line after the engine's address: %r" % tools)
        _, line = demo.wait_line(lambda l: l.startswith("monitoring "), 2 * SAMPLE_SECONDS + 60)
        check(line == "monitoring 3 servers", "monitoring line: %r" % line)
        base = tools.rsplit("/", 1)[0]
        headers(base, engine.rsplit("/", 1)[0])

        browser = Browser(os.path.join(work, "profile"), os.path.join(args.artefacts, "chromium.log"))
        device_list(browser, base, demo.sandbox)
        print("purge page: the demo's servers with their samples; 23 devices sorted, paged, named as they stand")
        purge(browser, base, demo.sandbox, args.artefacts)
        print("purge up to yesterday: older rows gone, today's kept; screenshot in %s"
              % os.path.join(args.artefacts, "purge_page.png"))
        reports(browser, base, demo.sandbox)
        print("report and statements show the service's answers")
        report_failures(browser, base, demo, args.artefacts)
        summary_report(browser, base, demo.sandbox, args.top, args.artefacts)
        print("summary report: the subsystem table's rows and shares; screenshot in %s"
              % os.path.join(args.artefacts, "summary_report.png"))
        playback(browser, base, args.artefacts)
        print("playback launch shows the session's answers; on a phone every name and its action fit; screenshot in %s"
              % os.path.join(args.artefacts, "playback_list_390x844.png"))
        playback_session(browser, base, demo.sandbox, args.artefacts)
        seven_signs(base, demo.sandbox)
        print("playback session: coloured tree, status, graphs, back and forward, state change; screenshot in %s"
              % os.path.join(args.artefacts, "playback_session.png"))
        browser.check_console()
        print("no page threw an exception or wrote an error to its console")
        browser.close()
        browser = None

        # Ctrl-C: SIGINT to the demo's whole process group.
        demo.stop(signal.SIGINT, "group", {"TAV", "TAVTools", "snmpsimd", "events"})
        print("Ctrl-C stopped the demo with TAVTools and everything else")
        ok = True
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        if demo:
            demo.keep_logs(("base/TAVTools/TAVToolsLog.txt", "logs/TAVTools.out", "base/TAVLog.txt", "logs/TAV.out"),
                           args.artefacts)
    finally:
        if browser:
            browser.close()
        if demo:
            demo.kill_everything()
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
