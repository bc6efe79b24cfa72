'use strict';
// The report pages (Reports.htm?report=csv, summary or sa): the devices a report can be made
// for, the report of the selected devices over a period written to a file under Reports/,
// and the statements behind the report for the same selection and period.
(() => {
  const { el } = TAV;
  const KINDS = {
    csv: { title: 'CSV File', list: 'GetCSVReportList', query: 'GetCSVQueryReportList', action: 'Generate File',
           extension: '.csv', about: 'The logged values of the selected servers and enclosures over a period, as a CSV file.' },
    summary: { title: 'Summary Report', list: 'GetHTMReportList', query: 'GetHTMQueryReportList', action: 'Generate Report',
               extension: '.htm', about: 'A summary of the selected servers\' performance over a period, as a page.' },
    sa: { title: 'Static Analysis', list: 'GetSAReportList', query: 'GetSAQueryReportList', action: 'Generate Report',
          extension: null, times: ['First Configuration', 'Latest Analysis'],
          about: 'The configuration issues found for the selected servers: the latest analysis, or those of a period.' },
  };
  const RESULTS = {
    COMPLETED: 'The report was written.',
    COMPLETEDQRY: 'The statements were made.',
    error1: 'The report file could not be created. Give a plain file name ending in %s.',
    error2: 'A step in the database failed; the report was not written.',
    error3: 'Writing the static-analysis report failed.',
    error4: 'A report file of that name exists already, or another report is being written under it. Choose another name.',
  };
  // A file that could not be made or written: the service gives the system's reason and the
  // folder whose disk it was (ReportWork holds a report until it is whole).
  const NOT_WRITTEN = 'The report file could not be written in the %f folder (%r); %l '
                    + 'The Tools log names the file and the step.';
  const FOLDERS = { Reports: 'Reports', ReportWork: 'ReportWork' };
  // The static-analysis report has one name that every run writes again: a run that fails
  // after opening it leaves it empty; one that could not open it leaves it as it was.
  const SA_LEFT = {
    error1: 'the earlier report is left as it was.',
    error2: 'the report is left empty.',
    error3: 'the report is left empty.',
  };
  const SA_RESULTS = {
    error2: 'A step in the database failed; the static-analysis report is left empty.',
    error3: 'Writing the static-analysis report failed; the report is left empty.',
  };
  const REASONS = {
    'No space left on device': 'the disk is full',
    'File too large': 'the file is larger than this service may write',
    'Permission denied': 'writing there is not permitted',
    'Operation not permitted': 'writing there is not permitted',
    'Read-only file system': 'the disk is read-only',
    'Disk quota exceeded': 'the disk quota is used up',
  };
  const usDate = ToolsPage.usDate;
  const kindName = KINDS[TAV.queryParam('report')] ? TAV.queryParam('report') : 'csv';
  const kind = KINDS[kindName];
  const devices = ToolsPage.deviceList({ tag: kind.list, times: kind.times });

  function resultText(word, reason, folder) {
    const sa = kindName === 'sa';
    if (reason && (word === 'error1' || word === 'error3')) {
      const said = { '%f': FOLDERS[folder] || 'report', '%r': REASONS[reason] || reason.toLowerCase(),
                     '%l': sa ? SA_LEFT[word] : 'nothing was left under its name.' };
      return NOT_WRITTEN.replace(/%[frl]/g, (m) => said[m]);
    }
    if (sa && SA_RESULTS[word]) return SA_RESULTS[word];
    return (RESULTS[word] || 'The report service answered ' + word + '.').replace('%s', () => kind.extension || '');
  }

  // A file name the service wrote, linked when it is a plain name under Reports/.
  function fileLink(path) {
    const file = String(path || '').trim();
    if (!file || /[\\/]|\.\./.test(file)) return null;
    return el('a', { href: 'Reports/' + encodeURIComponent(file), class: 'report-file', text: file });
  }

  function period() {
    return [usDate(document.getElementById('sdate').value), usDate(document.getElementById('edate').value)];
  }

  async function generate() {
    const chosen = devices.selected('for the report');
    if (!chosen.length) return;
    const [sdate, edate] = period();
    const fields = [['postfunction', kind.action], ['SDate', sdate], ['EDate', edate], ...chosen.map((c) => ['report', c[0]])];
    if (kind.extension) {
      const file = document.getElementById('file').value.trim();
      if (!file) {
        TAV.showMessage('Give the name of the report file.', 'info');
        return;
      }
      fields.push(['FileURL', file]);
    }
    TAV.showMessage('');
    const box = document.getElementById('result');
    box.className = 'message info';
    box.textContent = 'Writing the report\u2026';
    const a = await devices.load(fields, true);
    if (!a || a.errno !== undefined) {
      box.className = 'message';
      box.textContent = '';
      return;
    }
    const word = typeof a.ret_msg === 'string' ? a.ret_msg : '';
    const reason = typeof a.ret_reason === 'string' ? a.ret_reason : '';
    const folder = typeof a.ret_folder === 'string' ? a.ret_folder : '';
    box.replaceChildren(el('b', { class: 'result', text: word }),
                        document.createTextNode(': ' + resultText(word, reason, folder)));
    box.dataset.result = word;
    const link = word === 'COMPLETED' ? fileLink(a.path) : null;
    if (link) box.append(' ', link);
    box.className = 'message ' + (word === 'COMPLETED' ? 'ok' : 'error');
  }

  async function statements() {
    const chosen = devices.selected('for the statements');
    if (!chosen.length) return;
    const [sdate, edate] = period();
    let a;
    try {
      a = await TAV.call(kind.query, [...chosen.map((c) => ['sno', c[0]]), ['sdate', sdate], ['edate', edate]],
                         { post: true, ctors: { queryreport } });
    } catch (e) {
      TAV.markStale('The Tools service does not answer (' + e.message + ').');
      return;
    }
    TAV.markFresh();
    document.getElementById('query').hidden = false;
    const out = document.getElementById('query-result');
    const pre = document.getElementById('statements');
    if (a.errno !== undefined) {
      out.textContent = ToolsPage.DB_DOWN;
      pre.textContent = '';
      return;
    }
    const lines = (a.reportlist || []).filter((l) => l instanceof queryreport).map((l) => l.line);
    const word = typeof a.ret_msg === 'string' ? a.ret_msg : '';
    let said;
    if (/^error/.test(word)) said = 'A step in the database failed; the statements could not be made.';
    else if (lines.length) said = lines.length + (lines.length === 1 ? ' line.' : ' lines.');
    else said = 'no statements for this selection.';
    out.replaceChildren(el('b', { class: 'result', text: word }), document.createTextNode(': ' + said));
    out.dataset.result = word;
    pre.textContent = lines.join('\n');
  }

  function queryreport(line) {
    this.line = line === undefined || line === null ? '' : String(line);
  }

  ToolsPage.frame('Reports.htm?report=' + kindName);
  document.title = kind.title + ' - Workload Advisor Kit Tools';
  document.getElementById('title').textContent = kind.title;
  document.getElementById('about').textContent = kind.about;
  if (kind.extension) {
    document.getElementById('file').value = 'report' + kind.extension;
    document.getElementById('file').placeholder = 'name' + kind.extension;
  } else {
    document.getElementById('file-label').hidden = true;
  }
  document.getElementById('do-report').textContent = kind.action;
  document.getElementById('do-report').addEventListener('click', generate);
  document.getElementById('do-query').addEventListener('click', statements);
  devices.load();
})();
