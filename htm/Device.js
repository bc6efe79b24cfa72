'use strict';
// One monitored server or storage enclosure: its component tree with the status of every
// node, and for the chosen node its status, graphs, inventory, configuration issues and the
// server's static analysis. Refreshed at the device's sampling interval.
(() => {
  const { el, call, appendText, renderLines, statusDot, statusName } = TAV;
  const deviceKey = TAV.queryParam('device_key') || '';
  const deviceType = TAV.queryParam('device_type') === 'storage' ? 'storage' : 'server';
  const TABS = [
    ['status', 'Status'],
    ['graphs', 'Graphs'],
    ['inventory', 'Inventory'],
    ['issues', 'Configuration Issues'],
  ];
  if (deviceType === 'server') TABS.push(['analysis', 'Static Analysis']);

  const state = {
    nodes: [],              // TreeDetails in file order
    byKey: new Map(),
    status: new Map(),      // node key -> subtree status
    cfgTime: '',
    selected: TAV.queryParam('key') || '',
    tab: TAV.queryParam('tab') || 'status',
    timer: 15,
    refreshHandle: 0,
    serverName: '',
    active: null,           // whether the engine analyses the device; null before the first answer
  };
  if (!TABS.some((t) => t[0] === state.tab)) state.tab = 'status';

  // ---- constructors the answers call
  function TreeDetails(parentKey, depth, key, name, flag, typeName, ...rest) {
    this.parentKey = String(parentKey);
    this.depth = Number(depth);
    this.key = String(key);
    this.name = String(name);
    this.flag = flag;
    this.typeName = String(typeName);
    this.extra = rest;
  }
  function TreeStatus(key, status) {
    this.key = String(key);
    this.status = Number(status);
  }
  function StatusDetails(name, current, average, minimum, maximum) {
    Object.assign(this, { name, current, average, minimum, maximum });
  }
  function GraphDetails(name, current, average, minimum, maximum, values, scale, shown) {
    Object.assign(this, { name, current, average, minimum, maximum, scale });
    this.values = String(values || '').split(',').filter((v) => v.trim() !== '').map(Number);
    this.shown = String(shown) !== '0';
  }
  const ctors = { TreeDetails, TreeStatus, StatusDetails, GraphDetails };

  // The graphs chosen for a node, kept in the browser across reloads.
  const maskKey = (key) => 'tav.graphs.' + deviceType + '.' + deviceKey + '.' + key;
  const storedMask = (key) => {
    try {
      return localStorage.getItem(maskKey(key)) || '';
    } catch (e) {
      return '';
    }
  };
  const storeMask = (key, mask) => {
    try {
      localStorage.setItem(maskKey(key), mask);
    } catch (e) {
      // private windows may refuse storage; the choice then lasts until the next reload
    }
  };

  // The node and tab shown are in the address, so links and the Back button lead back to them.
  function remember(push) {
    const params = new URLSearchParams(window.location.search);
    params.set('key', state.selected);
    params.set('tab', state.tab);
    const url = '?' + params.toString();
    if (url === window.location.search) return;
    if (push) history.pushState(null, '', url);
    else history.replaceState(null, '', url);
  }
  window.addEventListener('popstate', () => {
    const key = TAV.queryParam('key') || '';
    const tab = TAV.queryParam('tab') || 'status';
    state.selected = state.byKey.has(key) ? key : (state.nodes[0] || {}).key || '';
    state.tab = TABS.some((t) => t[0] === tab) ? tab : 'status';
    markSelected();
    drawTabs();
    showTab();
  });
  const deviceParams = (withKey) => {
    const p = [];
    if (withKey) p.push(['key', state.selected]);
    p.push(['device_key', deviceKey], ['device_type', deviceType]);
    return p;
  };

  // ---- heading
  async function loadHeading() {
    const a = await call('MenuDetails', deviceParams(false), { ctors });
    if (a.server_name === undefined) return;
    state.serverName = TAV.nameText(a.server_name);
    document.title = TAV.nameText(a.server_name) + ' - Workload Advisor Kit';
    TAV.appendName(TAV.emptied('device-name'), a.server_name);
    const head = TAV.emptied('device-head');
    const item = (label, value) => {
      if (value === undefined) return;
      head.appendChild(el('span', {}, label + ': ', appendText(el('b'), String(value))));
    };
    if (deviceType === 'server') {
      item('Address', a.server_ip === undefined ? undefined : TAV.hostOnly(a.server_ip));
      item('Operating system', a.os_name);
      item('Mode', a.mode_of_operation);
    } else {
      item('Statistics logged', String(a.mode_of_operation) === '1' ? 'Yes' : 'No');
    }
    item('Sampling interval', a.sampling_freq + ' s');
    item('Samples analyzed', a.num_of_samples);
  }

  // ---- tree
  async function loadTree() {
    const a = await call('TreeInput', deviceParams(false), { ctors });
    if (a.errno !== undefined) {
      TAV.showMessage('The product database cannot be reached.', 'error');
      return false;
    }
    const nodes = (a.Tree || []).filter((n) => n instanceof TreeDetails);
    if (nodes.length === 0) {
      TAV.showMessage('This device is not monitored, or its configuration has not been loaded yet.', 'info');
      state.nodes = [];
      drawTree();
      return false;
    }
    TAV.showMessage('');
    state.nodes = nodes;
    state.byKey = new Map(nodes.map((n) => [n.key, n]));
    state.cfgTime = a.cfg_time || '';
    if (!state.byKey.has(state.selected)) state.selected = nodes[0].key;
    remember(false);
    drawTree();
    return true;
  }

  function drawTree() {
    const box = TAV.emptied('tree');
    const children = new Map();
    const roots = [];
    for (const n of state.nodes) {
      if (state.byKey.has(n.parentKey) && n.parentKey !== n.key) {
        if (!children.has(n.parentKey)) children.set(n.parentKey, []);
        children.get(n.parentKey).push(n);
      } else {
        roots.push(n);
      }
    }
    const list = (items) => {
      const ul = el('ul');
      for (const n of items) {
        const kids = children.get(n.key) || [];
        const li = el('li', { 'data-key': n.key });
        const toggle = el('span', { class: 'toggle', text: kids.length ? '\u25be' : '' });
        if (kids.length) {
          TAV.clickable(toggle, () => {
            li.classList.toggle('closed');
            toggle.textContent = li.classList.contains('closed') ? '\u25b8' : '\u25be';
            toggle.setAttribute('aria-expanded', String(!li.classList.contains('closed')));
          }, 'Open or close');
          toggle.setAttribute('aria-expanded', 'true');
        }
        const label = el('span', { class: 'node' + (n.key === state.selected ? ' selected' : ''), 'data-key': n.key });
        const isRoot = !state.byKey.has(n.parentKey) || n.parentKey === n.key;
        if (isRoot && state.serverName && deviceType === 'server') {
          // The root is the server itself: its name, with the model the tree calls it by.
          label.append(statusDot(state.status.get(n.key)), el('span', { class: 'name', text: state.serverName }),
                       TAV.appendName(el('span', { class: 'root-model' }), n.name));
        } else {
          label.append(statusDot(state.status.get(n.key)), TAV.appendName(el('span', { class: 'name' }), n.name));
        }
        TAV.clickable(label, () => select(n.key));
        label.setAttribute('role', 'treeitem');
        li.append(toggle, label);
        if (kids.length) li.appendChild(list(kids));
        ul.appendChild(li);
      }
      return ul;
    };
    box.appendChild(list(roots));
  }

  function paintStatus() {
    for (const label of document.querySelectorAll('#tree .node')) {
      const s = state.status.get(label.dataset.key);
      const dot = label.querySelector('.dot');
      const fresh = statusDot(s);
      dot.replaceWith(fresh);
    }
  }

  async function updateStatus() {
    const a = await call('TreeUpdate', [...deviceParams(false), ['cfg_time', state.cfgTime]], { ctors });
    if (a.cfg_time === undefined) {
      TAV.showMessage('This device is not monitored at the moment.', 'info');
      return false;
    }
    TAV.showMessage('');
    if (typeof a.timer === 'number' && a.timer > 0) state.timer = a.timer;
    const lines = (a.TreeArray || []).filter((t) => t instanceof TreeStatus);
    state.status = new Map(lines.map((t) => [t.key, t.status]));
    return a.reload_tree === true;
  }

  // ---- node panels
  function markSelected() {
    for (const label of document.querySelectorAll('#tree .node'))
      label.classList.toggle('selected', label.dataset.key === state.selected);
  }

  function select(key) {
    state.selected = key;
    remember(true);
    markSelected();
    showTab();
  }

  function drawTabs() {
    const bar = TAV.emptied('tabs');
    for (const [id, text] of TABS) {
      bar.appendChild(el('button', {
        class: id === state.tab ? 'current' : null,
        'data-tab': id,
        onclick: () => { state.tab = id; remember(true); drawTabs(); showTab(); },
      }, text));
    }
  }

  let panelRequest = 0;
  async function showTab() {
    const request = ++panelRequest;
    const panel = document.createElement('div');
    try {
      if (state.tab === 'status') await statusPanel(panel);
      else if (state.tab === 'graphs') await graphPanel(panel);
      else if (state.tab === 'inventory') await inventoryPanel(panel);
      else if (state.tab === 'issues') await issuesPanel(panel);
      else await analysisPanel(panel);
    } catch (e) {
      panel.replaceChildren(el('p', { class: 'muted', text: 'The engine did not answer: ' + e.message }));
    }
    // A slower answer for a node no longer shown is dropped.
    if (request === panelRequest) document.getElementById('panel').replaceChildren(...panel.childNodes);
  }

  function heading(panel, a, title) {
    const h = el('h2');
    TAV.appendName(h, a.navigation_text !== undefined ? a.navigation_text : (state.byKey.get(state.selected) || {}).name || '');
    if (title) h.appendChild(document.createTextNode(' \u2014 ' + title));
    panel.appendChild(h);
  }

  function meter(a) {
    const m = /^(\d)\.gif$/.exec(String(a.status_meter || ''));
    const status = m ? Number(m[1]) : 0;
    const line = el('div', { class: 'status-line' },
      el('img', { src: status + '.gif', alt: statusName(status), title: statusName(status), class: 'meter' }),
      el('b', { text: statusName(status) }));
    if (a.status_text !== undefined && a.status_text !== -10) line.appendChild(appendText(el('span', { class: 'status-text' }), a.status_text));
    return line;
  }

  function sampleTime(a) {
    if (a.sample_Time) state.lastSample = a.sample_Time;
    return el('div', { class: 'sample-time', text: a.sample_Time ? 'Sample time: ' + a.sample_Time : 'Not sampled yet' });
  }

  function noAnswer(panel) {
    panel.appendChild(el('p', { class: 'muted', text: 'This device is not monitored at the moment.' }));
  }

  async function statusPanel(panel) {
    const a = await call('GetStatusDetails', deviceParams(true), { ctors });
    if (a.navigation_text === undefined) return noAnswer(panel);
    heading(panel, a, 'Status');
    panel.appendChild(meter(a));
    if (a.action_text) {
      panel.appendChild(el('div', { class: 'status-line' }, el('b', { text: 'Recommended action:' }),
        appendText(el('span', { class: 'action-text' }), a.action_text)));
    }
    const rows = (a.Status || []).filter((s) => s instanceof StatusDetails);
    if (rows.length) {
      const table = el('table', { class: 'list status-details' },
        el('thead', {}, el('tr', {},
          el('th', { text: 'Metric' }), el('th', { class: 'number', text: 'Current' }),
          el('th', { class: 'number', text: 'Average' }), el('th', { class: 'number', text: 'Minimum' }),
          el('th', { class: 'number', text: 'Maximum' }))));
      const body = el('tbody');
      for (const s of rows) {
        body.appendChild(el('tr', {},
          appendText(el('td', { class: 'metric' }), s.name),
          el('td', { class: 'number', text: String(s.current) }), el('td', { class: 'number', text: String(s.average) }),
          el('td', { class: 'number', text: String(s.minimum) }), el('td', { class: 'number', text: String(s.maximum) })));
      }
      table.appendChild(body);
      panel.appendChild(el('div', { class: 'scroll' }, table));
    } else {
      panel.appendChild(el('p', { class: 'muted', text: 'This component has no metrics of its own.' }));
    }
    panel.appendChild(sampleTime(a));
  }

  async function graphPanel(panel) {
    const key = state.selected;
    const mask = storedMask(key);
    const params = deviceParams(true);
    const a = mask
      ? await call('GetGraphDetails', [...params, ['graph', mask]], { post: true, ctors })
      : await call('GetGraphDetails', params, { ctors });
    if (a.navigation_text === undefined) return noAnswer(panel);
    heading(panel, a, 'Graphs');
    panel.appendChild(meter(a));
    const graphs = (a.Graph || []).filter((g) => g instanceof GraphDetails);
    if (!graphs.length) {
      panel.appendChild(el('p', { class: 'muted', text: 'This component has no graphs.' }));
    } else {
      panel.appendChild(el('p', { class: 'muted',
        text: 'The last ' + Math.max(...graphs.map((g) => g.values.length)) + ' samples; analysis over ' + a.num_of_samples + ' samples.' }));
    }
    const grid = el('div', { class: 'graphs' });
    const drawLater = [];
    graphs.forEach((g, i) => {
      const box = el('div', { class: 'graph' + (g.shown ? '' : ' hidden'), 'data-graph': i });
      const check = el('input', { type: 'checkbox', title: 'Show this graph' });
      check.checked = g.shown;
      check.addEventListener('change', () => {
        const current = graphs.map((x, j) => (j === i ? (check.checked ? '1' : '0') : (x.shown ? '1' : '0'))).join('');
        storeMask(key, current);
        showTab();
      });
      box.appendChild(el('div', { class: 'title' }, appendText(el('span'), g.name), check));
      box.appendChild(el('div', { class: 'figures',
        text: 'Current ' + g.current + ' \u00b7 Average ' + g.average + ' \u00b7 Minimum ' + g.minimum +
              ' \u00b7 Maximum ' + g.maximum + (TAVGraph.unitOf(TAV.plainText(g.name)) ? ' ' + TAVGraph.unitOf(TAV.plainText(g.name)) : '') }));
      // One graph control per graph and drawing; a graph not shown is never filled.
      const series = TAVGraph.counterSeries({
        name: TAV.plainText(g.name), values: g.values, scale: g.scale, sampleTime: a.sample_Time, interval: a.timer });
      const control = TAVGraph.createControl(box, { unit: series.unit, rowLabels: series.times });
      control.area.style.width = '100%';
      grid.appendChild(box);
      if (g.shown) drawLater.push([control, series.text]);
    });
    panel.appendChild(grid);
    panel.appendChild(sampleTime(a));
    // Drawn once the panel is on the page and the charts have their size.
    requestAnimationFrame(() => drawLater.forEach(([control, text]) => {
      control.FillData(text, true);
      control.DrawData();
    }));
  }

  async function inventoryPanel(panel) {
    const a = await call('InventoryDetails', deviceParams(true), { ctors });
    if (a.navigation_text === undefined) return noAnswer(panel);
    heading(panel, a, 'Inventory');
    const lines = el('div', { class: 'lines inventory' });
    renderLines(lines, a.Inventory || []);
    panel.appendChild(lines);
    panel.appendChild(sampleTime(a));
  }

  async function issuesPanel(panel) {
    const a = await call('GetCfgIssues', deviceParams(true), { ctors });
    heading(panel, {}, 'Configuration Issues');
    const lines = a.Inventory || [];
    if (!lines.length) {
      panel.appendChild(el('p', { class: 'muted', text: 'No configuration issues identified for this component.' }));
      return;
    }
    const box = el('div', { class: 'lines issues' });
    renderLines(box, lines);
    panel.appendChild(box);
  }

  async function analysisPanel(panel) {
    const a = await call('StaticAnalysis', deviceParams(false), { ctors });
    panel.appendChild(el('h2', { text: 'Static Analysis' }));
    const lines = a.Inventory || [];
    if (!lines.length) return noAnswer(panel);
    const box = el('div', { class: 'lines analysis' });
    renderLines(box, lines);
    panel.appendChild(box);
  }

  // ---- the agent: a device the engine stopped analysing after it had been analysed has lost
  // its agent; its values would otherwise stay on the page as if they were current.
  async function checkAgent() {
    const a = await call('IsDeviceActive', deviceParams(false));
    if (typeof a.Active !== 'boolean') return;
    const down = a.Active === false && state.active === true;
    if (a.Active === true) state.active = true;
    document.body.classList.toggle('agent-down', down);
    const box = document.getElementById('agent');
    box.hidden = !down;
    if (down) {
      box.textContent = 'agent not answering: the ' + (deviceType === 'server' ? 'server' : 'enclosure') +
        ' has not been sampled since ' + (state.lastSample || 'the page was opened') + '; the values shown are from then.';
    }
  }

  // ---- refresh at the sampling interval
  async function refresh() {
    clearTimeout(state.refreshHandle);
    try {
      if (!state.nodes.length) {
        if (await loadTree()) {
          await loadHeading();
          await updateStatus();
          drawTree();
          showTab();
        }
      } else if (await updateStatus()) {
        await loadTree();
        await loadHeading();
        await updateStatus();
        drawTree();
        showTab();
      } else {
        paintStatus();
        if (state.tab !== 'analysis') showTab();
      }
      await checkAgent();
      TAV.markFresh();
    } catch (e) {
      TAV.markStale('The engine does not answer (' + e.message + ').');
    }
    state.refreshHandle = setTimeout(refresh, Math.max(5, state.timer) * 1000);
  }

  function legend() {
    const box = document.getElementById('legend');
    for (let s = 0; s <= 4; ++s) box.appendChild(el('span', { class: 'item' }, statusDot(s), statusName(s)));
  }

  async function start() {
    TAV.frame('');
    const agent = el('div', { id: 'agent', class: 'message error', role: 'status' });
    agent.hidden = true;
    document.querySelector('main').insertBefore(agent, document.getElementById('message'));
    legend();
    drawTabs();
    if (!deviceKey) {
      TAV.showMessage('No device was chosen. Pick one on the monitored servers or storage list.', 'info');
      return;
    }
    try {
      await loadHeading();
      if (await loadTree()) {
        await updateStatus();
        drawTree();
        await showTab();
        await checkAgent();
      }
    } catch (e) {
      TAV.markStale('The engine does not answer (' + e.message + ').');
    }
    state.refreshHandle = setTimeout(refresh, Math.max(5, state.timer) * 1000);
  }
  start();
})();
