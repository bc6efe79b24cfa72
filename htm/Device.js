'use strict';
// One monitored server or storage enclosure: its component tree with the status of every
// node, and for the chosen node its status, graphs, inventory, configuration issues and the
// server's static analysis. Refreshed at the device's sampling interval.
//
// A node's panel names its own state and, when a node below it is at least as bad and Minor
// or worse, the worst node below with a link to it. On a phone the chosen node's panel comes
// before the tree, the page opens on the device's worst node, and the tree opens only along
// the path to it.
(() => {
  const { el, call, appendText, renderLines, statusDot, statusName } = TAV;
  const deviceKey = TAV.queryParam('device_key') || '';
  const deviceType = TAV.queryParam('device_type') === 'storage' ? 'storage' : 'server';
  const addressKey = TAV.queryParam('key') || '';  // the node the address named as the page opened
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
    children: new Map(),    // node key -> keys of its children, in tree order
    own: new Map(),         // node key -> the node's own status, as far as read since the last tree status
    status: new Map(),      // node key -> subtree status
    cfgTime: '',
    selected: addressKey,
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
  const phone = () => window.matchMedia('(max-width: 720px)').matches;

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
    state.children = new Map();
    for (const n of nodes) {
      if (!isRoot(n)) {
        if (!state.children.has(n.parentKey)) state.children.set(n.parentKey, []);
        state.children.get(n.parentKey).push(n.key);
      }
    }
    state.own = new Map();
    state.cfgTime = a.cfg_time || '';
    if (!state.byKey.has(state.selected)) state.selected = nodes[0].key;
    remember(false);
    drawTree();
    return true;
  }

  function isRoot(n) {
    return !state.byKey.has(n.parentKey) || n.parentKey === n.key;
  }

  // Opens or closes a branch of the drawn tree.
  // The keys above a node, up to the root.
  function ancestors(key) {
    const above = [];
    for (let n = state.byKey.get(key); n && !isRoot(n); n = state.byKey.get(n.parentKey)) above.push(n.parentKey);
    return above;
  }

  // Opens the branches that lead to the node.
  function reveal(key) {
    for (const k of ancestors(key)) {
      const li = document.querySelector('#tree li[data-key="' + CSS.escape(k) + '"]');
      if (li) TAV.setTreeOpen(li, true);
    }
  }

  // Closes every branch but those on the way to the given nodes; the rest is one tap away.
  function foldTo(keys) {
    const path = new Set([...state.nodes.filter(isRoot).map((n) => n.key), ...keys.flatMap((k) => ancestors(k))]);
    for (const li of document.querySelectorAll('#tree li')) TAV.setTreeOpen(li, path.has(li.dataset.key));
    const box = document.getElementById('tree');
    const all = el('button', { class: 'tree-all', id: 'tree-all', type: 'button' }, 'Show all nodes');
    all.addEventListener('click', () => {
      for (const li of document.querySelectorAll('#tree li')) TAV.setTreeOpen(li, true);
      all.remove();
    });
    box.insertBefore(all, box.firstChild);
  }

  function drawTree() {
    const box = TAV.emptied('tree');
    const roots = state.nodes.filter(isRoot);
    const list = (items) => {
      const ul = el('ul');
      for (const n of items) {
        const kids = (state.children.get(n.key) || []).map((k) => state.byKey.get(k));
        const li = el('li', { 'data-key': n.key });
        const toggle = TAV.treeToggle(li, kids.length > 0);
        const label = el('span', { class: 'node' + (n.key === state.selected ? ' selected' : ''), 'data-key': n.key });
        if (isRoot(n) && state.serverName && deviceType === 'server') {
          // The root is the server itself: its name, with the model the tree calls it by.
          label.append(statusDot(state.status.get(n.key)), el('span', { class: 'name', text: state.serverName }),
                       TAV.appendName(el('span', { class: 'root-model' }), n.name));
        } else {
          label.append(statusDot(state.status.get(n.key)), TAV.appendName(el('span', { class: 'name' }), n.name));
        }
        TAV.clickable(label, () => {
          select(n.key);
          // On a phone the panel is above the tree: the node's status is shown where it is read.
          if (phone()) document.getElementById('tabs').scrollIntoView({ block: 'start' });
        });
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
    state.own = new Map();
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
    reveal(key);
    markSelected();
    showTab();
  }

  // ---- the worst node below a node
  // The tree status of a node is the worst of its own status and its children's tree status.
  // A node none of whose children reaches its tree status is itself at that status; otherwise
  // its own status is read from its status details.
  const treeStatus = (key) => {
    const s = state.status.get(key);
    return Number.isInteger(s) && s >= 0 && s <= 4 ? s : 0;
  };

  async function ownStatus(key) {
    if (!state.own.has(key)) {
      const a = await call('GetStatusDetails', [['key', key], ['device_key', deviceKey], ['device_type', deviceType]], { ctors });
      state.own.set(key, a.navigation_text === undefined ? null : meterStatus(a));
    }
    return state.own.get(key);
  }

  // The worst node below `key` when it is Minor or worse: of the nodes at the worst status, the
  // nearest to the node (the fewest levels down), and of those the first in tree order. The
  // nearest is the part the node's analysis names (an enclosure's busy bus before the drives
  // and servers that load it). Answers { key, status } or null.
  async function worstBelow(key) {
    const kids = state.children.get(key) || [];
    const worst = Math.max(0, ...kids.map(treeStatus));
    if (worst < 2) return null;
    let level = kids.filter((k) => treeStatus(k) === worst);
    while (level.length) {
      for (const k of level) {
        const below = (state.children.get(k) || []).some((c) => treeStatus(c) === worst);
        if (!below || (await ownStatus(k)) === worst) return { key: k, status: worst };
      }
      level = level.flatMap((k) => (state.children.get(k) || []).filter((c) => treeStatus(c) === worst));
    }
    return null;
  }

  // The line of a panel that names the worst node below the shown one, linked to it.
  async function worstLine(key, own) {
    const worst = await worstBelow(key);
    if (!worst || worst.status < own) return null;
    const node = state.byKey.get(worst.key);
    const params = new URLSearchParams(window.location.search);
    params.set('key', worst.key);
    params.set('tab', 'status');
    const link = TAV.appendName(el('a', { href: '?' + params.toString(), class: 'worst-link', 'data-key': worst.key }),
                                node ? node.name : worst.key);
    link.addEventListener('click', (e) => {
      e.preventDefault();
      state.tab = 'status';
      drawTabs();
      select(worst.key);
    });
    return el('div', { class: 'status-line worst-below', 'data-key': worst.key, 'data-status': String(worst.status) },
      el('span', { text: 'Worst below it:' }), statusDot(worst.status), link,
      el('span', { text: '(' + statusName(worst.status) + ')' }));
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

  function meterStatus(a) {
    const m = /^(\d)\.gif$/.exec(String(a.status_meter || ''));
    return m ? Number(m[1]) : 0;
  }

  // The node's own state and its status text; then the worst node below it, when there is one.
  async function stateLines(panel, a, key) {
    const own = meterStatus(a);
    state.own.set(key, own);
    panel.appendChild(meter(a));
    const worst = await worstLine(key, own);
    if (worst) panel.appendChild(worst);
  }

  function meter(a) {
    const status = meterStatus(a);
    const line = el('div', { class: 'status-line' },
      el('img', { src: status + '.gif', alt: statusName(status), title: statusName(status), class: 'meter' }),
      el('b', { text: statusName(status) }));
    if (a.status_text !== undefined && a.status_text !== -10) line.appendChild(appendText(el('span', { class: 'status-text' }), a.status_text));
    return line;
  }

  function sampleTime(a) {
    if (a.sample_Time) state.lastSample = TAV.timeText(a.sample_Time);
    return el('div', { class: 'sample-time', text: a.sample_Time ? 'Sample time: ' + TAV.timeText(a.sample_Time) : 'Not sampled yet' });
  }

  function noAnswer(panel) {
    panel.appendChild(el('p', { class: 'muted', text: 'This device is not monitored at the moment.' }));
  }

  async function statusPanel(panel) {
    const key = state.selected;
    const a = await call('GetStatusDetails', deviceParams(true), { ctors });
    if (a.navigation_text === undefined) return noAnswer(panel);
    heading(panel, a, 'Status');
    await stateLines(panel, a, key);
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
    await stateLines(panel, a, key);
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

  // Reads the tree status and draws the tree and the panel of a newly read tree. On a phone
  // the tree opens only along the way to the worst node and the chosen one, and a page that
  // opens on a device without a node in its address opens on the worst node.
  async function drawDevice(opening) {
    await updateStatus();
    let fold = null;
    if (phone()) {
      const root = state.nodes.find(isRoot);
      const worst = root ? await worstBelow(root.key) : null;
      if (opening && worst && !addressKey) {
        state.selected = worst.key;
        remember(false);
      }
      fold = worst ? [worst.key, state.selected] : [state.selected];
    }
    drawTree();
    if (fold) foldTo(fold);
  }

  // ---- refresh at the sampling interval
  async function refresh() {
    clearTimeout(state.refreshHandle);
    try {
      if (!state.nodes.length) {
        if (await loadTree()) {
          await loadHeading();
          await drawDevice(true);
          showTab();
        }
      } else if (await updateStatus()) {
        await loadTree();
        await loadHeading();
        await drawDevice(false);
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
        await drawDevice(true);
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
