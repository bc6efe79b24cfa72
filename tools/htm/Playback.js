'use strict';
// The playback launch: a session of a logged server or enclosure started from the device
// list, with what the service answers for it (the device and its first sample, or why there
// is nothing to play back).
(() => {
  const { el } = TAV;
  const devices = ToolsPage.deviceList({ tag: 'GetCSVReportList', extraTitle: 'Playback', extraCells: (r) => [
    el('td', {}, el('button', { class: 'launch', 'aria-label': 'Play back ' + r.name, onclick: () => launch(r) }, 'Play Back')),
  ] });
  const TIMES = new Set(['StartSampleTime', 'SampleTime', 'CfgTime']);
  const FIELDS = [['ServerName', 'Name'], ['ServerIP', 'IP address'], ['ProductName', 'Model'], ['SerialNo', 'Serial number'],
                  ['DeviceKey', 'Device key'], ['StartSampleTime', 'First sample'], ['SampleTime', 'Sample'],
                  ['CfgTime', 'Configuration of']];

  // A server's session is started by its device key; an enclosure's at its first sample.
  async function launch(row) {
    const section = document.getElementById('session');
    const text = document.getElementById('session-text');
    const table = TAV.emptied('session-details');
    section.hidden = false;
    section.dataset.key = String(row.key);
    text.className = 'message info';
    text.textContent = 'Starting the session of ' + row.name + '\u2026';
    let a;
    try {
      a = row.storage
        ? await TAV.call('PlaybackSessionDetails', [['devicekey', row.key], ['device_type', 'storage'],
                                                    ['sampletime', row.first], ['rate', 1]], { post: true })
        : await TAV.call('PlaybackSessionDetails', [['guid', ''], ['devicekey', row.key]]);
    } catch (e) {
      TAV.markStale('The Tools service does not answer (' + e.message + ').');
      text.textContent = '';
      text.className = 'message';
      return;
    }
    TAV.markFresh();
    if (a.errno !== undefined) {
      text.className = 'message error';
      text.textContent = ToolsPage.DB_DOWN;
      return;
    }
    if (typeof a.msg === 'string' && a.msg !== 'success') {
      text.className = 'message error';
      text.textContent = row.name + ': ' + ToolsPage.messageText(a.msg);
      text.dataset.result = 'nodata';
      return;
    }
    text.className = 'message ok';
    text.textContent = 'Session of ' + row.name + ' started.';
    text.dataset.result = 'started';
    for (const [field, title] of FIELDS) {
      if (a[field] === undefined || a[field] === null) continue;
      table.appendChild(el('tr', { 'data-field': field }, el('th', { text: title }), el('td', { text: TIMES.has(field) ? TAV.timeText(a[field]) : String(a[field]) })));
    }
    const session = new URLSearchParams({
      devicekey: String(a.DeviceKey !== undefined ? a.DeviceKey : row.key), device_type: row.storage ? 'storage' : 'server',
      serial: String(a.SerialNo !== undefined ? a.SerialNo : row.serial),
      stime: String(a.SampleTime !== undefined ? a.SampleTime : a.StartSampleTime || ''),
      cfgtime: String(a.CfgTime !== undefined ? a.CfgTime : ''),
    });
    text.appendChild(document.createTextNode(' '));
    text.appendChild(el('a', { id: 'open-session', href: 'PlaybackSession.htm?' + session.toString() }, 'Open the session'));
  }

  ToolsPage.frame('Playback.htm');
  devices.load();
})();
