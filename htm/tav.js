// Shared script of the engine's pages: calls the request tags, runs their answers against the
// pages' own constructors, and turns the texts of an answer into page text.
//
// An answer is a list of script assignments and constructor calls. It runs inside a scope of
// its own: every name it assigns lands in the result object, the constructors and arrays are
// those the page hands in, and a bare word that the page does not define (the type names at
// the end of the tree lines) reads as its own text. Texts of an answer always reach the page
// through text nodes; only the system's message markup is resolved, to its default text, and
// the few formatting marks the system's own texts carry (bold, line break, fixed blank) are
// drawn as such.
'use strict';

const TAV = (() => {
  const STATUS_NAMES = ['Not analyzed', 'Normal', 'Minor', 'Major', 'Critical'];
  const SEARCH_PROMPT = 'Enter the device name you want to search for';

  // ---- message markup: "<!=KEY=TAG>default text<!/KEY>" reads as its default text.
  function resolveMarkup(text) {
    return String(text === undefined || text === null ? '' : text).replace(/<!=[^>]*>|<!\/[^>]*>/g, '');
  }

  // ---- answers
  function runAnswer(text, scope) {
    const vars = Object.assign(Object.create(null), scope || {});
    const view = new Proxy(vars, {
      has: () => true,
      get: (target, name) => {
        if (name === Symbol.unscopables) return undefined;
        if (name in target) return target[name];
        return typeof name === 'string' ? name : undefined;
      },
      set: (target, name, value) => {
        target[name] = value;
        return true;
      },
    });
    // A function made this way is never strict, which the scope statement needs.
    const run = (code) => new Function('scope', 'with (scope) {\n' + code + '\n}')(view);
    try {
      run(text);
    } catch (e) {
      // One bad line must not cost the whole answer: run the lines one by one.
      for (const line of text.split('\n')) {
        try {
          run(line);
        } catch (ignored) {
          // the line is left out
        }
      }
    }
    return vars;
  }

  // Parameters as [name, value] pairs, URL-encoded and joined in the order given.
  function encodeParams(params) {
    return (params || [])
      .filter((p) => p[1] !== undefined && p[1] !== null)
      .map((p) => encodeURIComponent(p[0]) + '=' + encodeURIComponent(String(p[1])))
      .join('&');
  }

  // Calls a tag by GET, or by POST when asked, and runs its answer with the page's scope.
  async function call(tag, params, options) {
    const opts = options || {};
    const body = encodeParams(params);
    const init = opts.post
      ? { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: body }
      : { method: 'GET', cache: 'no-store' };
    const url = opts.post || !body ? tag : tag + '?' + body;
    const response = await fetch(url, init);
    if (!response.ok) throw new Error(tag + ': HTTP ' + response.status);
    return runAnswer(await response.text(), opts.scope);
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
    return appendText(el('a', { href: href }), text);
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

  // Header row; columns are [title, sort key or 0, class]. A click on a sortable title sorts
  // by it, a second click turns the direction round.
  function sortHeader(columns, list, onChange) {
    const row = el('tr');
    for (const [title, key, cls] of columns) {
      const th = el('th', { class: [cls, key ? 'sortable' : null].filter(Boolean).join(' ') || null, text: title });
      if (key) {
        if (list.sortColumn === key) th.appendChild(el('span', { class: 'arrow', text: list.sortOrder ? '\u25bc' : '\u25b2' }));
        th.addEventListener('click', () => {
          list.sortOrder = list.sortColumn === key ? 1 - list.sortOrder : 0;
          list.sortColumn = key;
          onChange();
        });
      }
      row.appendChild(th);
    }
    return el('thead', {}, row);
  }

  function pager(container, list, total, onChange) {
    container.replaceChildren();
    const count = Math.max(0, Number(total) || 0);
    const pages = Math.max(1, Math.ceil(count / PAGE_SIZE));
    container.appendChild(el('span', { class: 'muted', text: count + (count === 1 ? ' entry' : ' entries') }));
    if (pages > 1) {
      const go = (p) => () => { list.page = p; onChange(); };
      container.appendChild(el('button', { disabled: list.page <= 1, onclick: go(list.page - 1) }, 'Previous'));
      container.appendChild(el('span', { text: 'Page ' + list.page + ' of ' + pages }));
      container.appendChild(el('button', { disabled: list.page >= pages, onclick: go(list.page + 1) }, 'Next'));
    }
  }

  function lastUpdate(answer) {
    const box = document.getElementById('last-update');
    if (box) box.textContent = answer.Last_Update ? 'Last update: ' + answer.Last_Update : '';
  }

  // The serials of the ticked rows of a table, in page order.
  function checkedSerials(table) {
    return [...table.querySelectorAll('input.pick:checked')].map((c) => c.value);
  }

  // The header and menu that every page shares.
  function frame(current) {
    const links = [
      ['AdminHome.htm', 'Home'],
      ['DiscoveredServers.htm', 'Discovered Servers'],
      ['MonitoredServers.htm', 'Monitored Servers'],
      ['MonitoredStorage.htm', 'Monitored Storage'],
    ];
    const nav = el('nav');
    for (const [href, text] of links) nav.appendChild(el('a', { href: href, class: href === current ? 'current' : null }, text));
    const header = el('header', {}, el('div', { class: 'product' }, 'Workload Advisor Kit'), nav);
    document.body.insertBefore(header, document.body.firstChild);
  }

  return {
    SEARCH_PROMPT,
    DB_DOWN,
    resolveMarkup,
    runAnswer,
    encodeParams,
    call,
    appendText,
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
  };
})();
