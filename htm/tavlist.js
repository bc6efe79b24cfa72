'use strict';
// One list of devices on a page of the engine: its markup (message, pagers above and below, the
// table), the sort header, paging, optional row selection, the timed refresh that keeps ticked
// rows, and the grey of a list the engine stopped answering. Each list page's own script makes
// one with TAVList.page() and keeps only its columns, rows, messages and buttons; the page's
// script thread alone uses it.
const TAVList = (() => {
  const { el, call } = TAV;
  const ID = 'list';

  // Puts the list's parts where the page holds the element of id `list-view`.
  function markup() {
    const place = document.getElementById('list-view');
    if (!place) return;
    place.replaceWith(el('div', { id: 'message', class: 'message' }), el('div', { class: 'paging', id: 'paging' }),
                      el('div', { class: 'scroll' }, el('table', { class: 'list', id: ID })),
                      el('div', { class: 'paging', id: 'paging-bottom' }));
  }

  // o.tag: the list's request; o.rows: the answer's array of rows and o.ctor the constructor (by
  // its name) a row of it must be of; o.view: the name the view is
  // sent under; o.state: the list's view, sort and page (sent and changed in place);
  // o.columns: the header's [title, sort key or 0, class]; o.picks: the first column ticks rows;
  // o.row(r): the table row of an answer row; o.empty(): the text when there are none;
  // o.said(a, postfunction): the page's message after a load that was not a refresh;
  // o.answered(a): what the page takes from every answer before it is drawn;
  // o.reload(quiet): how the page loads again (sort, pager and refresh), default load().
  function page(o) {
    const list = o.state;
    const ctors = { [o.ctor.name]: o.ctor };
    const reload = o.reload || ((quiet) => load(undefined, undefined, quiet));
    markup();

    function draw(a) {
      const table = TAV.emptied(ID);
      const columns = o.picks ? o.columns.map((c, i) => (i === 0 ? [TAV.selectAllBox(ID), 0] : c)) : o.columns;
      table.appendChild(TAV.sortHeader(columns, list, () => reload()));
      const body = el('tbody');
      const rows = (a[o.rows] || []).filter((r) => r instanceof o.ctor);
      for (const r of rows) body.appendChild(o.row(r));
      if (!rows.length) body.appendChild(el('tr', {}, el('td', { colspan: o.columns.length, class: 'muted', text: o.empty() })));
      table.appendChild(body);
      TAV.pager([document.getElementById('paging'), document.getElementById('paging-bottom')], list, a.total_servers,
                () => reload());
      TAV.lastUpdate(a);
      return rows;
    }

    // Reads a page of the list, posting `postfunction` with `tail` after the list's own
    // parameters when given. `quiet`: a refresh, which leaves the page's message and the ticked
    // rows as they are. Answers the rows drawn, undefined when nothing could be read.
    async function load(postfunction, tail, quiet) {
      const common = [[o.view, list.view], ['sort_column', list.sortColumn],
                      ['sort_order', list.sortOrder], ['page_no', list.page]];
      let a;
      try {
        a = postfunction
          ? await call(o.tag, [['postfunction', postfunction], ...common, ...(tail || [])], { post: true, ctors })
          : await call(o.tag, common, { ctors });
      } catch (e) {
        TAV.markStale('The engine does not answer (' + e.message + ').');
        return;
      }
      TAV.markFresh();
      if (a.errno !== undefined) {
        TAV.showMessage(TAV.DB_DOWN, 'error');
        return;
      }
      if (o.answered) o.answered(a);
      if (quiet) return o.picks ? TAV.keepPicks(ID, () => draw(a)) : draw(a);
      o.said(a, postfunction);
      return draw(a);
    }

    // The first load, then the refresh at the sampling interval.
    function start() {
      reload();
      TAV.refreshEvery(() => reload(true));
    }

    // The ticked rows' boxes, in page order.
    function picked() {
      return [...document.querySelectorAll('#' + ID + ' input.pick:checked')];
    }

    // The page's view list: a choice shows the first page of that view.
    function followView(select) {
      select.addEventListener('change', () => { list.view = Number(select.value); list.page = 1; reload(); });
    }

    return { list, load, start, picked, followView };
  }

  // The message of a change of settings the answer reports; false when it reports none.
  function applied(a) {
    if (a.done === 'success') TAV.showMessage('The settings were applied.', 'ok');
    else if (a.done === 'failed') TAV.showMessage('The settings could not be applied.', 'error');
    else return false;
    return true;
  }

  return { page, applied };
})();
