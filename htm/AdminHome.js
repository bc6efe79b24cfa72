// Home page: the monitored servers, worst status first, each with its worst subsystem, and
// the count of servers per status. Refreshed at the shortest sampling interval of the
// servers; greys when the engine stops answering.
'use strict';
(() => {
  const { el, call, appendText } = TAV;
  const MAX_PAGES = 50;

  function LicensedServer(key, serial, name, ip, monitored, mode, seconds, samples, product) {
    Object.assign(this, { key, serial, name, ip, monitored: Number(monitored) === 1, mode, seconds: Number(seconds), samples, product });
  }
  function TreeDetails(parentKey, depth, key, name) {
    Object.assign(this, { parentKey: String(parentKey), key: String(key), name: String(name) });
  }
  function TreeStatus(key, status) {
    Object.assign(this, { key: String(key), status: Number(status) });
  }

  function LicensedStorage(key, serial, name, log, samples, model) {
    Object.assign(this, { key, serial, name, model });
  }

  const trees = new Map(); // serial -> { cfgTime, nodes } of the server's configuration tree
  let handle = 0;
  let interval = 15; // seconds between refreshes: the shortest sampling interval

  // Every monitored server, over as many pages as the list has.
  async function monitoredServers() {
    const rows = [];
    for (let page = 1; page <= MAX_PAGES; ++page) {
      const a = await call('GetLicensedServerList', [['view_filter', 1], ['sort_column', 1], ['sort_order', 0], ['page_no', page]],
                           { ctors: { LicensedServer } });
      if (a.errno !== undefined) return null;
      rows.push(...(a.Server || []).filter((r) => r instanceof LicensedServer));
      if (page * 100 >= (Number(a.total_servers) || 0)) break;
    }
    return rows;
  }

  // The server's own status and its worst subsystem, from the status of its tree; the
  // subsystem names are read again only when its configuration changed.
  async function statusOf(row) {
    const params = [['device_key', row.serial], ['device_type', 'server']];
    const known = trees.get(row.serial) || { cfgTime: '', nodes: [] };
    const u = await call('TreeUpdate', [...params, ['cfg_time', known.cfgTime]], { ctors: { TreeStatus } });
    if (u.cfg_time === undefined) return { status: null, worst: null };
    const statuses = (u.TreeArray || []).filter((t) => t instanceof TreeStatus);
    const root = statuses[statuses.length - 1];
    if (!known.nodes.length || u.reload_tree === true || known.cfgTime !== u.cfg_time) {
      const t = await call('TreeInput', params, { ctors: { TreeDetails } });
      known.nodes = (t.Tree || []).filter((n) => n instanceof TreeDetails);
      known.cfgTime = String(u.cfg_time);
      trees.set(row.serial, known);
    }
    const byKey = new Map(known.nodes.map((n) => [n.key, n]));
    let worst = null;
    for (const s of statuses) {
      const node = byKey.get(s.key);
      if (node && root && node.parentKey === root.key && s.status >= 2 && (!worst || s.status > worst.status))
        worst = { name: node.name, status: s.status };
    }
    return { status: root ? root.status : 0, worst };
  }

  // Every enclosure the monitored servers see, each with its status.
  async function enclosures() {
    const rows = [];
    for (let page = 1; page <= MAX_PAGES; ++page) {
      const a = await call('GetLicensedStorageList', [['view_mode', 0], ['sort_column', 1], ['sort_order', 0], ['page_no', page]],
                           { ctors: { LicensedStorage } });
      if (a.errno !== undefined) return [];
      rows.push(...(a.Storage || []).filter((r) => r instanceof LicensedStorage));
      if (page * 100 >= (Number(a.total_servers) || 0)) break;
    }
    return rows;
  }

  function countsInto(id, statuses) {
    const counts = [0, 0, 0, 0, 0];
    for (const s of statuses) ++counts[s === null ? 0 : s];
    const box = TAV.emptied(id);
    for (let s = 4; s >= 0; --s) {
      box.appendChild(el('span', { class: 'count', 'data-status': s }, TAV.statusDot(s),
        TAV.statusName(s) + ': ', el('b', { text: String(counts[s]) })));
    }
  }

  async function drawEnclosures(rows) {
    const cells = rows.map(() => el('td', { class: 'status', text: '\u2026' }));
    const statuses = await Promise.all(rows.map((r, i) => TAV.deviceStatus('storage', r.serial, r.name, cells[i])));
    const order = rows.map((r, i) => i)
      .sort((a, b) => (statuses[b] || 0) - (statuses[a] || 0) || TAV.nameText(rows[a].name).localeCompare(TAV.nameText(rows[b].name)));
    countsInto('enclosure-counts', statuses);
    const table = TAV.emptied('enclosures');
    table.appendChild(el('thead', {}, el('tr', {}, ...['Status', 'Name', 'Serial Number', 'Model'].map((t) => el('th', { text: t })))));
    const body = el('tbody');
    for (const i of order) {
      const r = rows[i];
      body.appendChild(el('tr', { 'data-serial': r.serial, 'data-status': statuses[i] === null ? '' : statuses[i] }, cells[i],
        el('td', { class: 'name' }, TAV.deviceLink(r.serial, 'storage', r.name)), el('td', { text: r.serial }),
        TAV.appendName(el('td'), r.model)));
    }
    if (!rows.length) {
      body.appendChild(el('tr', {}, el('td', { colspan: 4, class: 'muted',
        text: 'No storage enclosure is seen by the monitored servers.' })));
    }
    table.appendChild(body);
  }

  function draw(rows) {
    const counts = [0, 0, 0, 0, 0];
    for (const r of rows) ++counts[r.status === null ? 0 : r.status];
    const box = TAV.emptied('counts');
    for (let s = 4; s >= 0; --s) {
      box.appendChild(el('span', { class: 'count', 'data-status': s }, TAV.statusDot(s),
        TAV.statusName(s) + ': ', el('b', { text: String(counts[s]) })));
    }

    // Worst first; servers of the same status by name.
    rows.sort((a, b) => (b.status || 0) - (a.status || 0) || TAV.nameText(a.name).localeCompare(TAV.nameText(b.name)));
    const table = TAV.emptied('servers');
    table.appendChild(el('thead', {}, el('tr', {}, ...['Status', 'Name', 'Worst Subsystem', 'IP Address', 'Mode', 'Model']
      .map((t) => el('th', { text: t })))));
    const body = el('tbody');
    for (const r of rows) {
      const status = el('td', { class: 'status' }, TAV.statusDot(r.status === null ? 0 : r.status),
                        r.status === null ? 'Starting' : TAV.statusName(r.status));
      const worst = r.worst ? TAV.appendName(el('td', { class: 'worst' }, TAV.statusDot(r.worst.status)), r.worst.name)
                            : el('td', { class: 'worst muted', text: '\u2014' });
      body.appendChild(el('tr', { 'data-serial': r.serial, 'data-status': r.status === null ? '' : r.status }, status,
        el('td', { class: 'name' }, TAV.deviceLink(r.serial, 'server', r.name)), worst, el('td', { text: TAV.hostOnly(r.ip) }),
        appendText(el('td'), r.mode), appendText(el('td'), r.product)));
    }
    if (!rows.length) {
      body.appendChild(el('tr', {}, el('td', { colspan: 6, class: 'muted' },
        'No server is monitored yet. Choose servers on the ', el('a', { href: 'MonitoredServers.htm' }, 'monitored servers'),
        ' list.')));
    }
    table.appendChild(body);
    const stamp = document.getElementById('last-update');
    stamp.textContent = 'Last update: ' + TAV.timeText(new Date());
  }

  async function load() {
    clearTimeout(handle);
    try {
      const rows = await monitoredServers();
      if (rows === null) {
        TAV.markFresh();
        TAV.showMessage(TAV.DB_DOWN, 'error');
      } else {
        const found = await Promise.all(rows.map((r) => statusOf(r)));
        rows.forEach((r, i) => Object.assign(r, found[i]));
        TAV.markFresh();
        TAV.showMessage('');
        draw(rows);
        await drawEnclosures(await enclosures());
        const intervals = rows.map((r) => r.seconds).filter((s) => s > 0);
        if (intervals.length) interval = Math.min(...intervals);
      }
    } catch (e) {
      TAV.markStale('The engine does not answer (' + e.message + ').');
    }
    handle = setTimeout(load, Math.max(5, interval) * 1000);
  }

  TAV.frame('AdminHome.htm');
  const legend = document.getElementById('legend');
  for (let s = 0; s <= 4; ++s) legend.appendChild(el('span', { class: 'item' }, TAV.statusDot(s), TAV.statusName(s)));
  load();
})();
