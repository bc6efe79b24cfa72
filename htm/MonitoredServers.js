'use strict';
// The servers that can be monitored, with their settings: start and stop monitoring, set the
// mode of operation and the analysis window of the selected servers.
(() => {
  const { el, appendText } = TAV;
  const list = { page: 1, sortColumn: 0, sortOrder: 0, view: Number(TAV.queryParam('view_filter')) || 0 };
  const COLUMNS = [['', 0], ['Status', 0], ['Name', 1], ['IP Address', 2], ['Serial Number', 0], ['Monitored', 3], ['Mode', 0],
                   ['Sampling (s)', 0, 'number'], ['Samples', 0, 'number'], ['Model', 4]];

  function LicensedServer(key, serial, name, ip, monitored, mode, seconds, samples, product, last) {
    Object.assign(this, { key, serial, name, ip, monitored: Number(monitored) === 1, mode, seconds, samples, product, last });
  }

  const servers = TAVList.page({
    tag: 'GetLicensedServerList', rows: 'Server', ctor: LicensedServer, view: 'view_filter',
    state: list, columns: COLUMNS, picks: true, row: tableRow, empty: () => 'No servers in this view.',
    said(a, postfunction) {
      if (TAVList.applied(a)) return;
      if (postfunction === 'Update Server List') TAV.showMessage('The server list was read again from the management server.', 'ok');
      else TAV.showMessage('');
    },
    answered(a) {
      TAV.noteInterval((a.Server || []).filter((r) => r instanceof LicensedServer && r.monitored).map((r) => r.seconds));
    },
  });
  const load = servers.load;

  function tableRow(r) {
    const pick = el('input', { type: 'checkbox', class: 'pick', 'aria-label': 'Select ' + TAV.nameText(r.name) });
    pick.value = r.serial;
    pick.dataset.name = TAV.nameText(r.name);
    const name = r.monitored ? TAV.deviceLink(r.serial, 'server', r.name) : TAV.appendName(el('span'), r.name);
    const state = el('td', { class: 'status', text: r.monitored ? '\u2026' : '\u2014' });
    if (r.monitored) TAV.deviceStatus('server', r.serial, r.name, state);
    return el('tr', { 'data-serial': r.serial },
      el('td', {}, pick), state, el('td', { class: 'name' }, name), el('td', { text: TAV.hostOnly(r.ip) }),
      el('td', { text: r.serial }), el('td', { class: 'monitored', text: r.monitored ? 'Yes' : 'No' }),
      appendText(el('td', { class: 'mode' }), r.mode),
      el('td', { class: 'number', text: String(r.seconds) }), el('td', { class: 'number', text: String(r.samples) }),
      appendText(el('td'), r.product));
  }

  function selected() {
    const picks = servers.picked();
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
  servers.followView(view);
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
  servers.start();
})();
