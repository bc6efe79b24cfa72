'use strict';
// A logged session of a server or an enclosure, played back sample by sample: the
// configuration tree of the shown sample coloured by its tree status, and for the chosen node
// its status with the window statistics, its graphs, inventory and configuration issues, and
// the device's static analysis. Moves to the first or latest sample, by a number of samples,
// to the previous or next change of performance state or to a chosen time, and from a server's
// fibre-channel enclosure node to that enclosure's session and back.
//
// Every text of an answer reaches the page as text, its message markup resolved to the
// default text; the session itself lives in the address (device, sample, configuration).
(() => {
  const { el, appendText, statusDot, statusName } = TAV;
  const q = (name) => TAV.queryParam(name) || '';
  const deviceKey = q('devicekey');
  const deviceType = q('device_type') === 'storage' ? 'storage' : 'server';
  const serial = q('serial');
  // The number of samples a move takes: a whole number of 1 or more, in the box and for the
  // service alike.
  const STEP_RULE = 'The number of samples must be a whole number of 1 or more.';
  const STEP_PATTERN = '0*[1-9][0-9]*';
  const isStepCount = (text) => new RegExp('^(?:' + STEP_PATTERN + ')$').test(String(text));
  const TABS = [['status', 'Status'], ['graphs', 'Graphs'], ['inventory', 'Inventory'], ['issues', 'Configuration Issues'],
                ['analysis', 'Static Analysis']];

  const state = {
    sample: q('stime'),
    cfg: q('cfgtime'),
    treeCfg: null,      // the configuration the tree shows
    nodes: [],
    selected: Number(q('node') || 0),
    status: new Map(),  // node position -> status
    tab: TABS.some((t) => t[0] === q('tab')) ? q('tab') : 'status',
    answer: null,       // the last status or graph answer
    mask: '',           // the graphs chosen, one "1" or "0" per graph
    busy: false,
    pending: null,      // a sign asked for while busy
  };

  // ---- constructors and functions the answers use
  function TreeDetails(parentKey, depth, key, name, flag, typeName, ...rest) {
    Object.assign(this, { parentKey: String(parentKey), depth: Number(depth), key: String(key), name: String(name),
                          flag, typeName: String(typeName), extra: rest.map(String) });
  }
  function TreeStatus(seq, status) {
    this.seq = Number(seq);
    this.status = Number(status);
  }
  function StatusDetails(name, current, average, minimum, maximum, flag) {
    Object.assign(this, { name: String(name), current, average, minimum, maximum, shown: String(flag) !== '0' });
  }
  // An empty place among the values is a point that was not logged or could not be read: a
  // gap that keeps the places of the others.
  function GraphDetails(values, scale) {
    const text = String(values == null ? '' : values);
    this.values = text.trim() === '' ? [] : text.split(',').map((v) => (v.trim() === '' ? NaN : Number(v)));
    this.scale = scale;
  }
  const ctors = { TreeDetails, TreeStatus, StatusDetails, GraphDetails };
  const GetDisplayDate = (t) => TAV.timeText(t);
  const functions = { GetDisplayDate };

  function message(text, kind) {
    const box = document.getElementById('message');
    box.replaceChildren();
    box.className = 'message' + (text ? ' ' + (kind || 'info') : '');
    if (text) appendText(box, text);
    box.dataset.text = TAV.plainText(text || '');
  }

  // The address keeps the session, so a reload or a link shows the same sample and node.
  function remember() {
    const p = new URLSearchParams(window.location.search);
    p.set('stime', state.sample);
    p.set('cfgtime', state.cfg);
    p.set('node', String(state.selected));
    p.set('tab', state.tab);
    const steps = document.getElementById('steps');
    if (steps && isStepCount(steps.value)) p.set('steps', steps.value);
    history.replaceState(null, '', '?' + p.toString());
  }

  async function call(tag, params, post) {
    const a = await TAV.call(tag, params, { ctors, functions, post: !!post });
    TAV.markFresh();
    if (a.errno !== undefined) throw new Error('The product database cannot be reached.');
    return a;
  }

  // ---- identity and tree of the configuration shown
  async function loadIdentity() {
    const a = await call('MenuDetails', [['devicekey', deviceKey], ['cfgtime', state.cfg], ['device_type', deviceType]]);
    if (a.server_name === undefined) return;
    appendText(TAV.emptied('device-name'), a.server_name);
    const head = TAV.emptied('device-head');
    const item = (label, value) => {
      if (value === undefined || String(value).trim() === '') return;
      head.appendChild(el('span', {}, label + ': ', appendText(el('b'), String(value))));
    };
    if (deviceType === 'server') {
      item('Address', a.server_ip);
      item('Operating system', a.os_name);
    } else {
      item('Product', a.server_ip);
    }
    item('Serial number', serial);
    document.title = TAV.plainText(a.server_name) + ' - Playback';
  }

  async function loadTree() {
    const a = await call('TreePageFile', [['devicekey', deviceKey], ['cfgtime', state.cfg], ['device_type', deviceType]]);
    state.nodes = (a.Tree || []).filter((n) => n instanceof TreeDetails);
    state.treeCfg = state.cfg;
    if (state.selected >= state.nodes.length) state.selected = 0;
    await loadIdentity();
  }

  function drawTree() {
    const box = TAV.emptied('tree');
    const children = new Map();
    const roots = [];
    const index = new Map(state.nodes.map((n, i) => [n.key, i]));
    state.nodes.forEach((n, i) => {
      if (index.has(n.parentKey) && n.parentKey !== n.key) {
        if (!children.has(n.parentKey)) children.set(n.parentKey, []);
        children.get(n.parentKey).push(i);
      } else {
        roots.push(i);
      }
    });
    const list = (items) => {
      const ul = el('ul');
      for (const i of items) {
        const n = state.nodes[i];
        const li = el('li', { 'data-key': n.key });
        const label = el('span', { class: 'node' + (i === state.selected ? ' selected' : ''), 'data-key': n.key,
                                   'data-seq': String(i) });
        label.append(statusDot(state.status.get(i)), appendText(el('span', { class: 'name' }), n.name));
        TAV.clickable(label, () => select(i));
        label.setAttribute('role', 'treeitem');
        const kids = children.get(n.key) || [];
        li.append(TAV.treeToggle(li, kids.length > 0), label);
        if (kids.length) li.appendChild(list(kids));
        ul.appendChild(li);
      }
      return ul;
    };
    box.appendChild(list(roots));
  }

  // Version 3 answers one status character per node in tree order; older versions one
  // TreeStatus per node by its number.
  function readTreeStatus(a) {
    state.status = new Map();
    if (typeof a.TreeString === 'string') {
      [...a.TreeString].forEach((c, i) => { if (/[0-4]/.test(c)) state.status.set(i, Number(c)); });
    }
    for (const t of (a.TreeArray || []).filter((x) => x instanceof TreeStatus)) state.status.set(t.seq - 1, t.status);
  }

  // ---- the shown sample: status (or graphs) of the chosen node after a navigation sign
  // A move asked for while one is under way follows it (the last one asked for).
  async function navigate(sign) {
    if (state.busy) {
      state.pending = sign;
      return;
    }
    // A count the box refuses (its pattern not met, or left empty) asks nothing: the sample and the
    // panel stay as they are.
    const steps = document.getElementById('steps');
    if ((sign === '<' || sign === '>') && !steps.checkValidity()) {
      message(STEP_RULE, 'error');
      document.body.dataset.busy = '0';
      return;
    }
    state.busy = true;
    document.body.dataset.busy = '1';
    try {
      document.getElementById('offer').hidden = true;
      if (state.treeCfg === null && state.cfg) await loadTree();
      let a = await nodeAnswer(sign);
      // What the move itself says (the first or latest data reached); the answers asked again
      // for another configuration below only show the sample.
      const said = typeof a.msg === 'string' ? a.msg : '';
      if (said.includes('Msg_BadStepCount')) {
        message(said, 'error');
        return;
      }
      if (a.action === 3) {
        // The sample reached lies in another configuration: its tree first, then the node again.
        state.sample = String(a.sample_time || state.sample);
        state.cfg = String(a.cfg_time || '');
        await loadTree();
        a = await nodeAnswer('=');
      }
      if (a.sample_time) state.sample = String(a.sample_time);
      if (a.cfg_time && String(a.cfg_time).trim()) state.cfg = String(a.cfg_time);
      if (state.treeCfg !== state.cfg) {
        await loadTree();
        a = await nodeAnswer('=');
      }
      message(said || (typeof a.msg === 'string' ? a.msg : ''), 'info');
      state.answer = a;
      readTreeStatus(a);
      drawTree();
      remember();
      drawSample(a);
      await drawPanel();
    } catch (e) {
      message(e.message, 'error');
    } finally {
      state.busy = false;
      const next = state.pending;
      state.pending = null;
      if (next) navigate(next);
      else document.body.dataset.busy = '0';
    }
  }

  function nodeParams(sign) {
    const n = state.nodes[state.selected] || { key: deviceType === 'storage' ? 'NSEncl' : 'Server' };
    const p = [['stime', state.sample], ['devicekey', deviceKey], ['device_type', deviceType], ['cfgtime', state.cfg],
               ['nodeseq', state.selected], ['nodekey', n.key], ['qsign', sign],
               // Only back and forward move by the number of samples.
               ['qnum', sign === '<' || sign === '>' ? document.getElementById('steps').value : '1']];
    return p;
  }

  function nodeAnswer(sign) {
    // The graphs chosen travel with every graph request and come back as the lines' flags.
    if (state.tab === 'graphs') return call('GraphDetails', [...nodeParams(sign), ['gr', state.mask || '']]);
    return call('StatusDetails', nodeParams(sign));
  }

  function drawSample(a) {
    const box = document.getElementById('sample');
    box.textContent = 'Sample ' + TAV.timeText(state.sample) +
      (a.startsample_time ? '  (logged ' + TAV.timeText(a.startsample_time) + ' to ' + TAV.timeText(a.endsample_time) + ')' : '');
    box.dataset.sample = state.sample;
  }

  function select(i) {
    state.selected = i;
    navigate('=');
  }

  // ---- panels
  function meter(a) {
    const m = /^(\d)\.gif$/.exec(String(a.status_meter || ''));
    const status = m ? Number(m[1]) : 0;
    const line = el('div', { class: 'status-line' },
      el('img', { src: status + '.gif', alt: statusName(status), title: statusName(status), class: 'meter' }),
      el('b', { text: statusName(status) }));
    if (a.status_text !== undefined) line.appendChild(appendText(el('span', { class: 'status-text' }), a.status_text));
    return line;
  }

  function heading(panel, title) {
    const n = state.nodes[state.selected];
    const h = el('h2');
    appendText(h, n ? n.name : '');
    h.appendChild(document.createTextNode(' \u2014 ' + title));
    panel.appendChild(h);
  }

  function launchButtons(panel) {
    const n = state.nodes[state.selected];
    if (deviceType === 'server' && n && n.key.split('-').pop() !== 'LD' && /(^|-)FCSB(-|$)/.test(n.key) && n.extra[0]) {
      panel.appendChild(el('p', {}, el('button', { id: 'to-enclosure', onclick: () => launch('storage', n.extra[0]) },
                                       'Open the enclosure at this sample')));
    }
    if (deviceType === 'storage' && q('from')) {
      panel.appendChild(el('p', {}, el('button', { id: 'to-server', onclick: () => launch('server', q('from')) },
                                       'Back to the server at this sample')));
    }
  }

  // A status value in the service's own number form (the answer's numbers lose their
  // trailing zeros on the way): 0 below 0.0001, four decimals below 1, three below 10, two
  // below 100, one below 1000, then whole. A value not logged stays empty.
  function statusNumber(v) {
    if (v === null || v === undefined || String(v).trim() === '') return '';
    const n = Number(v);
    if (!Number.isFinite(n)) return '';
    if (!(n >= 0.0001)) return '0';
    if (n >= 1000) return String(Math.round(n));
    return n.toFixed(n < 1 ? 4 : n < 10 ? 3 : n < 100 ? 2 : 1);
  }

  // The window the averages cover, and where some of its samples logged no value, how many
  // values each such average holds (the answer's ValueCounts, given only for those lines).
  function windowCaption(a) {
    const size = Number(a.analysis_samples);
    const span = size === 1 ? 'sample' : a.analysis_samples + ' samples';
    const caption = el('p', { class: 'muted window-caption' },
                       'Average, minimum and maximum over the last ' + span + ' of this configuration');
    const counts = Array.isArray(a.ValueCounts) ? a.ValueCounts : [];
    // By the place of each status line in the answer, as the counts are.
    const fewer = (a.Status || []).map((s, i) => [s, Number(counts[i])])
                                  .filter(([s, n]) => s instanceof StatusDetails && Number.isInteger(n) && n >= 0 &&
                                                      n < size);
    if (!fewer.length) {
      caption.appendChild(document.createTextNode('.'));
      return caption;
    }
    caption.appendChild(document.createTextNode('; fewer values were logged for '));
    fewer.forEach(([s, n], k) => {
      if (k > 0) caption.appendChild(document.createTextNode(k === fewer.length - 1 ? ' and ' : ', '));
      caption.appendChild(el('span', { class: 'metric-name' }, TAV.plainText(s.name)));
      caption.appendChild(document.createTextNode(' (' + (n === 0 ? 'none' : n) + ' of ' + size + ')'));
    });
    caption.appendChild(document.createTextNode('.'));
    return caption;
  }

  async function statusPanel(panel, a) {
    heading(panel, 'Status');
    panel.appendChild(meter(a));
    if (a.action_text !== undefined && String(a.action_text).trim()) {
      panel.appendChild(el('div', { class: 'status-line' }, el('b', { text: 'Recommended action:' }),
        appendText(el('span', { class: 'action-text' }), a.action_text)));
    }
    const rows = (a.Status || []).filter((s) => s instanceof StatusDetails);
    if (rows.length) {
      const body = el('tbody');
      let dashes = false;
      for (const s of rows) {
        // A name may break after each "/" ("Context Switches/Sec"), so the table fits a phone.
        const name = String(s.name).replace(/([^!<])\//g, '$1/\u200b');
        // A value not logged at the sample (or none logged in the window) is marked so.
        const cell = (v, i) => {
          const text = statusNumber(v);
          if (text !== '') return el('td', { class: 'number', text });
          dashes = true;
          return el('td', { class: 'number not-logged', text: '\u2013',
                            title: i === 0 ? 'Not logged at this sample' : 'Not logged in this window' });
        };
        body.appendChild(el('tr', {}, appendText(el('td', { class: 'metric' }), name),
          ...[s.current, s.average, s.minimum, s.maximum].map(cell)));
      }
      panel.appendChild(el('div', { class: 'scroll' }, el('table', { class: 'list status-details' },
        el('thead', {}, el('tr', {}, el('th', { text: 'Metric' }), el('th', { class: 'number', text: 'Current' }),
          el('th', { class: 'number', text: 'Average' }), el('th', { class: 'number', text: 'Minimum' }),
          el('th', { class: 'number', text: 'Maximum' }))), body)));
      // The dash's title needs a pointer: what it means stands under the table too.
      if (dashes) {
        panel.appendChild(el('p', { class: 'muted not-logged-note', text: '\u2013 Not logged: under Current, at this ' +
                                    'sample; under Average, Minimum and Maximum, at no sample of the window.' }));
      }
      panel.appendChild(windowCaption(a));
    } else {
      panel.appendChild(el('p', { class: 'muted', text: 'This component has no metrics of its own.' }));
    }
    launchButtons(panel);
  }

  function graphPanel(panel, a) {
    heading(panel, 'Graphs');
    panel.appendChild(meter(a));
    const labels = (a.Status || []).filter((s) => s instanceof StatusDetails);
    const graphs = (a.GraphValues || []).filter((g) => g instanceof GraphDetails);
    const times = (Array.isArray(a.GraphTimes) ? a.GraphTimes : []).map(String);
    if (!graphs.length) {
      panel.appendChild(el('p', { class: 'muted', text: 'No graph for this component at this sample.' }));
      return;
    }
    const grid = el('div', { class: 'graphs' });
    const drawLater = [];
    graphs.forEach((g, i) => {
      const label = labels[i] || { name: 'Value ' + (i + 1), shown: true };
      const box = el('div', { class: 'graph' + (label.shown ? '' : ' hidden'), 'data-graph': i });
      const check = el('input', { type: 'checkbox', title: 'Show this graph' });
      check.checked = label.shown;
      check.addEventListener('change', () => {
        state.mask = graphs.map((_, j) => (j === i ? (check.checked ? '1' : '0') : (labels[j] && !labels[j].shown ? '0' : '1'))).join('');
        navigate('=');
      });
      box.appendChild(el('div', { class: 'title' }, appendText(el('span'), label.name), check));
      // One graph control per graph and drawing.
      const series = TAVGraph.counterSeries({ name: TAV.plainText(label.name), values: g.values, scale: g.scale,
                                              sampleTimes: times, historySize: 1 });
      const control = TAVGraph.createControl(box, { unit: series.unit, rowLabels: series.times });
      control.area.style.width = '100%';
      grid.appendChild(box);
      if (label.shown) drawLater.push([control, series.text]);
    });
    panel.appendChild(grid);
    panel.appendChild(el('p', { class: 'muted', text: 'The last ' + Math.max(...graphs.map((g) => g.values.length)) +
                                                       ' samples of this configuration up to the sample shown.' }));
    requestAnimationFrame(() => drawLater.forEach(([control, text]) => {
      control.FillData(text, true);
      control.DrawData();
    }));
  }

  async function inventoryPanel(panel) {
    const n = state.nodes[state.selected] || { key: '' };
    const a = await call('InventoryDetails', [['devicekey', deviceKey], ['device_type', deviceType], ['nodekey', n.key],
                                             ['nodeseq', state.selected], ['cfgtime', state.cfg], ['stime', state.sample],
                                             ['qsign', '=']]);
    heading(panel, 'Inventory');
    const box = el('div', { class: 'lines inventory' });
    TAV.renderLines(box, a.Inventory || []);
    panel.appendChild(box);
    launchButtons(panel);
  }

  function issuesPanel(panel, a) {
    heading(panel, 'Configuration Issues');
    const lines = a.Inventory || [];
    if (!lines.length) {
      panel.appendChild(el('p', { class: 'muted', text: 'No configuration issues identified for this component.' }));
      return;
    }
    const box = el('div', { class: 'lines issues' });
    TAV.renderLines(box, lines);
    panel.appendChild(box);
  }

  async function analysisPanel(panel) {
    const a = await call('StaticAnalysisPageDetails', [['devicekey', deviceKey], ['device_type', deviceType], ['cfgtime', state.cfg]]);
    panel.appendChild(el('h2', { text: 'Static Analysis' }));
    const lines = a.SAData || [];
    if (!lines.length) {
      panel.appendChild(el('p', { class: 'muted', text: 'No static analysis was stored for this configuration.' }));
      return;
    }
    const box = el('div', { class: 'lines analysis' });
    TAV.renderLines(box, lines);
    panel.appendChild(box);
  }

  async function drawPanel() {
    const panel = document.createElement('div');
    const a = state.answer || {};
    if (state.tab === 'status') await statusPanel(panel, a);
    else if (state.tab === 'graphs') graphPanel(panel, a);
    else if (state.tab === 'inventory') await inventoryPanel(panel);
    else if (state.tab === 'issues') issuesPanel(panel, a);
    else await analysisPanel(panel);
    document.getElementById('panel').replaceChildren(...panel.childNodes);
  }

  function drawTabs() {
    const bar = TAV.emptied('tabs');
    for (const [id, text] of TABS) {
      bar.appendChild(el('button', {
        class: id === state.tab ? 'current' : null,
        'data-tab': id,
        onclick: () => {
          const wasGraphs = state.tab === 'graphs';
          state.tab = id;
          remember();
          drawTabs();
          // The graphs come with their own answer; the other tabs read the status answer.
          if (wasGraphs || id === 'graphs' || id === 'status' || id === 'issues') navigate('=');
          else drawPanel().catch((e) => message(e.message, 'error'));
        },
      }, text));
    }
  }

  // ---- a chosen time: the sample there, or the samples on either side of it
  // "YYYY-MM-DD HH:MM:SS" as the US form a server's session is started with.
  function usForm(t) {
    const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(t);
    if (!m) return '';
    const h = Number(m[4]);
    return m[2] + '/' + m[3] + '/' + m[1] + ' ' + String(h % 12 || 12).padStart(2, '0') + ':' + m[5] + ':' + m[6] +
           (h < 12 ? ' AM' : ' PM');
  }

  async function goToTime() {
    const chosen = document.getElementById('at').value.trim();
    if (!/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/.test(chosen)) {
      message('Enter the time as YYYY-MM-DD HH:MM:SS.', 'error');
      return;
    }
    try {
      const a = await call('PlaybackSessionDetails', [['devicekey', deviceKey], ['device_type', deviceType],
                                                      ['sampletime', deviceType === 'storage' ? chosen : usForm(chosen)],
                                                      ['rate', 1]], true);
      if (a.SampleTime === chosen) {
        state.sample = chosen;
        state.cfg = String(a.CfgTime);
        return navigate('=');
      }
      const r = await call('RedirectSessionDetails', [['device_type', deviceType], ['guid', serial], ['stime', chosen]]);
      const offer = document.getElementById('offer');
      offer.replaceChildren();
      appendText(offer, String(r.msg || ''));
      const go = (time, text, id) => {
        if (!time || !String(time).trim()) return;
        offer.appendChild(el('button', { id, onclick: () => { state.sample = String(time); state.cfg = ''; navigate('='); } },
                                 text + ' ' + TAV.timeText(time)));
      };
      go(r.PrevSampleTime, 'Go to the sample before,', 'offer-prev');
      go(r.NextSampleTime, 'Go to the sample after,', 'offer-next');
      offer.hidden = false;
    } catch (e) {
      message(e.message, 'error');
    }
  }

  // ---- between a server's enclosure node and the enclosure's own session
  async function launch(toType, guid) {
    try {
      const p = [['guid', guid], ['skey', deviceKey], ['device_type', toType], ['stime', state.sample]];
      if (toType === 'storage') p.push(['id', state.selected + 1]);
      const a = await call('LaunchSessionDetails', p);
      if (a.msg !== 'success') {
        message(typeof a.msg === 'string' ? a.msg : 'No data available for the linked sample.', 'info');
        return;
      }
      const next = new URLSearchParams({ devicekey: String(a.DeviceKey), device_type: toType, serial: guid,
                                         stime: String(a.SampleTime), cfgtime: String(a.CfgTime) });
      if (toType === 'storage') next.set('from', serial);
      window.location.href = 'PlaybackSession.htm?' + next.toString();
    } catch (e) {
      message(e.message, 'error');
    }
  }

  function drawBar() {
    const bar = document.getElementById('bar');
    const button = (id, text, title, action) => el('button', { id, title, onclick: action }, text);
    bar.append(
      button('first', '|<', 'First sample', () => navigate('|<')),
      button('prev-change', '<B', 'Previous change of performance state', () => navigate('<B')),
      button('back', '<', 'Back by the number of samples', () => navigate('<')),
      el('input', { id: 'steps', type: 'text', inputmode: 'numeric', pattern: STEP_PATTERN, required: '',
                    value: isStepCount(q('steps')) ? q('steps') : '1',
                    title: 'Number of samples: a whole number of 1 or more', 'aria-label': 'Number of samples' }),
      button('forward', '>', 'Forward by the number of samples', () => navigate('>')),
      button('next-change', 'B>', 'Next change of performance state', () => navigate('>B')),
      button('latest', '>|', 'Latest sample', () => navigate('>|')),
      el('span', { id: 'sample', class: 'sample-time' }),
      el('input', { id: 'at', type: 'text', placeholder: 'YYYY-MM-DD HH:MM:SS', title: 'A time to show' }),
      button('go', 'Go', 'Show the sample at this time', goToTime));
  }

  // A count typed in the box stays in the address as soon as it is a count.
  function keepSteps() {
    const steps = document.getElementById('steps');
    steps.addEventListener('change', () => {
      if (!isStepCount(steps.value)) return;
      const p = new URLSearchParams(window.location.search);
      p.set('steps', steps.value);
      history.replaceState(null, '', '?' + p.toString());
    });
  }

  function legend() {
    const box = document.getElementById('legend');
    for (let s = 0; s <= 4; ++s) box.appendChild(el('span', { class: 'item' }, statusDot(s), statusName(s)));
  }

  ToolsPage.frame('Playback.htm');
  drawBar();
  keepSteps();
  drawTabs();
  legend();
  if (!deviceKey || !state.sample) {
    message('No session was chosen. Start one on the Playback page.', 'info');
  } else {
    navigate('=');
  }
})();
