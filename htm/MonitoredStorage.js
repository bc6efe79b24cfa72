'use strict';
// The network-storage enclosures seen by the monitored servers: statistics logging and the
// analysis window of the selected ones.
(() => {
  const { el, appendText } = TAV;
  const list = { page: 1, sortColumn: 0, sortOrder: 0, view: 0 };
  const COLUMNS = [['', 0], ['Status', 0], ['Name', 1], ['Serial Number', 0], ['Statistics Logged', 0], ['Samples', 0, 'number'],
                   ['Model', 4]];

  function LicensedStorage(key, serial, name, log, samples, model, last) {
    Object.assign(this, { key, serial, name, log: Number(log) > 0, samples, model, last });
  }

  const enclosures = TAVList.page({
    tag: 'GetLicensedStorageList', rows: 'Storage', ctor: LicensedStorage, view: 'view_mode',
    state: list, columns: COLUMNS, picks: true, row: tableRow,
    empty: () => 'No storage enclosures in this view. Enclosures join the list when a monitored server sees them.',
    said(a) {
      if (!TAVList.applied(a)) TAV.showMessage('');
    },
  });

  function tableRow(r) {
    const pick = el('input', { type: 'checkbox', class: 'pick', 'aria-label': 'Select' });
    pick.value = r.serial;
    const state = el('td', { class: 'status', text: '\u2026' });
    TAV.deviceStatus('storage', r.serial, r.name, state);
    return el('tr', { 'data-serial': r.serial },
      el('td', {}, pick), state, el('td', { class: 'name' }, TAV.deviceLink(r.serial, 'storage', r.name)),
      el('td', { text: r.serial }), el('td', { text: r.log ? 'Yes' : 'No' }),
      el('td', { class: 'number', text: String(r.samples) }), appendText(el('td'), r.model));
  }

  TAV.frame('MonitoredStorage.htm');
  const view = document.getElementById('view');
  enclosures.followView(view);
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
    enclosures.load('Apply', [['mode_of_operation', document.getElementById('log').value], ['analysis_samples', samples],
                              ...serials.map((s) => ['monitor', s])]);
  });
  enclosures.start();
})();
