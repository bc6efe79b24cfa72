'use strict';
// The discovered-server list with its search; "Update Server List" reads the management
// server's devices again.
(() => {
  const { el, call, appendText } = TAV;
  const list = { page: 1, sortColumn: 0, sortOrder: 0, viewMode: 0, search: '' };
  const COLUMNS = [['Name', 1], ['IP Address', 2], ['Serial Number', 0], ['Model', 4]];

  function DiscoveredServer(serial, name, ip, model) {
    Object.assign(this, { serial, name, ip, model });
  }

  // `quiet`: a refresh, which leaves the page's message as it is.
  async function load(postfunction, quiet) {
    const ctors = { DiscoveredServer };
    const common = [['view_mode', list.viewMode], ['sort_column', list.sortColumn],
                    ['sort_order', list.sortOrder], ['page_no', list.page]];
    let a;
    try {
      if (postfunction || list.search) {
        // The search text goes last: the engine finds a name anywhere in the request.
        const fn = postfunction || 'Search';
        const params = [['postfunction', fn], ...common];
        if (fn === 'Search') params.push(['searchText', list.search]);
        a = await call('GetDiscoveredServerList', params, { post: true, ctors });
      } else {
        a = await call('GetDiscoveredServerList', common, { ctors });
      }
    } catch (e) {
      TAV.markStale('The engine does not answer (' + e.message + ').');
      return;
    }
    TAV.markFresh();
    if (a.errno !== undefined) {
      TAV.showMessage(TAV.DB_DOWN, 'error');
      return;
    }
    if (!quiet) TAV.showMessage(postfunction === 'Update Server List' ? 'The server list was read again from the management server.' : '',
                    'ok');
    if (typeof a.page_no === 'number' && a.page_no > 0) list.page = a.page_no;
    draw(a);
  }

  function draw(a) {
    const table = TAV.emptied('list');
    table.appendChild(TAV.sortHeader(COLUMNS, list, () => load()));
    const body = el('tbody');
    const rows = (a.Server || []).filter((r) => r instanceof DiscoveredServer);
    for (const r of rows) {
      body.appendChild(el('tr', { 'data-serial': r.serial },
        TAV.appendName(el('td', { class: 'name' }), r.name), el('td', { text: r.ip }),
        el('td', { text: r.serial }), appendText(el('td'), r.model)));
    }
    if (!rows.length) {
      body.appendChild(el('tr', {}, el('td', { colspan: COLUMNS.length, class: 'muted',
        text: list.search ? 'No device name contains the search text.' : 'No servers have been discovered.' })));
    }
    table.appendChild(body);
    TAV.pager([document.getElementById('paging'), document.getElementById('paging-bottom')], list, a.total_servers, () => load());
    TAV.lastUpdate(a);
  }

  TAV.frame('DiscoveredServers.htm');
  const box = document.getElementById('search');
  box.placeholder = TAV.SEARCH_PROMPT;
  const search = () => {
    list.search = box.value.trim();
    list.page = 1;
    load();
  };
  document.getElementById('do-search').addEventListener('click', search);
  box.addEventListener('keydown', (e) => { if (e.key === 'Enter') search(); });
  document.getElementById('do-update').addEventListener('click', () => {
    box.value = '';
    list.search = '';
    load('Update Server List');
  });
  load();
  TAV.refreshEvery(() => load(undefined, true));
})();
