'use strict';
// The servers that can be monitored, with their settings: start and stop monitoring, set the
// mode of operation and the analysis window of the selected servers.
(() => {
  const { el, call, appendText } = TAV;
  const list = { page: 1, sortColumn: 0, sortOrder: 0, view: Number(TAV.queryParam('view_filter')) || 0 };
  const COLUMNS = [['', 0], ['Status', 0], ['Name', 1], ['IP Address', 2], ['Serial Number', 0], ['Monitored', 3], ['Mode', 0],
                   ['Sampling (s)', 0, 'number'], ['Samples', 0, 'number'], ['Model', 4]];

  function LicensedServer(key, serial, name, ip, monitored, mode, seconds, samples, product, last) {
    Object.assign(this, { key, serial, name, ip, monitored: Number(monitored) === 1, mode, seconds, samples, product, last });
  }

  // `quiet`: a refresh, which leaves the page's message and the ticked rows as they are.
  async function load(postfunction, extra, quiet) {
    const ctors = { LicensedServer };
    const common = [['view_filter', list.view], ['sort_column', list.sortColumn],
                    ['sort_order', list.sortOrder], ['page_no', list.page]];
    let a;
    try {
      a = postfunction
        ? await call('GetLicensedServerList', [['postfunction', postfunction], ...common, ...(extra || [])], { post: true, ctors })
        : await call('GetLicensedServerList', common, { ctors });
    } catch (e) {
      TAV.markStale('The engine does not answer (' + e.message + ').');
      return;
    }
    TAV.markFresh();
    if (a.errno !== undefined) {
      TAV.showMessage(TAV.DB_DOWN, 'error');
      return;
    }
    if (quiet) return TAV.keepPicks('list', () => draw(a));
    if (a.done === 'success') TAV.showMessage('The settings were applied.', 'ok');
    else if (a.done === 'failed') TAV.showMessage('The settings could not be applied.', 'error');
    else if (postfunction === 'Update Server List') TAV.showMessage('The server list was read again from the management server.', 'ok');
    else TAV.showMessage('');
    return draw(a);
  }

  // The status of a monitored server, as the engine reports it for the management server's
  // device.
  async function status(row, cell) {
    try {
      const a = await call('DeviceMonitored', [['device_type', 'server'], ['deviceSerialNumber', row.serial],
                                               ['deviceName', TAV.nameText(row.name)]]);
      const s = a.monitored === true && Number.isInteger(a.status) ? a.status : 0;
      cell.replaceChildren(TAV.statusDot(s), document.createTextNode(a.monitored === true ? TAV.statusName(s) : 'Starting'));
      cell.dataset.status = String(s);
    } catch (e) {
      cell.textContent = '?';
    }
  }

  function draw(a) {
    const table = TAV.emptied('list');
    const columns = COLUMNS.map((c, i) => (i === 0 ? [TAV.selectAllBox('list'), 0] : c));
    table.appendChild(TAV.sortHeader(columns, list, () => load()));
    const body = el('tbody');
    const rows = (a.Server || []).filter((r) => r instanceof LicensedServer);
    TAV.noteInterval(rows.filter((r) => r.monitored).map((r) => r.seconds));
    for (const r of rows) {
      const pick = el('input', { type: 'checkbox', class: 'pick', 'aria-label': 'Select ' + TAV.nameText(r.name) });
      pick.value = r.serial;
      pick.dataset.name = TAV.nameText(r.name);
      const name = r.monitored ? TAV.deviceLink(r.serial, 'server', r.name) : TAV.appendName(el('span'), r.name);
      const state = el('td', { class: 'status', text: r.monitored ? '\u2026' : '\u2014' });
      body.appendChild(el('tr', { 'data-serial': r.serial },
        el('td', {}, pick), state, el('td', { class: 'name' }, name), el('td', { text: TAV.hostOnly(r.ip) }),
        el('td', { text: r.serial }), el('td', { class: 'monitored', text: r.monitored ? 'Yes' : 'No' }),
        appendText(el('td', { class: 'mode' }), r.mode),
        el('td', { class: 'number', text: String(r.seconds) }), el('td', { class: 'number', text: String(r.samples) }),
        appendText(el('td'), r.product)));
      if (r.monitored) status(r, state);
    }
    if (!rows.length) {
      body.appendChild(el('tr', {}, el('td', { colspan: COLUMNS.length, class: 'muted', text: 'No servers in this view.' })));
    }
    table.appendChild(body);
    TAV.pager([document.getElementById('paging'), document.getElementById('paging-bottom')], list, a.total_servers, () => load());
    TAV.lastUpdate(a);
    return rows;
  }

  function selected() {
    const picks = [...document.querySelectorAll('#list input.pick:checked')];
    if (!picks.length) TAV.showMessage('Select at least one server first.', 'info');
    return picks.map((p) => ({ serial: p.value, name: p.dataset.name || p.value }));
  }

  // What became of each server monitoring was stopped for, from the list that followed: the
  // engine ends a server's monitoring with its current cycle, so a server may still show as
  // monitored for a moment.
  function report(chosen, rows) {
    const bySerial = new Map(rows.map((r) => [r.serial, r]));
    const lines = el('ul', { class: 'report' });
    for (const c of chosen) {
      const row = bySerial.get(c.serial);
      lines.appendChild(el('li', { 'data-serial': c.serial,
        text: c.name + ': ' + (row && row.monitored ? 'stopping; monitoring ends with its current cycle' :
                               row ? 'monitoring stopped' : 'monitoring stopped (no longer in this view)') }));
    }
    const box = document.getElementById('message');
    box.replaceChildren(document.createTextNode('Stop Selected:'), lines);
    box.className = 'message ok';
  }

  TAV.frame('MonitoredServers.htm');
  const view = document.getElementById('view');
  view.value = String(list.view);
  view.addEventListener('change', () => { list.view = Number(view.value); list.page = 1; load(); });
  document.getElementById('do-update').addEventListener('click', () => load('Update Server List'));
  document.getElementById('do-apply').addEventListener('click', () => {
    const samples = TAV.samplesValue(document.getElementById('samples'));
    if (samples === null) {
      TAV.showMessage(TAV.SAMPLES_REFUSED, 'error');
      document.getElementById('samples').focus();
      return;
    }
    const chosen = selected();
    if (!chosen.length) return;
    load('Apply', [
      ['mode_of_operation', document.getElementById('mode').value],
      ['analysis_samples', samples],
      ['bringonline', document.getElementById('bring').checked ? 1 : 0],
      ...chosen.map((c) => ['monitor', c.serial]),
    ]);
  });
  document.getElementById('do-stop').addEventListener('click', async () => {
    const chosen = selected();
    if (!chosen.length) return;
    const names = chosen.map((c) => c.name).join(', ');
    if (!(await TAV.confirmStep('Stop monitoring ' + chosen.length + (chosen.length === 1 ? ' server' : ' servers') +
                            ' (' + names + ')? Their analysis ends until monitoring is started again.'))) return;
    const rows = await load('Stop Selected', chosen.map((c) => ['monitor', c.serial]));
    if (rows) report(chosen, rows);
  });
  load();
  TAV.refreshEvery(() => load(undefined, undefined, true));
})();
