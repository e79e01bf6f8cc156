// Export: the file-name base, the single-note document and the JSON backup, checked on the
// downloads the page really hands to the engine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openApp, DATA_FILE } from './helpers/app.mjs';
import { safeName, buildHtmlDoc } from '../../app/exchange/backup.js';

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const POLICY =
  '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; img-src data:; ' +
  "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n";
const WHERE = '保存位置：浏览器默认下载目录（通常是「下载」）';
const STYLE =
  '<style>body{font-family:-apple-system,"PingFang SC","Microsoft YaHei",sans-serif;line-height:1.8;' +
  'padding:16px;color:#333;word-wrap:break-word;}.media-block{max-width:none;}' +
  '.media-block img,.media-block video{max-width:none;}table.media-block{border-collapse:collapse;}' +
  'table.media-block td,table.media-block th{border:1px solid #ccc;padding:6px 8px;}</style>';

test('safeName: refused characters, the 60-unit cut and the empty title', () => {
  const seventy = '一二三四五六七八九十'.repeat(7);
  const cases = [
    { s: '', want: '未命名' },
    { s: 'a/b\\c:d', want: 'a_b_c_d' },
    { s: '*?"<>|', want: '______' },
    { s: '第一行\r\n第二行\t尾', want: '第一行__第二行_尾' },
    { s: ' .AT&T. ', want: ' .AT&T. ' },
    { s: seventy, want: seventy.slice(0, 60) },
    // The cut falls between the two halves of U+1F600: the orphaned first half goes too.
    { s: 'x'.repeat(59) + '😀tail', want: 'x'.repeat(59) },
    { s: 'x'.repeat(58) + '😀tail', want: 'x'.repeat(58) + '😀' },
  ];
  for (const c of cases) assert.equal(safeName(c.s), c.want, JSON.stringify(c.s));
});

test('buildHtmlDoc: the single-note document, line by line', () => {
  const doc = buildHtmlDoc('R&D <计划> "v2"', '<p>一</p>\n<p>二</p>');
  const want =
    '<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n<meta charset="utf-8">\n' +
    POLICY +
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">\n' +
    '<title>R&amp;D &lt;计划&gt; &quot;v2&quot;</title>\n' +
    STYLE +
    '\n</head>\n<body>\n<p>一</p>\n<p>二</p>\n</body>\n</html>';
  assert.equal(doc, want);
});

/**
 * Runs an export through the page's global and returns the download and the message shown.
 * @param {import('./helpers/app.mjs').App} app
 * @param {string[]} ids
 */
async function exportVia(app, ids) {
  const [download] = await Promise.all([
    app.page.waitForEvent('download'),
    app.page.evaluate((ids) => window.pellimoExport.exportFiles(ids), ids),
  ]);
  const text = readFileSync(await download.path(), 'utf8');
  const message = await app.page.textContent('#toast');
  return { name: download.suggestedFilename(), text, message };
}

test('a backup of several notes: exact text, UTC file name, message and the 60 s release', async () => {
  const T0 = Date.parse('2024-01-31T20:00:00.000Z');
  // 07:30 on 1 February in a zone eight hours east of UTC, which is still 31 January in UTC.
  const T1 = Date.parse('2024-01-31T23:30:00.000Z');
  const notes = [
    {
      id: 'a',
      name: '甲名',
      title: '甲',
      content: '<p class="x">一\n二\\</p>',
      updated: 1700000000000,
      category: '工作',
      trashed: false,
    },
    { id: 'skip', name: 'not exported', title: '', content: 'x', updated: 1 },
    { id: 'b', name: 'B', title: '', content: '', updated: 0, category: '', trashed: false },
    { id: 'c', name: '', title: '', updated: 5, trashed: true, trashedAt: T0 - 86400000 },
  ];
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: JSON.stringify(notes) },
    timezoneId: 'Asia/Shanghai',
    beforeStart: (context) => context.clock.install({ time: T0 }),
  });
  try {
    assert.deepEqual(await app.page.evaluate(() => Object.keys(window.pellimoExport)), [
      'exportFiles',
      'buildPayload',
    ]);
    await app.page.clock.pauseAt(T1);
    await app.page.evaluate(() => {
      window.__revoked = [];
      const revoke = URL.revokeObjectURL;
      URL.revokeObjectURL = (url) => {
        window.__revoked.push(url);
        revoke.call(URL, url);
      };
    });
    // Selection order and an id that names no note: the entries follow the list, and the file
    // name counts the ids asked for.
    const got = await exportVia(app, ['c', 'gone', 'a', 'b']);
    const want = [
      '{',
      '  "app": "Pellimo",',
      '  "version": "2.0",',
      '  "format": "pellimo-backup",',
      '  "exportedAt": "2024-01-31T23:30:00.000Z",',
      '  "count": 3,',
      '  "files": [',
      '    {',
      '      "name": "甲名",',
      '      "title": "甲",',
      '      "content": "<p class=\\"x\\">一\\n二\\\\</p>",',
      '      "updated": 1700000000000',
      '    },',
      '    {',
      '      "name": "B",',
      '      "title": "B",',
      '      "content": "",',
      `      "updated": ${T1}`,
      '    },',
      '    {',
      '      "name": "未命名",',
      '      "title": "",',
      '      "content": "",',
      '      "updated": 5',
      '    }',
      '  ]',
      '}',
    ].join('\n');
    assert.equal(got.text, want);
    assert.equal(got.name, 'Pellimo备份_20240131_4条.json');
    assert.equal(got.message, '已导出4 条记事：Pellimo备份_20240131_4条.json\n' + WHERE);

    // The anchor and its object URL stay for 60 s, then both go.
    const anchors = () => app.page.evaluate(() => document.querySelectorAll('a[download]').length);
    assert.equal(await anchors(), 1);
    await app.page.clock.runFor(59999);
    assert.equal(await anchors(), 1);
    assert.deepEqual(await app.page.evaluate(() => window.__revoked), []);
    await app.page.clock.runFor(1);
    assert.equal(await anchors(), 0);
    assert.match(await app.page.evaluate(() => window.__revoked.join(' ')), /^blob:\S+$/);
    // Export changes no note.
    assert.deepEqual(
      app.host.json(DATA_FILE).map((f) => f.id),
      ['a', 'skip', 'b', 'c']
    );
  } finally {
    await app.close();
  }
});

test('one note exports as its own HTML document', async () => {
  const img =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const content = `<p>第一段</p>\n<span class="media-block"><img src="${img}"></span><table class="media-block"><tbody><tr><td>1</td></tr></tbody></table>`;
  const long = '年度计划'.repeat(18);
  const notes = [
    { id: 'n', name: '旧名', title: 'R&D: 计划/草案\n"终"', content, updated: 1 },
    { id: 'u', name: '', title: '', content: '', updated: 1 },
    { id: 'l', name: long, title: '', content: '<b>x</b>', updated: 1 },
  ];
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes) } });
  try {
    const cases = [
      {
        id: 'n',
        file: 'R&D_ 计划_草案__终_.html',
        title: 'R&amp;D: 计划/草案\n&quot;终&quot;',
        body: content,
      },
      { id: 'u', file: '未命名.html', title: '未命名', body: '' },
      { id: 'l', file: long.slice(0, 60) + '.html', title: long, body: '<b>x</b>' },
    ];
    for (const c of cases) {
      const got = await exportVia(app, [c.id]);
      assert.equal(got.name, c.file);
      assert.equal(got.message, `已导出：${c.file}\n${WHERE}`);
      assert.equal(
        got.text,
        '<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n<meta charset="utf-8">\n' +
          POLICY +
          '<meta name="viewport" content="width=device-width, initial-scale=1.0">\n' +
          `<title>${c.title}</title>\n${STYLE}\n</head>\n<body>\n${c.body}\n</body>\n</html>`
      );
    }
  } finally {
    await app.close();
  }
});

test('the batch bar exports the selection and leaves selection mode', async () => {
  const notes = ['甲', '乙', '丙'].map((x, i) => ({
    id: 'id' + i,
    name: x,
    title: x,
    content: `<p>${x}</p>`,
    updated: 1,
  }));
  const app = await openApp(browser, { docs: { [DATA_FILE]: JSON.stringify(notes) } });
  try {
    // Selection order 丙, 甲: the backup follows the list order.
    await app.page.click('.file-item[data-id="id2"]', { button: 'right' });
    await app.page.click('.file-item[data-id="id0"]');
    await app.page.waitForFunction(() =>
      document.getElementById('app')?.classList.contains('selecting')
    );
    const [download] = await Promise.all([
      app.page.waitForEvent('download'),
      app.page.click('#batchExportBtn'),
    ]);
    const backup = JSON.parse(readFileSync(await download.path(), 'utf8'));
    assert.deepEqual(
      backup.files.map((f) => f.title),
      ['甲', '丙']
    );
    assert.match(download.suggestedFilename(), /^Pellimo备份_\d{8}_2条\.json$/);
    assert.equal(
      await app.page.evaluate(() =>
        document.getElementById('app')?.classList.contains('selecting')
      ),
      false
    );
    assert.match(await app.page.textContent('#toast'), /^已导出2 条记事：/);
  } finally {
    await app.close();
  }
});

test('a host that reports downloads: the toast names the saved file, or the failure', async () => {
  const notes = [
    { id: 'n', name: 'Trip plan', title: 'Trip plan', content: '<p>x</p>', updated: 1 },
  ];
  const app = await openApp(browser, {
    docs: { [DATA_FILE]: JSON.stringify(notes) },
    reportsDownloads: true,
  });
  try {
    const cases = [
      {
        end: { name: 'Trip plan (1).html', folder: '/home/u/下载' },
        message: '已导出：Trip plan (1).html\n保存位置：/home/u/下载',
      },
      {
        end: { error: 'Error opening file: Permission denied' },
        message: '导出失败：Trip plan.html 未能保存到下载文件夹\n请检查该文件夹后重试',
      },
    ];
    for (const c of cases) {
      app.host.downloadEnds.push(c.end);
      const asked = app.host.downloadsAsked.length;
      const [download] = await Promise.all([
        app.page.waitForEvent('download'),
        app.page.evaluate(() => window.pellimoExport.exportFiles(['n'])),
      ]);
      assert.equal(download.suggestedFilename(), 'Trip plan.html');
      // The host was asked about exactly the address the download came from.
      assert.equal(app.host.downloadsAsked.length, asked + 1);
      assert.equal(app.host.downloadsAsked[asked], download.url());
      await app.page.waitForFunction(
        (m) => document.getElementById('toast')?.textContent === m,
        c.message
      );
    }
    assert.equal(
      await app.page.evaluate(() =>
        document.getElementById('app')?.classList.contains('selecting')
      ),
      false
    );
  } finally {
    await app.close();
  }
});
