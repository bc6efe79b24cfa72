// Shared script of the Tools service's pages: their menu, the list of logged devices (ten to
// a page, sorted by name or address, with a selection that outlasts paging) and the dates
// the tags read. Builds on the engine pages' tav.js and answer.js, installed beside it.
//
// Device names and every other text of an answer reach the page as text nodes; only the
// system's message markup of the Tools answers is resolved, to its default text.
'use strict';

const ToolsPage = (() => {
  const { el } = TAV;
  const PAGE_SIZE = 10;
  const MENU = [
    ['LogPurge.htm', 'Purge Logged Data'],
    ['Reports.htm?report=csv', 'CSV File'],
    ['Reports.htm?report=summary', 'Summary Report'],
    ['Reports.htm?report=sa', 'Static Analysis'],
    ['Playback.htm', 'Playback'],
  ];
  const DB_DOWN = 'The product database cannot be reached. The devices are shown again once it answers.';

  function frame(current) {
    TAV.frame(current, MENU);
  }

  // "YYYY-MM-DD..." (a date box, or a time of an answer) as the MM/DD/YYYY the tags read;
  // empty when it is no date.
  function usDate(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(text || ''));
    return m ? m[2] + '/' + m[3] + '/' + m[1] : '';
  }

  // A logged device as the list tags answer it; the static-analysis list has no monitored
  // flag, and its two times are configuration times.
  function LoggedServer(key, serial, name, ip, first, last, monitored) {
    const text = (v) => (v === undefined || v === null ? '' : String(v));
    Object.assign(this, { key: Number(key), serial: text(serial), name: text(name), ip: text(ip).trim(),
                          first: text(first), last: text(last), monitored: Number(monitored) === 1 });
    // A storage enclosure has no address of its own.
    this.storage = this.ip === '';
  }

  // The device list of a page. options: tag, columns titles of the two times, extraCells(row)
  // giving more cells, ctors the answer may also call. load(params, post) asks the tag with
  // the list's own fields added and draws the rows; it gives the answer, or null when the
  // service did not answer (the page is then marked stale).
  function deviceList(options) {
    const list = { page: 1, sortColumn: 0, sortOrder: 0 };
    const chosen = new Map(); // device key -> name, across pages
    const times = options.times || ['First Sample', 'Last Sample'];

    async function load(params, post) {
      const ctors = Object.assign({ LoggedServer }, options.ctors || {});
      const fields = [...(params || []), ['page_no', list.page], ['sort_column', list.sortColumn], ['sort_order', list.sortOrder]];
      let a;
      try {
        a = await TAV.call(options.tag, fields, { post: !!post, ctors });
      } catch (e) {
        TAV.markStale('The Tools service does not answer (' + e.message + ').');
        return null;
      }
      TAV.markFresh();
      if (a.errno !== undefined) {
        TAV.showMessage(DB_DOWN, 'error');
        draw([], 0);
        return a;
      }
      const rows = (a.serverlist || []).filter((r) => r instanceof LoggedServer);
      draw(rows, a.total_servers);
      return a;
    }

    function draw(rows, total) {
      const table = TAV.emptied('list');
      const all = el('input', { type: 'checkbox', class: 'pick-all', 'aria-label': 'Select all on this page' });
      all.addEventListener('change', () => {
        for (const box of table.querySelectorAll('input.pick')) {
          box.checked = all.checked;
          box.dispatchEvent(new Event('change'));
        }
      });
      const columns = [[all, 0], ['Name', 1], ['IP Address', 2], ['Serial Number', 0], ['Type', 0], [times[0], 0],
                       [times[1], 0]];
      if (options.extraTitle) columns.push([options.extraTitle, 0]);
      table.appendChild(TAV.sortHeader(columns, list, () => load()));
      const body = el('tbody');
      for (const r of rows) {
        const pick = el('input', { type: 'checkbox', class: 'pick', 'aria-label': 'Select ' + r.name });
        pick.value = String(r.key);
        pick.checked = chosen.has(r.key);
        pick.addEventListener('change', () => {
          if (pick.checked) chosen.set(r.key, r.name);
          else chosen.delete(r.key);
        });
        const tr = el('tr', { 'data-key': r.key, 'data-storage': r.storage ? '1' : '0' },
          el('td', {}, pick), el('td', { class: 'name', text: r.name }), el('td', { text: TAV.hostOnly(r.ip) }),
          el('td', { text: r.serial }), el('td', { text: r.storage ? 'Enclosure' : 'Server' }),
          el('td', { class: 'first', text: TAV.timeText(r.first) }), el('td', { class: 'last', text: TAV.timeText(r.last) }));
        if (options.extraCells) for (const cell of options.extraCells(r)) tr.appendChild(cell);
        body.appendChild(tr);
      }
      if (!rows.length) {
        body.appendChild(el('tr', {}, el('td', { colspan: columns.length, class: 'muted', text: 'No logged devices on this page.' })));
      }
      table.appendChild(body);
      // A page beyond the last (after a purge emptied it) reads the last one again.
      const pages = Math.max(1, Math.ceil(Math.max(0, Number(total) || 0) / PAGE_SIZE));
      if (!rows.length && list.page > pages) {
        list.page = pages;
        load();
        return;
      }
      TAV.pager([document.getElementById('paging'), document.getElementById('paging-bottom')], list, total,
                () => load(), PAGE_SIZE);
    }

    // The chosen devices as [key, name] pairs; tells the user when none is chosen.
    function selected(what) {
      if (!chosen.size) TAV.showMessage('Select at least one device ' + what + ' first.', 'info');
      return [...chosen.entries()];
    }

    return { list, load, selected, chosen };
  }

  // The system's text of a message, its markup resolved to the default text.
  function messageText(text) {
    return TAV.plainText(text);
  }

  return { PAGE_SIZE, DB_DOWN, frame, usDate, LoggedServer, deviceList, messageText };
})();
