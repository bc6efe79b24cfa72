#!/usr/bin/env python3
"""The graph control (htm/tavgraph.js) drawing in headless Chromium.

A fixture page (tests/fixtures/htm/graph_control.htm) fills three series, the second hidden
and the third with a gap, and draws. Checks the control's white area and the chart's place,
that the pixels of exactly two series are on the chart, that the third series' line is broken
at its gap, and keeps a screenshot of the page in the artefact folder.

  graph_control_test.py --top SOURCE --artefacts FOLDER
"""
import argparse
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages_test import Browser, Failure, check  # noqa: E402

# Series colours of the chart: series 1, 2 (hidden) and 3.
COLOURS = {1: (29, 92, 150), 2: (192, 86, 33), 3: (47, 133, 90)}

# Pixels of one colour in the columns of the chart's canvas between two x positions (CSS
# pixels), counting only opaque ones close to it: the lines and markers, not the fills.
COUNT = """((x0, x1, rgb) => {
  const c = document.querySelector('.tavgraph canvas');
  const k = c.width / c.getBoundingClientRect().width;
  const from = Math.max(0, Math.floor(x0 * k)), to = Math.min(c.width, Math.ceil(x1 * k));
  if (to <= from) return 0;
  const d = c.getContext('2d').getImageData(from, 0, to - from, c.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4)
    if (Math.abs(d[i] - rgb[0]) < 10 && Math.abs(d[i + 1] - rgb[1]) < 10 && Math.abs(d[i + 2] - rgb[2]) < 10 && d[i + 3] > 200) ++n;
  return n; })"""


def count(browser, x0, x1, series):
    return browser.evaluate("%s(%s, %s, %s)" % (COUNT, x0, x1, json.dumps(COLOURS[series])))


def gaps(browser, work, artefacts):
    """A logged series with a value not logged, one not read (-1) and one beyond the doubles
    ("1e999"): three gaps, a finite axis, the sample times under the points; "1e999" filled
    straight into the grid is a gap too, and a series shown "false" is hidden."""
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "htm", "graph_gaps.htm"), work)
    browser.open("file://" + os.path.join(work, "graph_gaps.htm"))
    browser.wait_for("window.drawn === true", "the gaps page's drawing")
    series = browser.evaluate("window.series")
    check(series["text"] == "10,,30,,50,,70", "the series handed to FillData: %r" % series)
    check(series["times"] == ["16:10:00", "16:20:00", "16:30:00", "16:40:00", "16:50:00", "17:00:00", "17:10:00"],
          "the times of the points: %r" % series["times"])
    data = browser.evaluate("Object.assign({}, document.querySelector('.tavgraph canvas').dataset)")
    check(data["series"] == "2" and data["rows"] == "7" and data["points"] == "6" and data["top"] == "100"
          and data["times"] == "16:10:00-17:10:00", "the chart's reading of the grid: %r" % data)
    left, top, width, height = (float(v) for v in data["plot"].split())
    step = width / 6
    x = [left + step * r for r in range(7)]
    # Series 1: a lone marker at every point, nothing between them (each neighbour is a gap).
    for r in (0, 2, 4, 6):
        check(count(browser, x[r] - 4, x[r] + 4, 1) > 4, "series 1 has no marker at point %d" % r)
    for r in (0, 2, 4):
        between = count(browser, x[r] + 4, x[r + 2] - 4, 1)
        check(between == 0, "series 1 is drawn across its gap at point %d: %d pixels" % (r + 1, between))
    check(count(browser, x[0] - 4, x[2] + 4, 2) > 4, "series 2 is not drawn")
    check(count(browser, 0, left + width, 3) == 0, "the series shown 'false' is drawn")
    browser.screenshot(os.path.join(artefacts, "graph_gaps.png"))
    print("graph control: NULL, -1 and 1e999 are three gaps on a finite axis with the points' times; screenshot in %s"
          % artefacts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tav-graph-control.")
    browser = None
    try:
        shutil.copy(os.path.join(args.top, "tests", "fixtures", "htm", "graph_control.htm"), work)
        shutil.copy(os.path.join(args.top, "htm", "tavgraph.js"), work)
        os.makedirs(os.path.join(work, "profile"))
        browser = Browser(os.path.join(work, "profile"), os.path.join(args.artefacts, "graph_control_chromium.log"))
        browser.open("file://" + os.path.join(work, "graph_control.htm"))
        browser.wait_for("window.drawn === true", "the fixture page's drawing")

        check(browser.evaluate("window.answers") == ["10,20,30,40,50", "80,80,80,80,80", "60,,40,45,50"],
              "FillData answers: %r" % browser.evaluate("window.answers"))
        # The control's area (9345 x 3960 twips) and the chart's place in it, 15 twips to a pixel.
        place = browser.evaluate("""(() => {
            const a = document.querySelector('.tavgraph').getBoundingClientRect();
            const c = document.querySelector('.tavgraph canvas').getBoundingClientRect();
            return [a.width, a.height, c.left - a.left, c.top - a.top, c.width, c.height,
                    getComputedStyle(document.querySelector('.tavgraph')).backgroundColor,
                    getComputedStyle(document.querySelector('.tavgraph canvas')).visibility]; })()""")
        expected = [623, 264, 8, 8, 601, 241]
        check(all(abs(p - e) < 1 for p, e in zip(place[:6], expected)), "area and chart place %r, not %r" % (place[:6], expected))
        check(place[6:] == ["rgb(255, 255, 255)", "visible"], "area colour and chart visibility: %r" % place[6:])

        data = browser.evaluate("Object.assign({}, document.querySelector('.tavgraph canvas').dataset)")
        check(data["series"] == "2" and data["rows"] == "5" and data["points"] == "9" and data["top"] == "100"
              and data["times"] == "10:00:00-10:01:00", "the chart's reading of the grid: %r" % data)

        left, top, width, height = (float(v) for v in data["plot"].split())
        canvas_width = browser.evaluate("document.querySelector('.tavgraph canvas').getBoundingClientRect().width")
        drawn = {s: count(browser, 0, canvas_width, s) for s in COLOURS}
        check(drawn[1] > 200 and drawn[3] > 150 and drawn[2] == 0, "pixels per series (2 hidden): %r" % drawn)

        # Series 3 at value positions 1, 3, 4, 5: a lone marker at 1, nothing at 2, a line on.
        step = width / 4
        x = [left + step * r for r in range(5)]
        marker = count(browser, x[0] - 4, x[0] + 4, 3)
        gap = count(browser, x[0] + 4, x[2] - 4, 3)
        line = count(browser, x[2] + 4, x[4] - 4, 3)
        check(marker > 4 and gap == 0 and line > 40, "series 3 around its gap: marker %d, gap %d, line %d" % (marker, gap, line))
        check(count(browser, x[0] + 4, x[2] - 4, 1) > 40, "series 1 runs on through the gap of series 3")

        browser.screenshot(os.path.join(args.artefacts, "graph_control.png"))
        print("graph control: two series drawn, the hidden one not, the gap left open; screenshot in %s" % args.artefacts)
        gaps(browser, work, args.artefacts)
        return 0
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        if browser:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
