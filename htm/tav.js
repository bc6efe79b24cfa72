// Shared script of the engine's pages: calls the request tags and reads their answers
// (answer.js), keeps the page's "as of" state when the engine stops answering, and turns the
// texts of an answer into page text.
//
// Texts of an answer always reach the page through text nodes; only the system's message
// markup is resolved, to its default text, and the few formatting marks the system's own
// texts carry (bold, line break, fixed blank) are drawn as such.
'use strict';

const TAV = (() => {
  const STATUS_NAMES = ['Not analyzed', 'Normal', 'Minor', 'Major', 'Critical'];
  const SEARCH_PROMPT = 'Enter the device name you want to search for';

  // ---- message markup: "<!=KEY=TAG>default text<!/KEY>" reads as its default text.
  function resolveMarkup(text) {
    return String(text === undefined || text === null ? '' : text).replace(/<!=[^>]*>|<!\/[^>]*>/g, '');
  }

  // Parameters as [name, value] pairs, URL-encoded and joined in the order given.
  function encodeParams(params) {
    return (params || [])
      .filter((p) => p[1] !== undefined && p[1] !== null)
      .map((p) => encodeURIComponent(p[0]) + '=' + encodeURIComponent(String(p[1])))
      .join('&');
  }

  // ---- calls
  // A tag that has not answered in this time counts as not answering: an engine that hangs
  // must grey the page as soon as one that is stopped does.
  const DEFAULT_TIMEOUT_MS = 10000;
  const skippedByTag = new Map();
  let lastGood = null;

  // Calls a tag by GET, or by POST when asked, and reads its answer with the constructors
  // and functions the page hands in (options.ctors, options.functions). Lines of the answer that could not be read are shown
  // in the page's notice until the tag answers without them.
  async function call(tag, params, options) {
    const opts = options || {};
    const body = encodeParams(params);
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), opts.timeoutMs || DEFAULT_TIMEOUT_MS);
    const init = opts.post
      ? { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: body }
      : { method: 'GET', cache: 'no-store' };
    init.signal = abort.signal;
    const url = opts.post || !body ? tag : tag + '?' + body;
    let text;
    try {
      const response = await fetch(url, init);
      if (!response.ok) throw new Error(tag + ': HTTP ' + response.status);
      text = await response.text();
    } catch (e) {
      if (abort.signal.aborted) throw new Error(tag + ' did not answer in time');
      throw e;
    } finally {
      clearTimeout(timer);
    }
    lastGood = new Date();
    const { values, skipped } = TAVAnswer.parse(text, opts.ctors, opts.functions);
    noteSkipped(tag, skipped);
    return values;
  }

  function noteSkipped(tag, lines) {
    if (lines.length) skippedByTag.set(tag, lines);
    else skippedByTag.delete(tag);
    const box = document.getElementById('skipped');
    if (!box) return;
    const all = [...skippedByTag.values()].flat();
    box.replaceChildren();
    box.hidden = all.length === 0;
    if (!all.length) return;
    box.dataset.count = String(all.length);
    const details = el('details', {}, el('summary', {},
      'Part of the data could not be read: ' + all.length + (all.length === 1 ? ' line' : ' lines') +
      ' of the engine\'s answers left out.'));
    for (const line of all) details.appendChild(el('pre', { class: 'skipped-line', text: line }));
    box.appendChild(details);
  }

  // ---- times: every page of both services shows a time as "YYYY-MM-DD HH:MM:SS" (a day alone
  // as "YYYY-MM-DD"), in the 24-hour clock, whatever form its answer or the browser gives it.
  const two = (n) => String(n).padStart(2, '0');

  // A Date (local time), or a time text as the services answer it: "YYYY-MM-DD HH:MM:SS[.fff]"
  // or "MM/DD/YYYY HH:MM:SS[ AM|PM]", either with or without its time of day. Any other text
  // is shown as it stands.
  function timeText(value) {
    if (value instanceof Date) {
      if (Number.isNaN(value.getTime())) return '';
      return value.getFullYear() + '-' + two(value.getMonth() + 1) + '-' + two(value.getDate()) + ' ' +
             two(value.getHours()) + ':' + two(value.getMinutes()) + ':' + two(value.getSeconds());
    }
    const text = String(value === undefined || value === null ? '' : value).trim();
    let day = /^(\d{4})-(\d{2})-(\d{2})(.*)$/.exec(text);
    if (!day) {
      const us = /^(\d{1,2})\/(\d{1,2})\/(\d{4})(.*)$/.exec(text);
      if (us) day = [us[0], us[3], two(us[1]), two(us[2]), us[4]];
    }
    if (!day) return text;
    const date = day[1] + '-' + day[2] + '-' + day[3];
    if (day[4].trim() === '') return date;
    const t = /^[ T](\d{1,2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?(?:\s*([AaPp])[Mm])?$/.exec(day[4]);
    if (!t) return text;
    let hour = Number(t[1]);
    if (t[4]) hour = (hour % 12) + (t[4].toLowerCase() === 'p' ? 12 : 0);
    return date + ' ' + two(hour) + ':' + t[2] + ':' + (t[3] || '00');
  }

  // ---- stale pages: every status colour, value and graph greys with the time of the last
  // good answer when the engine stops answering, and comes back with its next answer.
  function markStale(why) {
    document.body.classList.add('stale');
    const box = document.getElementById('stale');
    if (!box) return;
    box.hidden = false;
    box.textContent = (why || 'The engine does not answer.') + ' ' +
      (lastGood ? 'Shown as of the last good answer, ' + timeText(lastGood) + '.' : 'Nothing has been received from it yet.');
  }

  function markFresh() {
    document.body.classList.remove('stale');
    const box = document.getElementById('stale');
    if (box) box.hidden = true;
  }

  // ---- page text
  // Appends the text to the element: markup resolved, bold, line breaks and fixed blanks
  // drawn, everything else as plain text.
  function appendText(parent, text) {
    const plain = resolveMarkup(text);
    let target = parent;
    const chunks = plain.split(/(<b>|<\/b>|<br\s*\/?>|&nbsp;?)/i);
    for (const chunk of chunks) {
      if (!chunk) continue;
      const mark = chunk.toLowerCase();
      if (mark === '<b>') {
        if (target === parent) {
          target = document.createElement('b');
          parent.appendChild(target);
        }
      } else if (mark === '</b>') {
        target = parent;
      } else if (/^<br\s*\/?>$/.test(mark)) {
        parent.appendChild(document.createElement('br'));
        target = parent;
      } else if (mark === '&nbsp;' || mark === '&nbsp') {
        target.appendChild(document.createTextNode('\u00a0'));
      } else {
        target.appendChild(document.createTextNode(chunk));
      }
    }
    return parent;
  }

  // A name (of a device, server, enclosure or node) as it reads on the page: only the
  // system's own message markup is resolved; whatever else it holds ("<b>", "&amp;") is
  // shown as the characters it is.
  function nameText(text) {
    return resolveMarkup(text);
  }

  function appendName(parent, text) {
    parent.appendChild(document.createTextNode(nameText(text)));
    return parent;
  }

  // The plain text of an answer text, as it reads on the page.
  function plainText(text) {
    return resolveMarkup(text).replace(/<b>|<\/b>/gi, '').replace(/<br\s*\/?>/gi, ' ').replace(/&nbsp;?/gi, '\u00a0');
  }

  // Lists of text lines (inventory, issues, static analysis): a line that begins with "*"
  // heads a group, "&nbsp" and "<br>" alone leave a gap.
  function renderLines(container, lines) {
    container.replaceChildren();
    for (const line of lines) {
      const plain = plainText(line).trim();
      if (plain === '') {
        container.appendChild(el('div', { class: 'gap' }));
      } else if (plain.startsWith('*')) {
        const head = el('div', { class: 'line-head' });
        appendText(head, resolveMarkup(line).replace('*', ''));
        container.appendChild(head);
      } else {
        container.appendChild(appendText(el('div', { class: 'line' }), line));
      }
    }
  }

  // ---- elements
  function el(name, attrs, ...children) {
    const node = document.createElement(name);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') node.className = v;
      else if (k === 'text') node.textContent = v;
      else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
      else node.setAttribute(k, v === true ? '' : String(v));
    }
    for (const c of children) {
      if (c === undefined || c === null) continue;
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  }

  // The element of that id, with its content removed.
  function emptied(id) {
    const node = document.getElementById(id);
    node.replaceChildren();
    return node;
  }

  function statusName(status) {
    return STATUS_NAMES[status] || STATUS_NAMES[0];
  }

  function statusDot(status) {
    const s = Number.isInteger(status) && status >= 0 && status <= 4 ? status : 0;
    return el('span', { class: 'dot status-' + s, title: statusName(s) });
  }

  function queryParam(name) {
    return new URLSearchParams(window.location.search).get(name);
  }

  function deviceLink(serial, type, text) {
    const href = 'Device.htm?' + encodeParams([['device_key', serial], ['device_type', type]]);
    return appendName(el('a', { href: href }), text);
  }

  function showMessage(text, kind) {
    const box = document.getElementById('message');
    if (!box) return;
    box.textContent = text || '';
    box.className = text ? 'message ' + (kind || 'info') : 'message';
  }

  const DB_DOWN = 'The product database cannot be reached. The lists are shown again once it answers.';

  // ---- list pages: 100 rows a page, sorted by a column key (1 to 4) and direction (0, 1)
  const PAGE_SIZE = 100;

  // Makes an element act as a button for the mouse and the keyboard alike.
  function clickable(node, action, label) {
    node.tabIndex = 0;
    if (!node.getAttribute('role')) node.setAttribute('role', 'button');
    if (label) node.setAttribute('aria-label', label);
    node.addEventListener('click', action);
    node.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        action(e);
      }
    });
    return node;
  }

  // ---- trees of nodes (the device page, the playback session): an item opens and closes the
  // list below it by its toggle, which shows which it is.
  function setTreeOpen(li, open) {
    const toggle = li.querySelector(':scope > .toggle');
    if (!toggle || !li.querySelector(':scope > ul')) return;
    li.classList.toggle('closed', !open);
    toggle.textContent = open ? '\u25be' : '\u25b8';
    toggle.setAttribute('aria-expanded', String(open));
  }

  // The toggle of a tree item; an item without children gets an empty one, for alignment.
  function treeToggle(li, hasChildren) {
    const toggle = el('span', { class: 'toggle', text: hasChildren ? '\u25be' : '' });
    if (hasChildren) {
      clickable(toggle, () => setTreeOpen(li, li.classList.contains('closed')), 'Open or close');
      toggle.setAttribute('aria-expanded', 'true');
    }
    return toggle;
  }

  // Header row; columns are [title, sort key or 0, class]. A click (or Enter) on a sortable
  // title sorts by it from the first page, a second one turns the direction round.
  function sortHeader(columns, list, onChange) {
    const row = el('tr');
    for (const [title, key, cls] of columns) {
      const th = el('th', { class: [cls, key ? 'sortable' : null].filter(Boolean).join(' ') || null });
      if (typeof title === 'string') th.textContent = title;
      else if (title) th.appendChild(title);
      if (key) {
        if (list.sortColumn === key) {
          th.appendChild(el('span', { class: 'arrow', text: list.sortOrder ? '\u25bc' : '\u25b2' }));
          th.setAttribute('aria-sort', list.sortOrder ? 'descending' : 'ascending');
        }
        clickable(th, () => {
          list.sortOrder = list.sortColumn === key ? 1 - list.sortOrder : 0;
          list.sortColumn = key;
          list.page = 1;
          onChange();
        }, 'Sort by ' + title);
      }
      row.appendChild(th);
    }
    return el('thead', {}, row);
  }

  // The pager, drawn in every container given (above and below the list); pages of
  // pageSize rows (default PAGE_SIZE).
  function pager(containers, list, total, onChange, pageSize) {
    const count = Math.max(0, Number(total) || 0);
    const pages = Math.max(1, Math.ceil(count / (pageSize || PAGE_SIZE)));
    for (const container of [].concat(containers)) {
      if (!container) continue;
      container.replaceChildren();
      container.appendChild(el('span', { class: 'muted', text: count + (count === 1 ? ' entry' : ' entries') }));
      if (pages > 1) {
        const go = (p) => () => { list.page = p; onChange(); };
        container.appendChild(el('button', { disabled: list.page <= 1, onclick: go(list.page - 1) }, 'Previous'));
        container.appendChild(el('span', { text: 'Page ' + list.page + ' of ' + pages }));
        container.appendChild(el('button', { disabled: list.page >= pages, onclick: go(list.page + 1) }, 'Next'));
      }
    }
  }

  // An IPv4 address without the port the engine may keep after it.
  function hostOnly(ip) {
    const text = String(ip === undefined || ip === null ? '' : ip);
    const m = /^(\d{1,3}(?:\.\d{1,3}){3}):\d+$/.exec(text);
    return m ? m[1] : text;
  }

  function lastUpdate(answer) {
    const box = document.getElementById('last-update');
    if (box) box.textContent = answer.Last_Update ? 'Last update: ' + timeText(answer.Last_Update) : '';
  }

  // The serials of the ticked rows of a table, in page order.
  function checkedSerials(table) {
    return [...table.querySelectorAll('input.pick:checked')].map((c) => c.value);
  }

  // ---- list pages are read again at the sampling interval (the shortest a list named, else
  // 15 s; never more often than every 5 s), so that they grey as soon as the engine stops.
  let refreshSeconds = 15;
  function noteInterval(seconds) {
    const known = seconds.map(Number).filter((s) => s > 0);
    if (known.length) refreshSeconds = Math.min(...known);
  }

  function refreshEvery(refresh) {
    const tick = async () => {
      try {
        await refresh();
      } finally {
        setTimeout(tick, Math.max(5, refreshSeconds) * 1000);
      }
    };
    setTimeout(tick, Math.max(5, refreshSeconds) * 1000);
  }

  // The status of a monitored server or enclosure as the engine reports it, into `cell`:
  // its dot and name, "Starting" while it has none yet. Answers the status (null: none).
  async function deviceStatus(type, serial, name, cell) {
    try {
      const a = await call('DeviceMonitored', [['device_type', type], ['deviceSerialNumber', serial],
                                               ['deviceName', nameText(name)]]);
      const s = a.monitored === true && Number.isInteger(a.status) ? a.status : 0;
      cell.replaceChildren(statusDot(s), document.createTextNode(a.monitored === true ? statusName(s) : 'Starting'));
      cell.dataset.status = String(s);
      return a.monitored === true ? s : null;
    } catch (e) {
      cell.textContent = '?';
      return null;
    }
  }

  // Draws the table again with the rows that were ticked still ticked.
  function keepPicks(tableId, draw) {
    const before = new Set(checkedSerials(document.getElementById(tableId)));
    const result = draw();
    for (const c of document.querySelectorAll('#' + tableId + ' input.pick')) c.checked = before.has(c.value);
    return result;
  }

  // A header box that ticks or clears every row of the table's page.
  function selectAllBox(tableId) {
    const box = el('input', { type: 'checkbox', class: 'pick-all', 'aria-label': 'Select all' });
    box.addEventListener('change', () => {
      for (const c of document.querySelectorAll('#' + tableId + ' input.pick')) c.checked = box.checked;
    });
    return box;
  }

  // The analysis window typed in the box, when the engine accepts it (a whole number of
  // samples from 2 to 25), else null.
  function samplesValue(input) {
    const text = String(input.value).trim();
    const n = /^\d+$/.test(text) ? Number(text) : NaN;
    return n >= 2 && n <= 25 ? n : null;
  }
  const SAMPLES_REFUSED = 'Samples analyzed must be a whole number from 2 to 25.';

  const ENGINE_LINKS = [
    ['AdminHome.htm', 'Home'],
    ['DiscoveredServers.htm', 'Discovered Servers'],
    ['MonitoredServers.htm', 'Monitored Servers'],
    ['MonitoredStorage.htm', 'Monitored Storage'],
  ];

  // Asks before a step that cannot be taken back, in the page's dialog #confirm (its text in
  // #confirm-text, its buttons answering "yes" or "no"); answers true when confirmed.
  function confirmStep(text) {
    const dialog = document.getElementById('confirm');
    document.getElementById('confirm-text').textContent = text;
    // The close event of an earlier question can still be on its way when the next one opens:
    // only a close that leaves the dialog shut answers this question.
    return new Promise((resolve) => {
      const answered = () => {
        if (dialog.open) return;
        dialog.removeEventListener('close', answered);
        resolve(dialog.returnValue === 'yes');
      };
      dialog.returnValue = '';
      dialog.addEventListener('close', answered);
      dialog.showModal();
    });
  }

  // The header and menu that every page shares; a service's pages may name their own menu
  // as [address, title] pairs.
  function frame(current, menu) {
    const links = menu || ENGINE_LINKS;
    const nav = el('nav');
    for (const [href, text] of links) nav.appendChild(el('a', { href: href, class: href === current ? 'current' : null }, text));
    const header = el('header', {}, el('div', { class: 'product' }, 'Workload Advisor Kit'), nav);
    document.body.insertBefore(header, document.body.firstChild);
    // Where the page tells that the engine does not answer, and which answer lines it left out.
    const main = document.querySelector('main');
    const stale = el('div', { id: 'stale', class: 'message error', role: 'status' });
    stale.hidden = true;
    const skipped = el('div', { id: 'skipped', class: 'message info' });
    skipped.hidden = true;
    main.insertBefore(skipped, main.firstChild);
    main.insertBefore(stale, main.firstChild);
  }

  return {
    SEARCH_PROMPT,
    DB_DOWN,
    resolveMarkup,
    encodeParams,
    call,
    markStale,
    markFresh,
    timeText,
    clickable,
    setTreeOpen,
    treeToggle,
    hostOnly,
    appendText,
    appendName,
    nameText,
    plainText,
    renderLines,
    el,
    emptied,
    statusName,
    statusDot,
    queryParam,
    deviceLink,
    showMessage,
    frame,
    sortHeader,
    pager,
    lastUpdate,
    checkedSerials,
    noteInterval,
    deviceStatus,
    refreshEvery,
    keepPicks,
    selectAllBox,
    samplesValue,
    SAMPLES_REFUSED,
    confirmStep,
  };
})();
