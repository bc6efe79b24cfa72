#!/usr/bin/env python3
"""The web front in headless Chromium, against a page of another origin (another port of
this host): a tag included as a script gives that page no data, a form it posts is refused,
and a page of ours framed by it does not render. A page of ours opened directly does render
(its image calls the counting tag), which shows the detector works."""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "htm"))
from pages_test import Browser, check  # noqa: E402


def serve_folder(folder):
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=folder, **k)  # noqa: E731
    http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "ours")
        theirs = os.path.join(work, "theirs")
        os.makedirs(ours)
        os.makedirs(theirs)
        with open(os.path.join(ours, "index.htm"), "w") as f:
            # The image holds the load event until the counting tag has answered.
            f.write("<html><body>ours<img src=\"Mark\"></body></html>")
        probe = subprocess.Popen([args.probe, ours], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        browser = None
        attacker = None
        try:
            port = int(probe.stdout.readline())
            base = "http://127.0.0.1:%d/TAV/" % port

            def marks():
                return int(urllib.request.urlopen(base + "Marks", timeout=10).read())

            attacker = serve_folder(theirs)
            other = "http://127.0.0.1:%d/" % attacker.server_address[1]
            with open(os.path.join(theirs, "include.htm"), "w") as f:
                f.write("<html><body><script src=\"%sRows\"></script>"
                        "<script>document.title = typeof leaked;</script></body></html>" % base)
            with open(os.path.join(theirs, "post.htm"), "w") as f:
                f.write("<html><body><form id=f method=post action=\"%sMark\"><input name=x value=1></form>"
                        "<script>document.getElementById('f').submit();</script></body></html>" % base)
            with open(os.path.join(theirs, "frame.htm"), "w") as f:
                f.write("<html><body><iframe src=\"%sindex.htm\" onload=\"document.title='loaded'\"></iframe>"
                        "</body></html>" % base)

            browser = Browser(os.path.join(work, "profile"), os.path.join(args.artefacts, "chromium_web_front.log"))
            browser.open(base + "index.htm")
            check(marks() == 1, "our own page did not render: %d marks" % marks())

            browser.open(other + "include.htm")
            check(browser.evaluate("document.title") == "undefined", "another site read a tag answer")

            browser.send("Page.navigate", url=other + "post.htm")
            # The refusal shows as the browser's own error page once the answer has come.
            browser.wait_for("location.href.indexOf('post.htm') < 0 && document.readyState === 'complete'",
                             "the posted form's answer")
            check(marks() == 1, "a form from another port reached a tag")

            browser.open(other + "frame.htm")
            browser.wait_for("document.title === 'loaded'", "the frame's load")
            check(marks() == 1, "our page rendered inside another site's frame")
        finally:
            if browser:
                browser.close()
            if attacker:
                attacker.shutdown()
            probe.stdin.close()
            probe.wait(timeout=30)
    print("web front browser checks passed")


if __name__ == "__main__":
    main()
