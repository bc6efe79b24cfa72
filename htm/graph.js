// Draws one graph of a node on a canvas: the values of its last samples, already brought
// into the graph's range by the engine's scale, oldest on the left.
'use strict';

const TAVGraph = (() => {
  // The smallest of 100, 200, 500, 1000, ... that holds the largest value.
  function ceiling(values) {
    const top = Math.max(0, ...values.filter(Number.isFinite));
    let c = 100;
    const steps = [1, 2, 5];
    for (let p = 100, i = 0; c < top; ++i) {
      c = p * steps[i % 3];
      if (i % 3 === 2) p *= 10;
    }
    return c;
  }

  function draw(canvas, values) {
    const rect = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(120, Math.round(rect.width || canvas.width));
    const height = Math.max(60, Math.round(rect.height || canvas.height));
    canvas.width = width * ratio;
    canvas.height = height * ratio;
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);

    const left = 36, right = 8, top = 8, bottom = 18;
    const w = width - left - right, h = height - top - bottom;
    const max = ceiling(values);

    g.font = '10px system-ui, sans-serif';
    g.fillStyle = '#616e7c';
    g.strokeStyle = '#e1e6eb';
    g.lineWidth = 1;
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (let i = 0; i <= 4; ++i) {
      const y = top + h - (h * i) / 4;
      g.beginPath();
      g.moveTo(left, Math.round(y) + 0.5);
      g.lineTo(left + w, Math.round(y) + 0.5);
      g.stroke();
      g.fillText(String((max * i) / 4), left - 4, y);
    }
    g.strokeStyle = '#9aa5b1';
    g.strokeRect(left + 0.5, top + 0.5, w, h);

    const points = values.filter(Number.isFinite);
    g.textAlign = 'left';
    g.textBaseline = 'top';
    g.fillText(points.length ? points.length + ' samples' : 'no samples yet', left, top + h + 4);
    if (!points.length) return 0;
    const slots = Math.max(points.length - 1, 1);
    const at = (i, v) => [left + (w * (points.length === 1 ? 0.5 : i / slots)), top + h - (h * Math.min(v, max)) / max];

    g.beginPath();
    points.forEach((v, i) => {
      const [x, y] = at(i, v);
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    });
    g.lineTo(at(points.length - 1, 0)[0], top + h);
    g.lineTo(at(0, 0)[0], top + h);
    g.closePath();
    g.fillStyle = 'rgba(29, 92, 150, 0.12)';
    g.fill();

    g.beginPath();
    points.forEach((v, i) => {
      const [x, y] = at(i, v);
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    });
    g.strokeStyle = '#1d5c96';
    g.lineWidth = 2;
    g.stroke();
    g.fillStyle = '#1d5c96';
    for (let i = 0; i < points.length; ++i) {
      const [x, y] = at(i, points[i]);
      g.beginPath();
      g.arc(x, y, 2.5, 0, Math.PI * 2);
      g.fill();
    }
    canvas.dataset.points = String(points.length);
    return points.length;
  }

  return { draw, ceiling };
})();
