'use strict';
// The graph control (htm/tavgraph.js) over a recording chart: what FillData leaves in the grid
// and answers, its failures, and the chart calls of DrawData.
//   node tavgraph_test.js PATH/TO/tavgraph.js
const assert = require('assert');
const path = require('path');
const { UserControl1, CanvasChart, readGrid, counterSeries } = require(path.resolve(process.argv[2]));

// A chart that records every call made on it; it holds `series` series and fails the call
// named `failAt` (its n-th occurrence, from 1) when asked to.
class RecordingChart {
  constructor(series = 20, failAt = null) {
    this.calls = [];
    this.series = series;
    this.failAt = failAt;
  }
  record(name, ...args) {
    this.calls.push([name, ...args]);
    if (this.failAt && this.failAt[0] === name && this.calls.filter((c) => c[0] === name).length === this.failAt[1])
      throw new Error('chart call failed');
  }
  setVisible(v) { this.record('setVisible', v); }
  seriesCount() { this.record('seriesCount'); return this.series; }
  setPointMarkerShown(i, v) { this.record('setPointMarkerShown', i, v); }
  setMarkerAuto(i, v) { this.record('setMarkerAuto', i, v); }
  setPointMarkerSize(i, v) { this.record('setPointMarkerSize', i, v); }
  setPointMarkerStyle(i, v) { this.record('setPointMarkerStyle', i, v); }
  setData(grid) { this.record('setData', grid); }
}

const column = (control, s) => control.ChartGrid.map((row) => row[s - 1]);
const empty = (n) => new Array(n).fill('');
const values = (n, from = 1) => Array.from({ length: n }, (_, i) => String(from + i));
const settingsCalls = (i) => [
  ['setPointMarkerShown', i, true], ['setMarkerAuto', i, false], ['setPointMarkerSize', i, 60], ['setPointMarkerStyle', i, 2]];

// Each case: calls made on a fresh control before the one under test (texts for FillData,
// all displayed), then the call, what it answers or throws, and the grid column it fills.
const fillCases = [
  { name: 'empty text', text: '', shown: true, answer: '', counter: 1, column: empty(26) },
  { name: 'blanks only', text: '    ', shown: true, answer: '', counter: 1, column: empty(26) },
  { name: 'outer blanks trimmed, inner kept', text: ' 1,  2 ,3 ', shown: true, answer: '1,  2 ,3', counter: 1,
    column: ['1', '  2 ', '3', ...empty(23)] },
  { name: 'tabs are not blanks', text: '\t1,2 ', shown: true, answer: '\t1,2', counter: 1, column: ['\t1', '2', ...empty(24)] },
  { name: 'empty middle item', text: '4,,6', shown: true, answer: '4,,6', counter: 1, column: ['4', '', '6', ...empty(23)] },
  { name: 'trailing comma gives an empty last item', before: ['9,9,9'], text: '5,', shown: true, answer: '5,',
    counter: 2, column: ['5', '', ...empty(24)] },
  { name: 'hidden series of three', text: '7,8,9', shown: false, answer: '7,8,9', counter: 1, column: empty(26) },
  // isDisplayed as a Boolean of the hosts reads it.
  ...[0, '0', 'false', ' False ', ''].map((shown) => ({ name: 'hidden by ' + JSON.stringify(shown), text: '7,8', shown,
                                                       answer: '7,8', counter: 1, column: empty(26) })),
  ...[1, 'true', 'yes'].map((shown) => ({ name: 'shown by ' + JSON.stringify(shown), text: '7,8', shown, answer: '7,8',
                                          counter: 1, column: ['7', '8', ...empty(24)] })),
  { name: 'second call fills the second column', before: ['1'], text: '2,3', shown: true, answer: '2,3', counter: 2,
    column: ['2', '3', ...empty(24)] },
  { name: 'exactly 25 values', text: values(25).join(','), shown: true, answer: values(25).join(','), counter: 1,
    column: [...values(25), ''] },
  { name: '26 values', text: values(26).join(','), shown: true, error: 'Subscript out of range', counter: 1, column: empty(26) },
  { name: '26 items of a hidden series', text: ','.repeat(25), shown: false, error: 'Subscript out of range', counter: 1,
    column: empty(26) },
  { name: '21st call with an empty text', before: new Array(20).fill('1'), text: '', shown: true, answer: '', counter: 21 },
  { name: '21st call with blanks only', before: new Array(20).fill('1'), text: '  ', shown: true, answer: '', counter: 21 },
  { name: '21st call with one value', before: new Array(20).fill('1'), text: '5', shown: true, error: 'Subscript out of range',
    counter: 21 },
  { name: '21st call hidden', before: new Array(20).fill('1'), text: '5', shown: false, error: 'Subscript out of range',
    counter: 21 },
  { name: '32768th call', before: 32767, text: ' 1 ', shown: true, error: 'Overflow', counter: 32767 },
  { name: '32768th call with an empty text', before: 32767, text: '', shown: true, error: 'Overflow', counter: 32767 },
  { name: '32767th call', before: 32766, text: '', shown: true, answer: '', counter: 32767 },
];

let failed = 0;
function run(name, body) {
  try {
    body();
  } catch (e) {
    ++failed;
    console.error('FAIL ' + name + ': ' + (e && e.stack || e));
  }
}

for (const c of fillCases) {
  run('FillData: ' + c.name, () => {
    const chart = new RecordingChart();
    const control = new UserControl1(chart);
    const before = typeof c.before === 'number' ? new Array(c.before).fill('') : c.before || [];
    before.forEach((t) => control.FillData(t, true));
    const grid = JSON.stringify(control.ChartGrid);
    if (c.error) {
      assert.throws(() => control.FillData(c.text, c.shown), (e) => e instanceof RangeError && e.message === c.error);
      assert.strictEqual(JSON.stringify(control.ChartGrid), grid, 'nothing of a failed call reaches the grid');
    } else {
      assert.strictEqual(control.FillData(c.text, c.shown), c.answer);
    }
    assert.strictEqual(control.SeriesCount, c.counter);
    if (c.column) assert.deepStrictEqual(column(control, c.counter), c.column);
    assert.strictEqual(control.ChartGrid.length, 26);
    assert.ok(control.ChartGrid.every((row) => row.length === 20));
    assert.deepStrictEqual(chart.calls, [['setVisible', false]], 'FillData makes no chart call');
  });
}

// Each case: FillData calls (text, shown) and DrawData calls made on a fresh control over a
// chart of `series` series, and the chart calls expected after the one of the control's start.
const grid0 = () => Array.from({ length: 26 }, () => empty(20));
const withColumn = (grid, s, cells) => { cells.forEach((v, r) => { grid[r][s - 1] = v; }); return grid; };
const drawCases = [
  { name: 'before any FillData', steps: ['draw'], series: 20,
    calls: [['setVisible', true], ['seriesCount'], ...Array.from({ length: 20 }, (_, i) => settingsCalls(i + 1)).flat(),
      ['setData', grid0()]] },
  { name: 'two series held, three filled', steps: [['1,2', true], ['3', false], [' 4 , 5', true], 'draw'], series: 2,
    calls: [['setVisible', true], ['seriesCount'], ...settingsCalls(1), ...settingsCalls(2),
      ['setData', withColumn(withColumn(withColumn(grid0(), 1, ['1', '2']), 2, ['']), 3, ['4 ', ' 5'])]] },
  { name: 'a chart holding no series', steps: ['draw'], series: 0, calls: [['setVisible', true], ['seriesCount'], ['setData', grid0()]] },
  { name: 'FillData after DrawData goes on with the next column', steps: [['1', true], 'draw', ['2', true], 'draw'], series: 1,
    calls: [['setVisible', true], ['seriesCount'], ...settingsCalls(1), ['setData', withColumn(grid0(), 1, ['1'])],
      ['setVisible', true], ['seriesCount'], ...settingsCalls(1), ['setData', withColumn(withColumn(grid0(), 1, ['1']), 2, ['2'])]] },
  { name: 'a failing chart call ends DrawData there', steps: [['1', true], 'draw'], series: 2,
    failAt: ['setPointMarkerSize', 2], error: 'chart call failed',
    calls: [['setVisible', true], ['seriesCount'], ...settingsCalls(1), ['setPointMarkerShown', 2, true], ['setMarkerAuto', 2, false],
      ['setPointMarkerSize', 2, 60]] },
];

for (const c of drawCases) {
  run('DrawData: ' + c.name, () => {
    const chart = new RecordingChart(c.series, c.failAt);
    const control = new UserControl1(chart);
    assert.deepStrictEqual(chart.calls, [['setVisible', false]], 'a new control hides its chart');
    chart.calls = [];
    for (const step of c.steps) {
      if (step !== 'draw') control.FillData(step[0], step[1]);
      else if (c.error) assert.throws(() => control.DrawData(), { message: c.error });
      else control.DrawData();
    }
    assert.deepStrictEqual(chart.calls, c.calls);
  });
}

run('DrawData hands the chart a copy of the grid', () => {
  const chart = new RecordingChart(0);
  const control = new UserControl1(chart);
  control.FillData('1', true);
  control.DrawData();
  chart.calls[chart.calls.length - 1][1][0][0] = 'changed';
  assert.strictEqual(control.ChartGrid[0][0], '1');
});

// The canvas chart without a canvas: its series and settings, and how it reads a grid.
run('CanvasChart: starts invisible with the grid\'s 20 series; taking a grid keeps their settings', () => {
  const chart = new CanvasChart(null, {});
  assert.strictEqual(chart.visible, false);
  assert.strictEqual(chart.seriesCount(), 20);
  const control = new UserControl1(chart);
  control.FillData('1,2', true);
  control.DrawData();
  assert.strictEqual(chart.visible, true);
  assert.strictEqual(chart.seriesCount(), 20);
  assert.ok(chart.series.every((s) => s.markerShown && !s.markerAuto && s.markerSize === 60 && s.markerStyle === 2));
  chart.setData([['1', '2', '3', '4']]);
  assert.strictEqual(chart.seriesCount(), 4);
  assert.ok(chart.series[0].markerShown);
  assert.throws(() => chart.setPointMarkerStyle(5, 2), RangeError);
});

const gridCases = [
  { name: 'empty grid', grid: grid0(), rows: 0, series: [] },
  { name: 'numbers as decimals, empty cells as gaps, hidden column absent',
    grid: withColumn(withColumn(withColumn(grid0(), 1, ['1', '2.5', ' 3 ']), 2, ['', '', '']), 3, ['30', '', '-1e2', '.5']),
    rows: 4, series: [{ number: 1, values: [1, 2.5, 3, null] }, { number: 3, values: [30, null, -100, 0.5] }] },
  { name: 'texts that are no decimal number are gaps', grid: withColumn(grid0(), 2, ['1,5', 'abc', '0x10', '7', 'Infinity']),
    rows: 4, series: [{ number: 2, values: [null, null, null, 7] }] },
  { name: 'numbers beyond the doubles are gaps', grid: withColumn(grid0(), 1, ['1e999', '4', '-1e999', '1e308']),
    rows: 4, series: [{ number: 1, values: [null, 4, null, 1e308] }] },
  { name: 'an empty last value handed over is a gap at the end', grid: withColumn(grid0(), 1, ['5', '75', '']), filled: 3,
    rows: 3, series: [{ number: 1, values: [5, 75, null] }] },
  { name: 'values handed over that are all empty draw nothing', grid: withColumn(grid0(), 1, ['', '', '']), filled: 3,
    rows: 0, series: [] },
  { name: 'no further than the grid', grid: withColumn(grid0(), 1, ['5']), filled: 40, rows: 26,
    series: [{ number: 1, values: [5, ...new Array(25).fill(null)] }] },
];
for (const c of gridCases) {
  run('readGrid: ' + c.name, () => {
    const read = readGrid(c.grid, c.filled);
    assert.strictEqual(read.rows, c.rows);
    assert.deepStrictEqual(read.series, c.series);
  });
}

run('DrawData tells the chart how many value positions were filled, an empty last one included', () => {
  const chart = new CanvasChart(null, {});
  const control = new UserControl1(chart);
  control.FillData('5,75,', true);
  control.FillData('1,2', true);
  control.DrawData();
  assert.strictEqual(chart.filledRows, 3);
  assert.strictEqual(readGrid(chart.grid, chart.filledRows).rows, 3);
});

// A counter as the device page hands it over: scale taken out, the rate's first 0 left out,
// sample times back from the last one.
const counterCases = [
  { name: 'scaled memory', series: { name: 'Available MBytes', values: [11, 12.5], scale: 0.01, sampleTime: '03/04/2026 10:00:30', interval: 15 },
    text: '1100,1250', times: ['10:00:15', '10:00:30'], unit: 'MB' },
  { name: 'a rate before its history filled', series: { name: 'MBytes/Sec', values: [0, 3, 4], scale: 1, sampleTime: '', interval: 15 },
    text: '3,4', times: [], unit: 'MB/s' },
  { name: 'a value that is no number stays a gap', series: { name: 'Reads/Sec', values: [1, NaN, 3], scale: 1 }, text: '1,,3', times: [], unit: '/s' },
  { name: 'not logged, not read and beyond the doubles are gaps; the times given are the points\' times',
    series: { name: 'Port Utilization%', values: [10, null, 30, -1, '1e999', NaN, 70], scale: 10,
              sampleTimes: ['2021-03-15 16:10:00', '2021-03-15 16:20:00', '2021-03-15 16:30:00', '2021-03-15 16:40:00',
                            '2021-03-15 16:50:00', '03/15/2021 17:00:00', '2021-03-15 17:10:00'] },
    text: '1,,3,,,,7', times: ['16:10:00', '16:20:00', '16:30:00', '16:40:00', '16:50:00', '17:00:00', '17:10:00'],
    unit: '%' },
  { name: 'fewer times than values: the newest values get them',
    series: { name: 'Queue', values: [1, 2, 3], sampleTimes: ['2021-03-15 16:20:00', '2021-03-15 16:30:00'] },
    text: '1,2,3', times: ['', '16:20:00', '16:30:00'], unit: '' },
  { name: 'no more than the grid holds', series: { name: 'Queue', values: Array.from({ length: 30 }, (_, i) => i) },
    text: values(25, 5).join(','), times: [], unit: '' },
];
for (const c of counterCases) {
  run('counterSeries: ' + c.name, () => {
    const s = counterSeries(c.series);
    assert.deepStrictEqual({ text: s.text, times: s.times, unit: s.unit }, { text: c.text, times: c.times, unit: c.unit });
  });
}

const total = fillCases.length + drawCases.length + gridCases.length + counterCases.length + 2;
if (failed) {
  console.error(failed + ' of ' + total + ' cases failed');
  process.exit(1);
}
console.log(total + ' cases passed');
