#!/usr/bin/env python3
"""The report files of a history the engine wrote, as a person opens them in headless Chromium.

Runs scripts/demo.sh (sandbox in a temporary folder, 5-second samples) with its third server
listed on the management server under the name <b>x</b><script>, waits until the engine has
logged a few samples of the three servers and the enclosure they share with their static
analyses, makes the report folder a link to a folder on /dev/shm (where that is another file
system), then on the Tools service's report pages writes the latest static analysis and the
one of the days of the history (its first row's day to today, one day unless the test runs past
a midnight) of all four devices and the summary of those days of the three servers, and opens each
through the link the page shows: the file as written, byte for byte, and a page (not a
download) whose visible text holds the report's
headings, "Server Name:" and the subsystem headings, the dates in display form, no message
markup and nothing escaped twice, and the device's name as the characters it is, with no
element or script made of it. Keeps screenshots of the three reports in the artefact folder,
then stops the demo with SIGTERM.

  report_pages_test.py --top SOURCE --build BUILD --artefacts FOLDER
"""
import argparse
import datetime
import json
import os
import re
import shutil
import signal
import sqlite3
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages_test import SAMPLE_SECONDS, Browser, Demo, Failure, check  # noqa: E402

HOSTILE_SERIAL = "FX1234SRV3"
HOSTILE_NAME = "<b>x</b><script>"
SERVER_KEYS = (1, 2, 3)
ENCLOSURE_KEY = 50
SAMPLES = 3  # logged samples of each server before the reports are made
SERVER_HEADINGS = ["Processors", "Memory", "Network Connections", "Storage", "Host Buses"]
ENCLOSURE_HEADINGS = ["Drive Arrays", "SCSI Buses"]
# What must never be seen: message markup, and texts escaped for a page or a script twice.
NEVER_SHOWN = ["<!=", "<!/", "RUXMSG", "ApplnLabels", "&lt;", "&gt;", "&amp;", "\\x3C"]
DISPLAY_DATE = r"\d\d/\d\d/\d{4} \d{1,2}:\d\d:\d\d [AP]M"


def history_ready(sandbox):
    """True once every server has SAMPLES samples and its configuration row, and the enclosure
    its own configuration row, all with their latest static analysis."""
    try:
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), uri=True,
                             timeout=5)
        try:
            samples = dict(db.execute("SELECT TAV_Device_Key, COUNT(*) FROM Server_Metrics GROUP BY TAV_Device_Key"))
            configured = {r[0] for r in db.execute("SELECT TAV_Device_Key FROM Server_Cfg")}
            configured |= {r[0] for r in db.execute("SELECT TAV_Device_Key FROM NS_Enclosure_Cfg")}
            analysed = {r[0] for r in db.execute("SELECT TAV_Device_Key FROM Latest_Static_Analysis")}
        finally:
            db.close()
    except sqlite3.Error:
        return False
    wanted = set(SERVER_KEYS) | {ENCLOSURE_KEY}
    return all(samples.get(k, 0) >= SAMPLES for k in SERVER_KEYS) and wanted <= configured and wanted <= analysed


def stored_name(sandbox):
    db = sqlite3.connect(os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), timeout=10)
    try:
        row = db.execute("SELECT Server_Name FROM Server_Cfg WHERE TAV_Device_Key = 3").fetchone()
    finally:
        db.close()
    return row[0] if row else None


def history_days(sandbox):
    """The first day of the history's rows and today, as the report pages take a period."""
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(sandbox, "databases", "TAV_v3_0.sqlite"), uri=True, timeout=10)
    try:
        first = min(t for (t,) in db.execute("SELECT MIN(Sample_Time) FROM Server_Metrics UNION ALL"
                                              " SELECT MIN(Cfg_Time) FROM Server_Cfg UNION ALL"
                                              " SELECT MIN(Cfg_Time) FROM NS_Enclosure_Cfg") if t)
    finally:
        db.close()
    return first[:10], datetime.date.today().isoformat()


def write_through_page(browser, base, reports, kind, period, file_name=None):
    """Writes the report of every listed device on Reports.htm?report=KIND (over the period, its
    first and last day, or the latest analysis for an empty one) and follows the link the page
    shows; the file is served byte for byte as it stands in the folder `reports`. The report's
    visible text."""
    browser.open(base + "/Reports.htm?report=" + kind)
    browser.wait_for("document.querySelectorAll('#list tbody input.pick').length >= %d" % len(SERVER_KEYS),
                     "the devices of the %s page" % kind)
    browser.evaluate("""(() => {
        for (const box of document.querySelectorAll('#list tbody input.pick')) box.click();
        document.querySelector('#sdate').value = %s;
        document.querySelector('#edate').value = %s;
        const file = document.querySelector('#file');
        if (file && %s) file.value = %s;
        document.querySelector('#do-report').click(); })()"""
                     % (json.dumps(period[0]), json.dumps(period[1]), json.dumps(bool(file_name)), json.dumps(file_name or "")))
    word = browser.wait_for("document.querySelector('#result').dataset.result", "the %s report's answer" % kind)
    check(word == "COMPLETED", "the %s report answered %r" % (kind, word))
    href = browser.evaluate("document.querySelector('#result a').getAttribute('href')")
    browser.evaluate("document.querySelector('#result a').click()")
    # A file offered for download leaves the page where it is; a page replaces it.
    shown = browser.wait_for("location.pathname.endsWith(%s) && document.readyState === 'complete' &&"
                             " document.contentType" % json.dumps("/" + href),
                             "the page behind the link %s" % href, timeout=20)
    check(shown == "text/html", "the link %s shows %r" % (href, shown))
    with urllib.request.urlopen(base + "/" + href, timeout=30) as response:
        served = response.headers.get("Content-Type")
        body = response.read()
    check(served == "text/html", "%s is served as %r" % (href, served))
    with open(os.path.join(reports, urllib.parse.unquote(href[len("Reports/"):])), "rb") as written:
        check(body == written.read(), "%s is not served as it was written" % href)
    return browser.evaluate("document.body.innerText")


def check_readable(browser, text, what):
    for piece in NEVER_SHOWN:
        check(piece not in text, "%s shows %r: %r" % (what, piece, text[max(0, text.find(piece) - 200):][:400]))
    check(HOSTILE_NAME in text, "%s does not show the name %s as it stands" % (what, HOSTILE_NAME))
    made = browser.evaluate("""(() => document.querySelectorAll('script, img, iframe').length +
        [...document.querySelectorAll('b')].filter(b => b.textContent === 'x').length)()""")
    check(made == 0, "%s made %d elements of a device's name" % (what, made))


def check_static_analysis(browser, text, what):
    check_readable(browser, text, what)
    lines = [re.sub(r"\s+", " ", line).strip() for line in text.splitlines()]
    names = [line for line in lines if line.startswith("Server Name:")]
    check(names == ["Server Name: fixture-srv1", "Server Name: fixture-srv2", "Server Name: " + HOSTILE_NAME],
          "%s names the servers %r" % (what, names))
    check(lines.count("Static Analysis Report") == len(SERVER_KEYS) + 1, "%s: one block per device" % what)
    for heading in SERVER_HEADINGS:
        check(lines.count(heading) == len(SERVER_KEYS), "%s: %r heads %d sections" % (what, heading, lines.count(heading)))
    for heading in ENCLOSURE_HEADINGS:
        check(heading in lines, "%s: the enclosure has no %r" % (what, heading))
    times = re.findall(r"Static Analysis Report Generation Date/Time: (.*)", text)
    check(len(times) == len(SERVER_KEYS) + 1 and all(re.fullmatch(DISPLAY_DATE, t.strip()) for t in times),
          "%s: the analysis times read %r" % (what, times))


def check_summary(browser, text):
    check_readable(browser, text, "the summary")
    flat = re.sub(r"\s+", " ", text)
    for name in ("fixture-srv1", "fixture-srv2", HOSTILE_NAME):
        check("Workload Advisor Kit Summary Report for " + name + " Hardware Configuration" in flat,
              "the summary has no period of %s" % name)
    periods = re.findall(r"Hardware Configuration as on : (\S+ \S+ \S+) Reporting from (\S+ \S+ \S+) to (\S+ \S+ \S+)",
                         flat)
    check(len(periods) == len(SERVER_KEYS) and all(re.fullmatch(DISPLAY_DATE, d) for p in periods for d in p),
          "the summary's headings read %r" % periods)
    rows = browser.evaluate("[...document.querySelectorAll('table tr')].map(r => r.cells[0].textContent.trim())")
    for heading in SERVER_HEADINGS:
        check(rows.count(heading) == len(SERVER_KEYS), "the summary's tables: %r in %r" % (heading, rows))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tav-report-pages-")
    os.environ["TAV_DEMO_NAME_" + HOSTILE_SERIAL] = HOSTILE_NAME
    demo = browser = elsewhere = None
    ok = False
    try:
        demo = Demo(args.top, args.build, os.path.join(args.artefacts, "demo.out"))
        demo.wait_line(lambda l: l.startswith("http://") and "/TAV/" in l, 90)
        _, tools = demo.wait_line(lambda l: l.endswith("/tavtools/LogPurge.htm"), 60)
        base = tools.rsplit("/", 1)[0]
        deadline = time.monotonic() + (SAMPLES + 4) * SAMPLE_SECONDS + 90
        while not history_ready(demo.sandbox):
            check(time.monotonic() < deadline, "the engine logged no %d samples of every device" % SAMPLES)
            time.sleep(0.5)
        check(stored_name(demo.sandbox) == HOSTILE_NAME, "the engine stored the third server as %r"
              % stored_name(demo.sandbox))
        print("the engine logged %d samples of the three servers and the enclosure's rows" % SAMPLES)

        # The report folder a link to a folder on another file system, as an administrator
        # gives the reports a bigger disk: they are written there and served through the link.
        reports = os.path.join(demo.sandbox, "base", "TAVTools", "htm", "Reports")
        if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(demo.sandbox).st_dev:
            elsewhere = tempfile.mkdtemp(prefix="tav-report-pages-", dir="/dev/shm")
            shutil.rmtree(reports, ignore_errors=True)
            os.symlink(elsewhere, reports)
            print("the report folder is a link to %s" % elsewhere)
        else:
            print("SKIPPED: no /dev/shm on another file system: the reports are written in the sandbox itself")
        browser = Browser(os.path.join(work, "profile"), os.path.join(args.artefacts, "chromium.log"))
        latest = write_through_page(browser, base, reports, "sa", ("", ""))
        check_static_analysis(browser, latest, "the latest static analysis")
        browser.screenshot(os.path.join(args.artefacts, "static_analysis_latest.png"))
        # The days of the history: its rows may begin on the day before a midnight the test passed.
        ranged = write_through_page(browser, base, reports, "sa", history_days(demo.sandbox))
        check_static_analysis(browser, ranged, "the static analysis of the history's days")
        browser.evaluate("[...document.querySelectorAll('b')].find(b => b.textContent === %s).scrollIntoView()"
                         % json.dumps(HOSTILE_NAME))
        browser.screenshot(os.path.join(args.artefacts, "static_analysis_range.png"))
        print("static analysis, latest and of the history's days: pages behind their link, markup resolved,"
              " names as they stand")
        summary = write_through_page(browser, base, reports, "summary", history_days(demo.sandbox),
                                     "engine-history.htm")
        check_summary(browser, summary)
        browser.screenshot(os.path.join(args.artefacts, "summary_report.png"))
        print("summary of the history's days: headings with display dates, subsystem tables, names as they stand; screenshots in %s"
              % args.artefacts)
        browser.check_console()
        browser.close()
        browser = None
        demo.stop(signal.SIGTERM, "demo", {"TAV", "TAVTools", "snmpsimd", "events"})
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
        if elsewhere:
            shutil.rmtree(elsewhere, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
