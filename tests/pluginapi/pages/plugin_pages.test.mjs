// The plug-in pages of page source, reader mode, network capture and
// appearance in headless Chromium, their vellHost bridge answered by the real
// dispatcher on fakes (the page harness program), as the browser answers it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { launchBrowser, startPluginPageServer } from '../../bundle/pages/harness.mjs';

const harnessPath = process.env.VELL_PAGE_HARNESS;
const screenshotDir = process.env.VELL_SCREENSHOT_DIR;
assert.ok(harnessPath, 'VELL_PAGE_HARNESS names the page harness program');

const pages = {
  'source.html': 'VellPageSource', 'reader.html': 'VellReading', 'capture.html': 'VellNetworkCapture',
  'appearance.html': 'VellAppearance', 'sitedata.html': 'VellSiteData', 'popups.html': 'VellPopups', 'groups.html': 'VellTabTools',
  'bookmarks.html': 'VellBookmarks', 'session.html': 'VellSession', 'recent.html': 'VellRecentTabs',
};

let server;
let browser;

before(async () => {
  server = await startPluginPageServer(pages);
  browser = await launchBrowser();
  if (screenshotDir) mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Starts the harness for a scenario and opens the page with its bridge.
async function openPage(pageName, scenario) {
  const child = spawn(harnessPath, [scenario], { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : queued.push(line)));
  const nextLine = () => new Promise((resolve) => (queued.length ? resolve(queued.shift()) : waiting.push(resolve)));
  const browserCalls = [];
  readline.createInterface({ input: child.stderr }).on('line', (line) => browserCalls.push(line));
  const facts = JSON.parse(await nextLine());
  const sent = [];
  let chain = Promise.resolve();
  const bridge = (text) => {
    // One request at a time, as the browser's message loop serves them.
    const answer = chain.then(async () => {
      sent.push(JSON.parse(text));
      child.stdin.write(`${text}\n`);
      return nextLine();
    });
    chain = answer.catch(() => {});
    return answer;
  };
  const page = await browser.context.newPage();
  const requested = [];
  page.on('request', (request) => requested.push(request.url()));
  await page.exposeFunction('__vellHostBridge', bridge);
  await page.addInitScript(() => {
    window.webkit = { messageHandlers: { vellHost: { postMessage: (text) => window.__vellHostBridge(text) } } };
  });
  await page.goto(server.url(`/${pageName}`));
  return {
    page, facts, sent, browserCalls, requested,
    close: async () => {
      await page.close();
      child.stdin.end();
      await new Promise((resolve) => child.once('exit', resolve));
    },
  };
}

async function screenshot(page, name) {
  if (screenshotDir) await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: false });
}

function onlyThePage(opened, pageName) {
  assert.deepEqual(opened.requested, [server.url(`/${pageName}`)], 'the page makes no network request');
}

test('the source viewer shows a 20,000-byte source from two chunks, markup as text', async () => {
  const opened = await openPage('source.html', 'source');
  try {
    await opened.page.waitForSelector('body[data-state=ready]');
    assert.equal(await opened.page.textContent('#source'), opened.facts.source);
    assert.equal(await opened.page.textContent('#address'), 'http://127.0.0.1:8080/page/initial');
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#source *").length'), 0);
    assert.equal(await opened.page.evaluate('window.injected'), undefined);
    const reads = opened.sent.filter((request) => request.method === 'pageSource.read');
    assert.deepEqual(reads.map((request) => request.params), [{ generation: 1, offset: 0 }, { generation: 1, offset: 12288 }]);
    await screenshot(opened.page, 'plugin-page-source');
    onlyThePage(opened, 'source.html');
  } finally {
    await opened.close();
  }
});

test('the source viewer shows stale and unavailable', async () => {
  for (const [scenario, notice] of [['stale', '原网页已变化，源代码已不可用。'], ['unavailable', '无法读取网页源代码。']]) {
    const opened = await openPage('source.html', scenario);
    try {
      await opened.page.waitForSelector(`body[data-state=${scenario}]`);
      assert.equal(await opened.page.textContent('#notice'), notice);
      assert.equal(await opened.page.textContent('#source'), '');
      assert.ok(!opened.sent.some((request) => request.method === 'pageSource.read'));
      onlyThePage(opened, 'source.html');
    } finally {
      await opened.close();
    }
  }
});

test('the reader shows the article with the allowed elements only', async () => {
  const opened = await openPage('reader.html', 'reader');
  try {
    await opened.page.waitForSelector('body[data-state=ready]');
    assert.equal(await opened.page.textContent('#title'), '<b>Title</b> & more');
    assert.equal(await opened.page.textContent('#byline'), '<i>By</i> someone');
    assert.equal(await opened.page.title(), '<b>Title</b> & more');
    const tags = await opened.page.evaluate('[...document.querySelectorAll("#content *")].map((e) => e.localName)');
    assert.deepEqual(tags, ['h2', 'p', 'em', 'pre', 'code']);
    assert.equal(await opened.page.textContent('#content h2'), 'Heading <script>');
    assert.equal(await opened.page.textContent('#content pre'), 'a < b && c > d');
    assert.equal(await opened.page.getAttribute('#content', 'dir'), 'rtl');
    await screenshot(opened.page, 'plugin-page-reader');
    await opened.page.click('#back');
    await opened.page.waitForFunction(() => true);
    await new Promise((resolve) => setTimeout(resolve, 200));
    await sawCall(opened, 'core: activateTab 2');
    onlyThePage(opened, 'reader.html');
  } finally {
    await opened.close();
  }
});

test('the capture page lists, pages and controls the capture', async () => {
  const opened = await openPage('capture.html', 'capture');
  try {
    await opened.page.waitForSelector('body[data-state=recording]');
    const ids = async () => opened.page.evaluate('[...document.querySelectorAll("#events tr")].map((r) => Number(r.cells[0].textContent))');
    assert.deepEqual(await ids(), Array.from({ length: 16 }, (_, i) => 40 - i));
    assert.equal(await opened.page.textContent('#counts'), '保留 40 条，丢弃 0 条');
    await screenshot(opened.page, 'plugin-page-capture');
    await opened.page.click('#older');
    await opened.page.waitForFunction(() => document.querySelector('#events tr')?.cells[0].textContent === '24');
    assert.deepEqual(await ids(), Array.from({ length: 16 }, (_, i) => 24 - i));
    await opened.page.click('#older');
    await opened.page.waitForFunction(() => document.querySelector('#events tr')?.cells[0].textContent === '8');
    assert.deepEqual(await ids(), [8, 7, 6, 5, 4, 3, 2, 1]);
    assert.equal(await opened.page.isDisabled('#older'), true);
    // An address with markup is shown as text.
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#events b").length'), 0);
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#events tr")[1].cells[1].textContent'),
      'http://127.0.0.1:8080/asset/7/<b>x</b>');
    await opened.page.evaluate('document.querySelectorAll("#events tr")[1].querySelector("button").click()');
    await opened.page.waitForFunction(() => true);
    await new Promise((resolve) => setTimeout(resolve, 200));
    await sawCall(opened, 'shell: copyTextToClipboard http://127.0.0.1:8080/asset/7/<b>x</b>');
    await opened.page.fill('#search', 'ASSET/3');
    await opened.page.click('#newer');
    await opened.page.waitForFunction(() => document.querySelectorAll('#events tr').length === 11);
    await opened.page.click('#search');
    await opened.page.fill('#search', '');
    await opened.page.check('#failures');
    await opened.page.waitForFunction(() => document.querySelectorAll('#events tr').length === 5);
    await opened.page.click('button[data-action=pause]');
    await opened.page.waitForSelector('body[data-state=paused]');
    await sawCall(opened, 'shell: setViewResourceClient 20 off');
    await opened.page.click('button[data-action=resume]');
    await opened.page.waitForSelector('body[data-state=recording]');
    await opened.page.click('button[data-action=clear]');
    await opened.page.waitForFunction(() => document.querySelector('#counts').textContent === '保留 0 条，丢弃 0 条');
    onlyThePage(opened, 'capture.html');
  } finally {
    await opened.close();
  }
});

test('the appearance page reads and sets the theme', async () => {
  const opened = await openPage('appearance.html', 'appearance');
  try {
    await opened.page.waitForSelector('body[data-theme=light]');
    await opened.page.check('input[value=dark]');
    await opened.page.waitForSelector('body[data-theme=dark]');
    await sawCall(opened, 'shell: setChromeTheme dark');
    await opened.page.check('#focusMode');
    await opened.page.waitForSelector('body[data-focus-mode=true]');
    await sawCall(opened, 'shell: setChromeTheme dark focus');
    await screenshot(opened.page, 'plugin-page-appearance');
    onlyThePage(opened, 'appearance.html');
  } finally {
    await opened.close();
  }
});

// Waits until the page shows a new result word after `action`, then returns it.
async function resultAfter(opened, action) {
  await opened.page.evaluate(() => { document.getElementById('result').textContent = ''; });
  await action();
  await opened.page.waitForFunction(() => document.getElementById('result').textContent !== '');
  return opened.page.textContent('#result');
}

function lastSent(opened) {
  return opened.sent[opened.sent.length - 1];
}

// Resolves once `condition` holds, checking every 20 ms for up to 5 s.
async function waitUntil(condition) {
  for (let waited = 0; !condition(); waited += 20) {
    assert.ok(waited < 5000, 'the condition did not come true');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Resolves once the harness has reported `call`: it reports the browser's
// calls on its standard error, which may arrive after the reply on its output.
async function sawCall(opened, call) {
  for (let waited = 0; !opened.browserCalls.includes(call); waited += 20) {
    assert.ok(waited < 5000, `no call ${call} among:\n${opened.browserCalls.join('\n')}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('the site-settings page shows the sections its grants give and sends each change', async () => {
  const opened = await openPage('popups.html', 'popups');
  try {
    await opened.page.waitForSelector('body[data-state=ready]');
    assert.equal(await opened.page.textContent('#origin'), 'http://127.0.0.1:8080');
    assert.equal(await opened.page.isVisible('#autoplay'), false);
    assert.equal(await opened.page.isVisible('#notifications'), false);
    assert.equal(await opened.page.isVisible('#sound'), true);
    assert.equal(await opened.page.isVisible('#zoom'), true);
    assert.equal(await opened.page.textContent('#popupRules'), 'https://<b>rule</b>.testblock');
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#popupRules b").length'), 0);
    assert.deepEqual(await opened.page.evaluate('[...document.querySelectorAll("#toolButtons button")].map((b) => b.dataset.tool)'),
      ['page', 'data', 'console']);
    await screenshot(opened.page, 'plugin-page-site-settings');
    await opened.page.selectOption('#popupMode', 'block');
    assert.equal(await resultAfter(opened, () => opened.page.click('#setPopup')), 'true');
    assert.deepEqual(opened.sent.find((r) => r.method === 'popups.setRule').params, { origin: 'http://127.0.0.1:8080', mode: 'block' });
    await opened.page.selectOption('#zoomLevel', '150');
    assert.equal(await resultAfter(opened, () => opened.page.click('#setZoom')), '{"origin":"http://127.0.0.1:8080","percent":150}');
    assert.equal(await resultAfter(opened, () => opened.page.check('#muted')), 'true');
    assert.equal(await resultAfter(opened, () => opened.page.click('#openBlocked')), 'true');
    assert.deepEqual(opened.sent.find((r) => r.method === 'popups.openBlocked').params, { id: 5 });
    assert.equal(await resultAfter(opened, () => opened.page.click('button[data-tool=data]')), 'true');
    const beforeToggle = opened.sent.length;
    assert.equal(await resultAfter(opened, () => opened.page.click('#toggleFiltering')), 'applied');
    // The page reads its state again; the two reads may come in either order.
    await waitUntil(() => opened.sent.slice(beforeToggle).some((r) => r.method === 'popups.status'));
    await sawCall(opened, 'site: openSiteTool 9 3 data');
    onlyThePage(opened, 'popups.html');
  } finally {
    await opened.close();
  }
});

test('the groups page lists, renames, recolours, assigns and dissolves', async () => {
  const opened = await openPage('groups.html', 'groups');
  try {
    await opened.page.waitForSelector('body[data-state=ready]');
    assert.equal(await opened.page.inputValue('#groups li[data-id="1"] .name'), '<img src=x onerror=alert(1)>');
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#groups img").length'), 0);
    assert.equal(await opened.page.textContent('#groups li[data-id="2"] .members'), '3 个标签');
    assert.equal(await opened.page.inputValue('#assign'), '2');
    await screenshot(opened.page, 'plugin-page-tab-groups');
    await opened.page.fill('#groups li[data-id="2"] .name', 'Reading');
    await opened.page.selectOption('#groups li[data-id="2"] .color', 'slate');
    assert.equal(await resultAfter(opened, () => opened.page.click('#groups li[data-id="2"] .save')), 'saved');
    assert.deepEqual(opened.sent.find((r) => r.method === 'tabs.groups.update').params,
      { id: 2, name: 'Reading', color: 'slate', collapsed: false });
    await opened.page.selectOption('#assign', '1');
    assert.equal(await resultAfter(opened, () => opened.page.click('#applyAssign')), 'saved');
    await sawCall(opened, 'tabs: assignTabToGroup 9 1');
    assert.equal(await resultAfter(opened, () => opened.page.click('#groups li[data-id="1"] .dissolve')), 'saved');
    await sawCall(opened, 'tabs: dissolveTabGroup 9 1');
    onlyThePage(opened, 'groups.html');
  } finally {
    await opened.close();
  }
});

test('the bookmark manager pages, orders, edits, moves, removes, opens and transfers', async () => {
  const opened = await openPage('bookmarks.html', 'bookmarks');
  try {
    await opened.page.waitForSelector('body[data-state=ready]');
    const ids = () => opened.page.evaluate('[...document.querySelectorAll("#bookmarks tr")].map((r) => Number(r.dataset.id))');
    assert.deepEqual(await ids(), Array.from({ length: 24 }, (_, i) => 30 - i));
    // A title with markup is text.
    assert.equal(await opened.page.textContent('#bookmarks tr[data-id="7"] .title'), '<img src=x onerror=alert(1)>');
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#bookmarks img").length'), 0);
    await screenshot(opened.page, 'plugin-page-bookmarks');
    await opened.page.click('#more');
    await opened.page.waitForSelector('body[data-page="7"]');
    assert.deepEqual(await ids(), [6, 5, 4, 3, 2, 1]);
    assert.equal(await opened.page.isDisabled('#more'), true);
    assert.deepEqual(lastSent(opened).method, 'bookmarks.folders');
    assert.deepEqual(opened.sent.filter((r) => r.method === 'bookmarks.list').pop().params, { query: '', order: 'newest', before: 7 });
    // Title order follows next and nextTitle.
    await opened.page.selectOption('#order', 'titleAsc');
    await opened.page.waitForFunction(() => document.querySelector('#bookmarks tr')?.dataset.id === '7');
    await opened.page.click('#more');
    await opened.page.waitForSelector('body:not([data-page="0"])');
    assert.deepEqual(opened.sent.filter((r) => r.method === 'bookmarks.list').pop().params,
      { query: '', order: 'titleAsc', before: 24, beforeTitle: 'Bookmark 124' });
    await opened.page.click('#first');
    await opened.page.selectOption('#order', 'newest');
    await opened.page.waitForFunction(() => document.querySelector('#bookmarks tr')?.dataset.id === '30');
    // Folders.
    await opened.page.click('#folders button[data-folder="Reading"]');
    await opened.page.waitForFunction(() => document.querySelectorAll('#bookmarks tr').length === 10);
    await opened.page.click('#folders button[data-folder=""]');
    await opened.page.waitForFunction(() => document.querySelectorAll('#bookmarks tr').length === 24);
    // Edit.
    await opened.page.click('#bookmarks tr[data-id="30"] .edit');
    await opened.page.fill('#editTitle', 'Renamed');
    assert.equal(await resultAfter(opened, () => opened.page.click('#saveEdit')), 'null');
    assert.equal(await opened.page.textContent('#bookmarks tr[data-id="30"] .title'), 'Renamed');
    // Move, open, remove.
    await opened.page.check('#bookmarks tr[data-id="29"] input');
    await opened.page.check('#bookmarks tr[data-id="28"] input');
    await opened.page.fill('#moveTo', 'Later');
    assert.equal(await resultAfter(opened, () => opened.page.click('#move')), '{"moved":2}');
    await opened.page.check('#bookmarks tr[data-id="29"] input');
    await opened.page.check('#bookmarks tr[data-id="28"] input');
    assert.equal(await resultAfter(opened, () => opened.page.click('#open')), 'opened');
    await sawCall(opened, 'dormant: https://b29.test/');
    await opened.page.check('#bookmarks tr[data-id="28"] input');
    assert.equal(await resultAfter(opened, () => opened.page.click('#remove')), '{"removed":1}');
    await opened.page.waitForSelector('#bookmarks tr[data-id="28"]', { state: 'detached' });
    // The transfer dialogs are not wired in the harness: the words come back as they are.
    assert.equal(await resultAfter(opened, () => opened.page.click('#export')), 'unavailable');
    assert.equal(await resultAfter(opened, () => opened.page.click('#import')), 'unavailable');
    onlyThePage(opened, 'bookmarks.html');
  } finally {
    await opened.close();
  }
});

test('the session page stores the start-up preferences, restores and forgets', async () => {
  const opened = await openPage('session.html', 'session');
  try {
    await opened.page.waitForSelector('body[data-state=ready][data-mode=newTab]');
    assert.equal(await opened.page.textContent('#sessionState'), '3 个标签');
    await screenshot(opened.page, 'plugin-page-session');
    await opened.page.check('input[value=pages]');
    await opened.page.fill('#pages', 'https://a.test/\nhttps://b.test/');
    assert.equal(await resultAfter(opened, () => opened.page.click('#save')), 'true');
    await opened.page.waitForSelector('body[data-mode=pages]');
    assert.deepEqual(opened.sent.find((r) => r.method === 'tabs.session.setPreferences').params,
      { autoRestore: false, startupMode: 'pages', startupPages: ['https://a.test/', 'https://b.test/'] });
    await opened.page.fill('#pages', 'https://a.test/ x');
    assert.equal(await resultAfter(opened, () => opened.page.click('#save')), 'INVALID_PARAMS');
    assert.equal(await resultAfter(opened, () => opened.page.click('#restore')), 'restored');
    assert.equal(await resultAfter(opened, () => opened.page.click('#forget')), 'true');
    assert.equal(await resultAfter(opened, () => opened.page.click('#restore')), 'empty');
    onlyThePage(opened, 'session.html');
  } finally {
    await opened.close();
  }
});

test('the recently closed tabs list reopens and clears', async () => {
  const opened = await openPage('recent.html', 'recent');
  try {
    await opened.page.waitForSelector('body[data-state=ready]');
    assert.equal(await opened.page.textContent('#tabs li[data-id="2"] .reopen'), '<img src=x onerror=alert(1)>');
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#tabs img").length'), 0);
    await screenshot(opened.page, 'plugin-page-recent-tabs');
    assert.equal(await resultAfter(opened, () => opened.page.click('#tabs li[data-id="1"] .reopen')), 'reopened');
    await sawCall(opened, 'tabs: reopenClosedTab 9 1');
    assert.equal(await resultAfter(opened, () => opened.page.click('#clear')), 'null');
    await sawCall(opened, 'tabs: clearClosedTabs');
    onlyThePage(opened, 'recent.html');
  } finally {
    await opened.close();
  }
});

test('the site-data page reads, edits and searches storage over the real session, text as text', async () => {
  const opened = await openPage('sitedata.html', 'sitedata');
  try {
    await opened.page.waitForSelector('body[data-state=ready][data-view=local] #view table tr.row');
    assert.equal(await opened.page.textContent('#origin'), 'http://127.0.0.1:8080');
    const names = await opened.page.evaluate('[...document.querySelectorAll("#view tr.row")].map((r) => r.cells[1].textContent)');
    assert.deepEqual(names, ['theme', '<b>markup</b>']);
    assert.equal(await opened.page.evaluate('document.querySelectorAll("#view b, #view img").length'), 0);
    await opened.page.emulateMedia({ colorScheme: 'light' });
    await screenshot(opened.page, 'plugin-page-sitedata-light');
    await opened.page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(opened.page, 'plugin-page-sitedata-dark');
    assert.equal(await opened.page.evaluate('getComputedStyle(document.body).backgroundColor'), 'rgb(25, 28, 35)');
    await opened.page.emulateMedia({ colorScheme: 'light' });

    // A value, then an edit quoting the page it came from.
    await opened.page.click('#view tr.row >> nth=1');
    await opened.page.waitForFunction(() => document.querySelector('#detail').textContent === '<img src=x onerror=alert(1)>');
    await opened.page.click('#view tr.row >> nth=0');
    await opened.page.waitForFunction(() => document.querySelector('#detail').textContent === 'dark');
    const page = opened.sent.filter((r) => r.method === 'siteData.storagePage').at(-1);
    const value = opened.sent.filter((r) => r.method === 'siteData.value').at(-1);
    assert.equal(value.params.generation, page.params.generation);
    await opened.page.fill('#editValue', 'changed');
    await opened.page.click('#editor button >> text=保存');
    await opened.page.waitForFunction(() => document.querySelector('#notice').textContent === '已保存。');
    const update = opened.sent.find((r) => r.method === 'siteData.update');
    assert.deepEqual(update.params, { id: 0, group: 'local', generation: 1, value: 'changed', pageRevision: value.params.pageRevision });
    await opened.page.waitForFunction(() => document.querySelectorAll('#view tr.row').length === 1);

    // Search, then the IndexedDB catalog.
    await opened.page.fill('#query', 'the');
    await opened.page.click('#view button >> text=搜索');
    await opened.page.waitForFunction(() => document.querySelector('#view p.muted')?.textContent === '共 1 项，匹配 1 项');
    assert.equal(opened.sent.filter((r) => r.method === 'siteData.storagePage').at(-1).params.query, 'the');
    await opened.page.click('nav button[data-group=indexedDB]');
    await opened.page.waitForFunction(() => document.querySelector('#view tr.row')?.cells[0].textContent === 'app');

    const methods = new Set(opened.sent.map((r) => r.method));
    assert.ok(!methods.has('siteData.open'));
    for (const method of methods) assert.ok(method.startsWith('siteData.'), method);
    onlyThePage(opened, 'sitedata.html');
  } finally {
    await opened.close();
  }
});
