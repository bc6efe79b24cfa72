'use strict';
// The network-storage enclosures seen by the monitored servers: statistics logging and the
// analysis window of the selected ones.
(() => {
  const { el, call, appendText } = TAV;
  const list = { page: 1, sortColumn: 0, sortOrder: 0, view: 0 };
  const COLUMNS = [['', 0], ['Status', 0], ['Name', 1], ['Serial Number', 0], ['Statistics Logged', 0], ['Samples', 0, 'number'],
                   ['Model', 4]];

  function LicensedStorage(key, serial, name, log, samples, model, last) {
    Object.assign(this, { key, serial, name, log: Number(log) > 0, samples, model, last });
  }

  // `quiet`: a refresh, which leaves the page's message and the ticked rows as they are.
  async function load(postfunction, extra, quiet) {
    const ctors = { LicensedStorage };
    const common = [['view_mode', list.view], ['sort_column', list.sortColumn],
                    ['sort_order', list.sortOrder], ['page_no', list.page]];
    let a;
    try {
      a = postfunction
        ? await call('GetLicensedStorageList', [['postfunction', postfunction], ...common, ...(extra || [])], { post: true, ctors })
        : await call('GetLicensedStorageList', common, { ctors });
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
    else TAV.showMessage('');
    draw(a);
  }

  function draw(a) {
    const table = TAV.emptied('list');
    table.appendChild(TAV.sortHeader(COLUMNS.map((c, i) => (i === 0 ? [TAV.selectAllBox('list'), 0] : c)), list, () => load()));
    const body = el('tbody');
    const rows = (a.Storage || []).filter((r) => r instanceof LicensedStorage);
    for (const r of rows) {
      const pick = el('input', { type: 'checkbox', class: 'pick', 'aria-label': 'Select' });
      pick.value = r.serial;
      const state = el('td', { class: 'status', text: '\u2026' });
      TAV.deviceStatus('storage', r.serial, r.name, state);
      body.appendChild(el('tr', { 'data-serial': r.serial },
        el('td', {}, pick), state, el('td', { class: 'name' }, TAV.deviceLink(r.serial, 'storage', r.name)),
        el('td', { text: r.serial }), el('td', { text: r.log ? 'Yes' : 'No' }),
        el('td', { class: 'number', text: String(r.samples) }), appendText(el('td'), r.model)));
    }
    if (!rows.length) {
      body.appendChild(el('tr', {}, el('td', { colspan: COLUMNS.length, class: 'muted',
        text: 'No storage enclosures in this view. Enclosures join the list when a monitored server sees them.' })));
    }
    table.appendChild(body);
    TAV.pager([document.getElementById('paging'), document.getElementById('paging-bottom')], list, a.total_servers, () => load());
    TAV.lastUpdate(a);
  }

  TAV.frame('MonitoredStorage.htm');
  const view = document.getElementById('view');
  view.addEventListener('change', () => { list.view = Number(view.value); list.page = 1; load(); });
  document.getElementById('do-apply').addEventListener('click', () => {
    const serials = TAV.checkedSerials(document.getElementById('list'));
    if (!serials.length) {
      TAV.showMessage('Select at least one enclosure first.', 'info');
      return;
    }
    const samples = TAV.samplesValue(document.getElementById('samples'));
    if (samples === null) {
      TAV.showMessage(TAV.SAMPLES_REFUSED, 'error');
      document.getElementById('samples').focus();
      return;
    }
    load('Apply', [['mode_of_operation', document.getElementById('log').value], ['analysis_samples', samples],
                   ...serials.map((s) => ['monitor', s])]);
  });
  load();
  TAV.refreshEvery(() => load(undefined, undefined, true));
})();
