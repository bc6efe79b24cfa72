'use strict';
// The discovered-server list with its search; "Update Server List" reads the management
// server's devices again.
(() => {
  const { el, appendText } = TAV;
  const list = { page: 1, sortColumn: 0, sortOrder: 0, view: 0, search: '' };
  const COLUMNS = [['Name', 1], ['IP Address', 2], ['Serial Number', 0], ['Model', 4]];

  function DiscoveredServer(serial, name, ip, model) {
    Object.assign(this, { serial, name, ip, model });
  }

  const servers = TAVList.page({
    tag: 'GetDiscoveredServerList', rows: 'Server', ctor: DiscoveredServer, view: 'view_mode',
    state: list, columns: COLUMNS, row: tableRow, reload: (quiet) => load(undefined, quiet),
    empty: () => (list.search ? 'No device name contains the search text.' : 'No servers have been discovered.'),
    said(a, postfunction) {
      TAV.showMessage(postfunction === 'Update Server List' ? 'The server list was read again from the management server.' : '',
                      'ok');
    },
    answered(a) {
      if (typeof a.page_no === 'number' && a.page_no > 0) list.page = a.page_no;
    },
  });

  // `quiet`: a refresh, which leaves the page's message as it is. While a search stands, every
  // load asks for it again; the search text goes last: the engine finds a name anywhere in the
  // request.
  function load(postfunction, quiet) {
    if (!postfunction && !list.search) return servers.load(undefined, undefined, quiet);
    const fn = postfunction || 'Search';
    return servers.load(fn, fn === 'Search' ? [['searchText', list.search]] : [], quiet);
  }

  function tableRow(r) {
    return el('tr', { 'data-serial': r.serial },
      TAV.appendName(el('td', { class: 'name' }), r.name), el('td', { text: r.ip }),
      el('td', { text: r.serial }), appendText(el('td'), r.model));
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
  servers.start();
})();
