// Draws one graph of a node on a canvas: the metric's last samples in their own unit (the
// engine sends them multiplied by the graph's scale, which is taken back out here), sample
// times along the bottom, and a read-out of the nearest sample's time and value under the
// pointer. Every graph of the pages is drawn through draw().
'use strict';

const TAVGraph = (() => {
  // The unit a metric's name gives, for the value axis and the read-out.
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

  // A metric counted per second: its first sample has nothing to be counted against yet.
  function isRate(name) {
    return /\/Sec|Utilization/i.test(String(name || ''));
  }

  // "MM/DD/YYYY HH:MM:SS" as a local time, or null.
  function parseTime(text) {
    const m = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2}):(\d{2})$/.exec(String(text || '').trim());
    return m ? new Date(+m[3], +m[1] - 1, +m[2], +m[4], +m[5], +m[6]) : null;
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

  function formatTime(date) {
    return date ? date.toTimeString().slice(0, 8) : '';
  }

  // The samples to draw: real values with their times. series: {name, values, scale,
  // sampleTime, interval, historySize}.
  function samples(series) {
    const scale = Number(series.scale);
    const factor = Number.isFinite(scale) && scale > 0 ? scale : 1;
    const values = (series.values || []).map((v) => (Number.isFinite(v) ? v / factor : NaN));
    const last = parseTime(series.sampleTime);
    const step = (Number(series.interval) || 0) * 1000;
    const out = values.map((v, i) => ({
      value: v,
      time: last && step ? new Date(last.getTime() - (values.length - 1 - i) * step) : null,
    }));
    // Until the history has filled once, the oldest value is the first sample ever taken,
    // which a rate cannot have yet: the engine stores it as 0.
    if (isRate(series.name) && out.length > 1 && out.length < (series.historySize || 25) && out[0].value === 0) out.shift();
    return out.filter((s) => Number.isFinite(s.value));
  }

  function draw(canvas, series) {
    const points = samples(series);
    const unit = unitOf(series.name);
    const rect = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(120, Math.round(rect.width || canvas.width));
    const height = Math.max(60, Math.round(rect.height || canvas.height));
    canvas.width = width * ratio;
    canvas.height = height * ratio;
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);

    const top = 16, right = 10, bottom = 20;
    const max = niceCeiling(Math.max(0, ...points.map((p) => p.value)));
    g.font = '10px system-ui, sans-serif';
    const labels = [0, 1, 2, 3, 4].map((i) => formatValue((max * i) / 4));
    const left = Math.ceil(Math.max(...labels.map((t) => g.measureText(t).width))) + 8;
    const w = width - left - right, h = height - top - bottom;

    g.fillStyle = '#616e7c';
    g.strokeStyle = '#e1e6eb';
    g.lineWidth = 1;
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    labels.forEach((text, i) => {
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

    canvas.dataset.points = String(points.length);
    canvas.dataset.unit = unit;
    canvas.dataset.top = String(max);
    canvas.dataset.first = points.length ? String(points[0].value) : '';
    if (!points.length) {
      g.fillText('no samples yet', left + 4, top + h + 5);
      canvas.onmousemove = null;
      return 0;
    }
    const slots = Math.max(points.length - 1, 1);
    const xOf = (i) => left + (points.length === 1 ? w / 2 : (w * i) / slots);
    const yOf = (v) => top + h - (h * Math.min(v, max)) / max;

    // Sample times along the bottom: first, last and one or two between, as room allows.
    g.textBaseline = 'top';
    const times = points[0].time ? Math.min(points.length, Math.max(2, Math.floor(w / 70))) : 0;
    for (let k = 0; k < times; ++k) {
      const i = times === 1 ? 0 : Math.round((k * (points.length - 1)) / (times - 1));
      const x = xOf(i);
      g.textAlign = k === 0 ? 'left' : k === times - 1 ? 'right' : 'center';
      g.fillText(formatTime(points[i].time), x, top + h + 5);
    }
    canvas.dataset.times = points[0].time ? formatTime(points[0].time) + '-' + formatTime(points[points.length - 1].time) : '';

    const path = () => {
      g.beginPath();
      points.forEach((p, i) => (i === 0 ? g.moveTo(xOf(i), yOf(p.value)) : g.lineTo(xOf(i), yOf(p.value))));
    };
    path();
    g.lineTo(xOf(points.length - 1), top + h);
    g.lineTo(xOf(0), top + h);
    g.closePath();
    g.fillStyle = 'rgba(29, 92, 150, 0.12)';
    g.fill();
    path();
    g.strokeStyle = '#1d5c96';
    g.lineWidth = 2;
    g.stroke();
    g.fillStyle = '#1d5c96';
    points.forEach((p, i) => {
      g.beginPath();
      g.arc(xOf(i), yOf(p.value), 2.5, 0, Math.PI * 2);
      g.fill();
    });

    // The read-out of the nearest sample under the pointer.
    const box = canvas.parentNode;
    let readout = box.querySelector('.readout');
    if (!readout) {
      readout = document.createElement('div');
      readout.className = 'readout';
      readout.hidden = true;
      box.appendChild(readout);
    }
    canvas.onmousemove = (e) => {
      const r = canvas.getBoundingClientRect();
      const x = ((e.clientX - r.left) * width) / (r.width || width);
      const i = Math.max(0, Math.min(points.length - 1, Math.round(((x - left) / (w || 1)) * slots)));
      const p = points[i];
      readout.textContent = (p.time ? formatTime(p.time) + '  ' : '') + formatValue(p.value) + (unit ? ' ' + unit : '');
      readout.hidden = false;
      readout.style.left = Math.min(canvas.offsetLeft + (xOf(i) * (r.width || width)) / width + 8, box.clientWidth - 140) + 'px';
      readout.style.top = canvas.offsetTop + 4 + 'px';
    };
    canvas.onmouseleave = () => { readout.hidden = true; };
    return points.length;
  }

  return { draw, unitOf, parseTime, niceCeiling };
})();
