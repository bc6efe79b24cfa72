// The graph control of the pages. A page places one control per chart (createControl), hands it
// the values of one counter at a time with FillData and has them drawn with DrawData. The
// control only collects the values into a grid of texts (26 value positions by 20 series) and
// hands the grid to its chart; the chart (CanvasChart, our own drawing on a canvas) reads the
// texts as numbers and draws every series that holds one. A control and its chart belong to
// the page script that made them. Loaded by the pages as a plain script (global TAVGraph) and
// by node as a module.
'use strict';

(function (root, make) {
  const api = make();
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TAVGraph = api;
})(typeof self !== 'undefined' ? self : this, () => {
  const GRID_ROWS = 26;        // value positions; FillData fills 1 to 25, so the last stays empty
  const GRID_COLUMNS = 20;     // series
  const VALUE_SLOTS = 25;
  const SERIES_COUNT_MAX = 32767;  // the series counter is a signed 16-bit number

  // The control's area and the chart's place in it, in twips (15 to a CSS pixel).
  const TWIPS_PER_PIXEL = 15;
  const AREA = { width: 9345, height: 3960 };
  const CHART = { left: 120, top: 120, width: 9015, height: 3615 };

  // The four settings that DrawData makes on every series of its chart.
  const POINT_MARKER_SHOWN = true;
  const MARKER_AUTO = false;
  const POINT_MARKER_SIZE = 60;   // twips
  const POINT_MARKER_STYLE = 2;

  function subscriptOutOfRange() {
    return new RangeError('Subscript out of range');
  }

  // Whether FillData's isDisplayed shows the series: as a Boolean of the control's hosts reads
  // it, so false, 0 and the texts "false" and "0" (any case, blanks aside) hide it.
  function isShown(isDisplayed) {
    if (typeof isDisplayed === 'string') {
      const t = isDisplayed.trim().toLowerCase();
      return t !== 'false' && t !== '0' && t !== '';
    }
    return Boolean(isDisplayed);
  }

  function emptyGrid() {
    return Array.from({ length: GRID_ROWS }, () => new Array(GRID_COLUMNS).fill(''));
  }

  // ---- the control

  // chart: the chart facility the control draws with (see CanvasChart for what it offers).
  // The grid is never cleared while the control lives: a page that draws anew makes a new one.
  class UserControl1 {
    constructor(chart) {
      this.ChartGrid = emptyGrid();   // ChartGrid[r - 1][s - 1]: value r of series s
      this.SeriesCount = 0;
      // The most value positions a series was handed: an empty last value is a gap there, not
      // the end of the series, and the grid's texts alone cannot tell the two apart.
      this.FilledRows = 0;
      this.Chart = chart;
      this.Chart.setVisible(false);
    }

    // Adds one series: the comma-separated values of one counter, kept as texts (a series not
    // displayed keeps as many empty texts). Answers the text trimmed of its outer blanks; a
    // failure (26 values or more, a 21st series with values, the 32768th call) is thrown and
    // leaves the grid as it was, with the series number used up.
    FillData(CounterValues, isDisplayed) {
      const displayed = isShown(isDisplayed);
      const ValueSlots = new Array(VALUE_SLOTS + 1).fill('');
      const trimmed = (CounterValues == null ? '' : String(CounterValues)).replace(/^ +| +$/g, '');
      if (this.SeriesCount >= SERIES_COUNT_MAX) throw new RangeError('Overflow');
      this.SeriesCount += 1;
      const items = trimmed === '' ? [] : trimmed.split(',');
      items.forEach((item, i) => {
        if (i + 1 > VALUE_SLOTS) throw subscriptOutOfRange();
        ValueSlots[i + 1] = displayed ? item : '';
      });
      for (let k = 1; k <= items.length; ++k) {
        if (this.SeriesCount > GRID_COLUMNS) throw subscriptOutOfRange();
        this.ChartGrid[k - 1][this.SeriesCount - 1] = ValueSlots[k];
      }
      this.FilledRows = Math.max(this.FilledRows, items.length);
      return trimmed;
    }

    // Shows the chart with every series collected so far. The settings act on the series the
    // chart holds before it takes the grid; a failing chart call ends the drawing there.
    DrawData() {
      const chart = this.Chart;
      chart.setVisible(true);
      const count = chart.seriesCount();
      for (let i = 1; i <= count; ++i) {
        chart.setPointMarkerShown(i, POINT_MARKER_SHOWN);
        chart.setMarkerAuto(i, MARKER_AUTO);
        chart.setPointMarkerSize(i, POINT_MARKER_SIZE);
        chart.setPointMarkerStyle(i, POINT_MARKER_STYLE);
      }
      chart.setData(this.ChartGrid.map((row) => row.slice()), this.FilledRows);
    }
  }

  // ---- the chart

  const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

  // A grid cell as the chart reads it: a finite decimal number (outer blanks aside), or null
  // for a gap; a number beyond the doubles ("1e999") is a gap too.
  function cellValue(text) {
    const t = String(text == null ? '' : text).trim();
    if (!DECIMAL.test(t)) return null;
    const v = Number(t);
    return Number.isFinite(v) ? v : null;
  }

  // The series a grid holds: rows up to the last that holds a number in any column, or up to
  // filledRows (the value positions handed over) when that is further, so that a gap at the
  // end is drawn as one; and one entry per column that holds a number (its number from 1 and
  // a value or null per row).
  function readGrid(grid, filledRows) {
    const columns = Math.max(0, ...grid.map((row) => row.length));
    const values = grid.map((row) => Array.from({ length: columns }, (_, s) => cellValue(row[s])));
    let rows = 0;
    values.forEach((row, r) => { if (row.some((v) => v !== null)) rows = r + 1; });
    if (rows > 0) rows = Math.max(rows, Math.min(Number(filledRows) || 0, grid.length));
    const series = [];
    for (let s = 0; s < columns; ++s) {
      const column = values.slice(0, rows).map((row) => row[s]);
      if (column.some((v) => v !== null)) series.push({ number: s + 1, values: column });
    }
    return { rows, columns, series };
  }

  // Colours of series 1, 2, ... (the grid's columns, drawn or not).
  const PALETTE = ['#1d5c96', '#c05621', '#2f855a', '#805ad5', '#b7791f', '#0e7490', '#c53030', '#4a5568'];

  function seriesSettings() {
    // Until a page sets them the chart chooses the markers itself: none, a plain line.
    return { markerShown: false, markerAuto: true, markerSize: POINT_MARKER_SIZE, markerStyle: POINT_MARKER_STYLE };
  }

  // The smallest of 1, 2, 5 times a power of ten at or above the value (1 for nothing).
  function niceCeiling(value) {
    if (!(value > 0)) return 1;
    const p = Math.pow(10, Math.floor(Math.log10(value)));
    for (const step of [1, 2, 5, 10]) if (step * p >= value * (1 - 1e-12)) return step * p;
    return 10 * p;
  }

  function formatValue(v) {
    if (v === 0) return '0';
    const a = Math.abs(v);
    if (a >= 1000) return Math.round(v).toLocaleString('en-US');
    if (a >= 10) return String(Math.round(v * 10) / 10);
    return String(Number(v.toPrecision(3)));
  }

  // The chart facility of the control, drawing on a canvas. design: what the page fixes for
  // this chart beforehand: `unit` (shown on the value axis and in the read-out) and
  // `rowLabels` (the text of each value position, row 1 first, e.g. sample times). It starts
  // invisible, holding the grid's 20 series, so a control's settings reach every series from
  // its first drawing. Used by the page script only.
  class CanvasChart {
    constructor(canvas, design) {
      this.canvas = canvas;
      this.design = design || {};
      this.series = Array.from({ length: GRID_COLUMNS }, seriesSettings);
      this.grid = emptyGrid();
      this.setVisible(false);
    }

    setVisible(visible) {
      this.visible = Boolean(visible);
      if (this.canvas) this.canvas.style.visibility = this.visible ? 'visible' : 'hidden';
    }

    seriesCount() {
      return this.series.length;
    }

    settingsOf(i) {
      const s = this.series[i - 1];
      if (!s) throw new RangeError('The chart has no series ' + i);
      return s;
    }

    setPointMarkerShown(i, shown) { this.settingsOf(i).markerShown = Boolean(shown); }
    setMarkerAuto(i, auto) { this.settingsOf(i).markerAuto = Boolean(auto); }
    setPointMarkerSize(i, twips) { this.settingsOf(i).markerSize = Number(twips); }
    setPointMarkerStyle(i, style) { this.settingsOf(i).markerStyle = Number(style); }

    // Takes a grid of texts (rows are value positions, columns series) and draws it; filledRows:
    // how many value positions the control filled (empty texts at the end included). The
    // chart then holds one series per column; series it held before keep their settings.
    setData(grid, filledRows) {
      this.grid = grid.map((row) => Array.from(row, (t) => (t == null ? '' : String(t))));
      this.filledRows = Number(filledRows) || 0;
      const columns = Math.max(0, ...this.grid.map((row) => row.length));
      this.series = Array.from({ length: columns }, (_, s) => this.series[s] || seriesSettings());
      if (this.canvas) this.render();
    }

    render() {
      const canvas = this.canvas;
      const { rows, series } = readGrid(this.grid, this.filledRows);
      const unit = this.design.unit || '';
      const labels = this.design.rowLabels || [];
      const rect = canvas.getBoundingClientRect();
      const ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
      const width = Math.max(120, Math.round(rect.width || canvas.width));
      const height = Math.max(60, Math.round(rect.height || canvas.height));
      canvas.width = width * ratio;
      canvas.height = height * ratio;
      const g = canvas.getContext('2d');
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, width, height);

      const all = series.flatMap((s) => s.values.filter((v) => v !== null));
      const top = 16, right = 10, bottom = 20;
      const max = niceCeiling(Math.max(0, ...all));
      g.font = '10px system-ui, sans-serif';
      const ticks = [0, 1, 2, 3, 4].map((i) => formatValue((max * i) / 4));
      const left = Math.ceil(Math.max(...ticks.map((t) => g.measureText(t).width))) + 8;
      const w = width - left - right, h = height - top - bottom;

      g.fillStyle = '#616e7c';
      g.strokeStyle = '#e1e6eb';
      g.lineWidth = 1;
      g.textAlign = 'right';
      g.textBaseline = 'middle';
      ticks.forEach((text, i) => {
        const y = top + h - (h * i) / 4;
        g.beginPath();
        g.moveTo(left, Math.round(y) + 0.5);
        g.lineTo(left + w, Math.round(y) + 0.5);
        g.stroke();
        g.fillText(text, left - 4, y);
      });
      g.textAlign = 'left';
      g.textBaseline = 'top';
      if (unit) g.fillText(unit, 2, 2);
      g.strokeStyle = '#9aa5b1';
      g.strokeRect(left + 0.5, top + 0.5, w, h);

      const first = series.length ? series[0].values.find((v) => v !== null) : undefined;
      Object.assign(canvas.dataset, {
        series: String(series.length), points: String(all.length), rows: String(rows), unit, top: String(max),
        first: first === undefined ? '' : String(first), plot: [left, top, w, h].join(' '),
      });
      canvas.dataset.times = rows && labels[0] ? labels[0] + '-' + (labels[rows - 1] || '') : '';
      if (!all.length) {
        g.fillText('no samples yet', left + 4, top + h + 5);
        canvas.onmousemove = null;
        return;
      }
      const slots = Math.max(rows - 1, 1);
      const xOf = (r) => left + (rows === 1 ? w / 2 : (w * r) / slots);   // r from 0
      const yOf = (v) => top + h - (h * Math.max(0, Math.min(v, max))) / max;

      // Row labels along the bottom: first, last and one or two between, as room allows.
      const shown = labels[0] ? Math.min(rows, Math.max(2, Math.floor(w / 70))) : 0;
      for (let k = 0; k < shown; ++k) {
        const r = shown === 1 ? 0 : Math.round((k * (rows - 1)) / (shown - 1));
        g.textAlign = k === 0 ? 'left' : k === shown - 1 ? 'right' : 'center';
        g.fillText(String(labels[r] || ''), xOf(r), top + h + 5);
      }

      for (const s of series) {
        const colour = PALETTE[(s.number - 1) % PALETTE.length];
        const settings = this.series[s.number - 1] || seriesSettings();
        // A gap breaks the line: each run of values is drawn on its own.
        const runs = [];
        s.values.forEach((v, r) => {
          if (v === null) return;
          if (r > 0 && s.values[r - 1] !== null) runs[runs.length - 1].push(r);
          else runs.push([r]);
        });
        for (const run of runs) {
          const path = () => {
            g.beginPath();
            run.forEach((r, i) => (i === 0 ? g.moveTo(xOf(r), yOf(s.values[r])) : g.lineTo(xOf(r), yOf(s.values[r]))));
          };
          if (run.length > 1) {
            path();
            g.lineTo(xOf(run[run.length - 1]), top + h);
            g.lineTo(xOf(run[0]), top + h);
            g.closePath();
            g.globalAlpha = 0.12;
            g.fillStyle = colour;
            g.fill();
            g.globalAlpha = 1;
            path();
            g.strokeStyle = colour;
            g.lineWidth = 2;
            g.stroke();
          }
        }
        if (settings.markerShown && !settings.markerAuto && settings.markerSize > 0) {
          const size = settings.markerSize / TWIPS_PER_PIXEL;
          g.fillStyle = colour;
          s.values.forEach((v, r) => {
            if (v === null) return;
            g.beginPath();
            if (settings.markerStyle === 2) g.arc(xOf(r), yOf(v), size / 2, 0, Math.PI * 2);
            else g.rect(xOf(r) - size / 2, yOf(v) - size / 2, size, size);
            g.fill();
          });
        }
      }

      // The read-out of the nearest value position under the pointer.
      const box = canvas.parentNode;
      let readout = box.querySelector('.readout');
      if (!readout) {
        readout = canvas.ownerDocument.createElement('div');
        readout.className = 'readout';
        readout.hidden = true;
        Object.assign(readout.style, {
          position: 'absolute', pointerEvents: 'none', background: 'rgba(31, 41, 51, 0.88)', color: '#fff',
          font: '12px system-ui, sans-serif', padding: '2px 6px', borderRadius: '3px', whiteSpace: 'nowrap',
        });
        box.appendChild(readout);
      }
      canvas.onmousemove = (e) => {
        const r = canvas.getBoundingClientRect();
        const x = ((e.clientX - r.left) * width) / (r.width || width);
        const row = Math.max(0, Math.min(rows - 1, Math.round(((x - left) / (w || 1)) * slots)));
        const values = series.map((s) => s.values[row]).filter((v) => v !== null && v !== undefined);
        const label = labels[row] ? labels[row] + '  ' : '';
        readout.textContent = label + (values.length ? values.map((v) => formatValue(v) + (unit ? ' ' + unit : '')).join('  |  ') : '-');
        readout.hidden = false;
        readout.style.left = Math.min(canvas.offsetLeft + (xOf(row) * (r.width || width)) / width + 8, box.clientWidth - 140) + 'px';
        readout.style.top = canvas.offsetTop + 4 + 'px';
      };
      canvas.onmouseleave = () => { readout.hidden = true; };
    }
  }

  // Places a control at the end of parent: its white area of 9345 x 3960 twips with the chart
  // inside at its place, scaled to CSS pixels and kept in proportion when a page narrows it.
  // The control answers with its area in `area`.
  function createControl(parent, design) {
    const doc = parent.ownerDocument;
    const percent = (part, whole) => (100 * part) / whole + '%';
    const area = doc.createElement('div');
    area.className = 'tavgraph';
    Object.assign(area.style, {
      position: 'relative', width: AREA.width / TWIPS_PER_PIXEL + 'px', maxWidth: '100%',
      aspectRatio: AREA.width + ' / ' + AREA.height, background: 'rgb(255, 255, 255)',
    });
    const canvas = doc.createElement('canvas');
    Object.assign(canvas.style, {
      position: 'absolute', display: 'block',
      left: percent(CHART.left, AREA.width), top: percent(CHART.top, AREA.height),
      width: percent(CHART.width, AREA.width), height: percent(CHART.height, AREA.height),
    });
    area.appendChild(canvas);
    parent.appendChild(area);
    const control = new UserControl1(new CanvasChart(canvas, design));
    control.area = area;
    return control;
  }

  // ---- counters as the pages hand them to a control

  // The unit a counter's name gives, for the value axis and the read-out.
  function unitOf(name) {
    const n = String(name || '').trim();
    if (/%$|^%/.test(n)) return '%';
    if (/MBytes\/Sec/i.test(n)) return 'MB/s';
    if (/MBits\/Sec/i.test(n)) return 'Mbit/s';
    if (/KBytes\/Sec/i.test(n)) return 'KB/s';
    if (/Bytes\/Sec/i.test(n)) return 'B/s';
    if (/\/Sec$/i.test(n)) return '/s';
    if (/MBytes/i.test(n)) return 'MB';
    if (/KBytes/i.test(n)) return 'KB';
    return '';
  }

  // A counter counted per second: its first sample has nothing to be counted against yet.
  function isRate(name) {
    return /\/Sec|Utilization/i.test(String(name || ''));
  }

  // "MM/DD/YYYY HH:MM:SS" (or "YYYY-MM-DD HH:MM:SS") as a local time, or null.
  function parseTime(text) {
    const t = String(text || '').trim();
    const m = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2}):(\d{2})$/.exec(t);
    if (m) return new Date(+m[3], +m[1] - 1, +m[2], +m[4], +m[5], +m[6]);
    const y = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(t);
    return y ? new Date(+y[1], +y[2] - 1, +y[3], +y[4], +y[5], +y[6]) : null;
  }

  function formatTime(date) {
    return date ? date.toTimeString().slice(0, 8) : '';
  }

  // One counter's samples ready for a control: `text` for FillData (the values in their own
  // unit: the engine sends them multiplied by the graph's scale; a value that is no finite
  // number, or a negative one, which no counter has and the engine logs for a value it could
  // not read, stays a gap), `times` for the chart's row labels and `unit`. series: {name,
  // values, scale, sampleTime, interval, historySize}, or in place of sampleTime and interval
  // sampleTimes: the time of each value, oldest first ("YYYY-MM-DD HH:MM:SS" or
  // "MM/DD/YYYY HH:MM:SS"), the newest for the last value.
  function counterSeries(series) {
    const scale = Number(series.scale);
    const factor = Number.isFinite(scale) && scale > 0 ? scale : 1;
    const numeric = (v) => (typeof v === 'number' ? v : String(v == null ? '' : v).trim() === '' ? NaN : Number(v));
    let values = (series.values || []).slice(-VALUE_SLOTS).map(numeric)
      .map((v) => (Number.isFinite(v) && v >= 0 ? v / factor : NaN));
    const last = parseTime(series.sampleTime);
    const step = (Number(series.interval) || 0) * 1000;
    const given = Array.isArray(series.sampleTimes) ? series.sampleTimes.slice(-values.length) : null;
    let times = values.map((_, i) => {
      if (given) {
        const at = i - (values.length - given.length);
        return at >= 0 ? formatTime(parseTime(given[at])) : '';
      }
      return last && step ? formatTime(new Date(last.getTime() - (values.length - 1 - i) * step)) : '';
    });
    // Until the history has filled once, the oldest value is the first sample ever taken,
    // which a rate cannot have yet: the engine stores it as 0.
    if (isRate(series.name) && values.length > 1 && values.length < (series.historySize || VALUE_SLOTS) && values[0] === 0) {
      values = values.slice(1);
      times = times.slice(1);
    }
    return {
      text: values.map((v) => (Number.isFinite(v) ? String(Number(v.toPrecision(12))) : '')).join(','),
      times: times.some((t) => t) ? times : [],
      unit: unitOf(series.name),
    };
  }

  return { UserControl1, CanvasChart, createControl, readGrid, counterSeries, unitOf, parseTime, niceCeiling };
});
