'use strict';
// The purge page: the logged devices, and the purge of the selected devices' data up to a
// day or older than a number of days.
(() => {
  const { el } = TAV;
  const WHAT = {
    completed: 'The logged data of the selected devices was purged.',
    error: 'Nothing was purged: the product database could not be opened, or the day or the number of days was not understood.',
    error2: 'Nothing was purged: another purge is running. Try again once it has ended.',
    error3: 'The data of these devices was not purged:',
  };
  const READ_ONLY = 'the database is read-only: nothing was purged.';
  const devices = ToolsPage.deviceList({ tag: 'GetLoggedServerList', ctors: { ErrorList } });
  let offered = false;

  function ErrorList(name) {
    this.name = name === undefined || name === null ? '' : String(name);
  }

  // The purge's answer, with its word, and the devices it could not purge.
  function showResult(a) {
    const word = typeof a.ret_msg === 'string' ? a.ret_msg : '';
    const box = document.getElementById('message');
    if (!WHAT[word]) return;
    // A catalog that refused every delete as read-only: its devices are all as they were.
    const readOnly = word === 'error3' && a.ret_reason === 'read-only';
    box.replaceChildren(el('b', { class: 'result', text: word }),
                        document.createTextNode(': ' + (readOnly ? READ_ONLY : WHAT[word])));
    if (readOnly) box.dataset.reason = 'read-only';
    else delete box.dataset.reason;
    if (word === 'error3' && !readOnly) {
      const failed = el('ul', { class: 'report' });
      for (const f of (a.failedlist || []).filter((x) => x instanceof ErrorList))
        failed.appendChild(el('li', { class: 'failed', text: f.name || '(name unknown)' }));
      box.appendChild(failed);
    }
    box.dataset.result = word;
    box.className = 'message ' + (word === 'completed' ? 'ok' : 'error');
  }

  // The day before the database server's today is offered once, as the page opens.
  function offerDate(a) {
    const day = ToolsPage.usDate(a.prev_date);
    if (offered || !day) return;
    offered = true;
    document.getElementById('hdate').value = String(a.prev_date).slice(0, 10);
  }

  async function load(params, post) {
    const a = await devices.load(params, post);
    if (a) offerDate(a);
    return a;
  }

  async function purge() {
    const chosen = devices.selected('to purge');
    if (!chosen.length) return;
    const byDate = document.getElementById('by-date').checked;
    let hdate = '';
    let hdays = '';
    if (byDate) {
      hdate = ToolsPage.usDate(document.getElementById('hdate').value);
      if (!hdate) {
        TAV.showMessage('Choose the last day to purge.', 'info');
        return;
      }
    } else {
      hdays = String(document.getElementById('hdays').value).trim();
      if (!/^\d+$/.test(hdays)) {
        TAV.showMessage('The number of days must be a whole number.', 'info');
        return;
      }
    }
    const names = chosen.map((c) => c[1]).join(', ');
    const limit = byDate ? 'up to and including ' + TAV.timeText(hdate) : 'older than ' + hdays + (hdays === '1' ? ' day' : ' days');
    if (!(await TAV.confirmStep('Purge the logged data ' + limit + ' of ' + chosen.length +
                            (chosen.length === 1 ? ' device' : ' devices') + ' (' + names + ')? It cannot be restored.'))) return;
    TAV.showMessage('Purging\u2026', 'info');
    const a = await load([['postfunction', 'Delete Selected Data'], ['HDate', hdate], ['HDays', hdays],
                          ...chosen.map((c) => ['delete', c[0]])], true);
    if (a && a.errno === undefined) {
      devices.chosen.clear();
      for (const box of document.querySelectorAll('#list input.pick, #list input.pick-all')) box.checked = false;
      showResult(a);
    }
  }

  ToolsPage.frame('LogPurge.htm');
  document.getElementById('do-purge').addEventListener('click', purge);
  for (const id of ['hdate', 'hdays'])
    document.getElementById(id).addEventListener('focus', () => {
      document.getElementById(id === 'hdate' ? 'by-date' : 'by-days').checked = true;
    });
  load();
})();
