// The settings pages of the developer tools and the command example in
// headless Chromium. Their vellSettings bridge is a stub that answers as the
// browser's settings handler does: {"op":"read"} gives {"ok":true,"value":
// <object>}, {"op":"write","value":<object>} stores it and gives
// {"ok":true,"value":null}, and anything refused gives {"ok":false}.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, startPluginPageServer } from '../../bundle/pages/harness.mjs';

const screenshotDir = process.env.VELL_SCREENSHOT_DIR;

const pages = { 'devtools.html': 'VellDevTools', 'example.html': 'VellCommandExample' };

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

// Opens the page with `stored` as the plug-in's settings object; `stored`
// null refuses the reads.
async function openPage(pageName, stored) {
  const bridge = { stored, refuseWrites: false, sent: [], hostCalls: [] };
  const answer = (text) => {
    const request = JSON.parse(text);
    bridge.sent.push(request);
    const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
    if (request.op === 'read') return bridge.stored === null ? '{"ok":false}' : JSON.stringify({ ok: true, value: bridge.stored });
    if (request.op !== 'write' || !isObject(request.value) || bridge.refuseWrites) return '{"ok":false}';
    bridge.stored = request.value;
    return '{"ok":true,"value":null}';
  };
  const page = await browser.context.newPage();
  const requested = [];
  page.on('request', (request) => requested.push(request.url()));
  await page.exposeFunction('__vellSettingsBridge', answer);
  await page.exposeFunction('__vellHostBridge', (text) => {
    bridge.hostCalls.push(text);
    return '{"ok":false}';
  });
  await page.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        vellSettings: { postMessage: (text) => window.__vellSettingsBridge(text) },
        vellHost: { postMessage: (text) => window.__vellHostBridge(text) },
      },
    };
  });
  await page.goto(server.url(`/${pageName}`));
  return {
    page, bridge,
    writes: () => bridge.sent.filter((request) => request.op === 'write').map((request) => request.value),
    onlyThePage: () => {
      assert.deepEqual(requested, [server.url(`/${pageName}`)], 'the page makes no network request');
      assert.deepEqual(bridge.hostCalls, [], 'the page needs no API request');
    },
  };
}

async function screenshot(page, name) {
  if (screenshotDir) await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: false });
}

async function resultAfter(page, action) {
  await page.evaluate(() => { document.getElementById('result').textContent = ''; });
  await action();
  await page.waitForFunction(() => document.getElementById('result').textContent !== '');
  return page.textContent('#result');
}

test('the developer tools page shows the stored placement and saves the chosen one', async () => {
  // Only "window" opens a separate window in the browser; anything else is docked.
  for (const [stored, shown] of [[{}, 'docked'], [{ placement: 'window' }, 'window'], [{ placement: 'Window' }, 'docked']]) {
    const opened = await openPage('devtools.html', stored);
    try {
      await opened.page.waitForSelector(`body[data-state=ready][data-placement=${shown}]`);
      assert.equal(await opened.page.isChecked(`input[value=${shown}]`), true, JSON.stringify(stored));
      opened.onlyThePage();
    } finally {
      await opened.page.close();
    }
  }
  const unreadable = await openPage('devtools.html', null);
  try {
    await unreadable.page.waitForSelector('body[data-state=failed]');
    assert.equal(await unreadable.page.textContent('#result'), '无法读取开发者工具设置。');
  } finally {
    await unreadable.page.close();
  }

  const opened = await openPage('devtools.html', { placement: 'docked', note: '<b>kept</b>' });
  try {
    await opened.page.waitForSelector('body[data-state=ready][data-placement=docked]');
    assert.equal(await resultAfter(opened.page, () => opened.page.check('input[value=window]')), '已保存。');
    await opened.page.waitForSelector('body[data-placement=window]');
    // The whole object is written back, its other members unchanged.
    assert.deepEqual(opened.writes(), [{ placement: 'window', note: '<b>kept</b>' }]);
    await screenshot(opened.page, 'plugin-page-devtools-settings');

    // A refused write says so and shows what the browser still holds.
    opened.bridge.refuseWrites = true;
    assert.equal(await resultAfter(opened.page, () => opened.page.check('input[value=docked]')), '无法保存开发者工具设置。');
    await opened.page.waitForSelector('body[data-placement=window]');
    assert.equal(await opened.page.isChecked('input[value=window]'), true);
    assert.deepEqual(opened.bridge.stored, { placement: 'window', note: '<b>kept</b>' });
    opened.onlyThePage();
  } finally {
    await opened.page.close();
  }
});

test('the command example page shows the settings object as text and saves an edited one', async () => {
  const markup = '<img src=x onerror="window.injected=1">';
  const opened = await openPage('example.html', { greeting: markup, count: 2 });
  try {
    await opened.page.waitForSelector('body[data-state=ready][data-members="2"]');
    const rows = await opened.page.evaluate(
      '[...document.querySelectorAll("#members tr")].map((r) => [r.cells[0].textContent, r.cells[1].textContent])');
    assert.deepEqual(rows, [['greeting', JSON.stringify(markup)], ['count', '2']]);
    assert.equal(await opened.page.evaluate('document.querySelectorAll("img").length'), 0);
    assert.equal(await opened.page.evaluate('window.injected'), undefined);
    assert.deepEqual(JSON.parse(await opened.page.inputValue('#editor')), { greeting: markup, count: 2 });
    assert.equal(await opened.page.isVisible('#empty'), false);
    await screenshot(opened.page, 'plugin-page-command-example');

    // An edited object is written and shown as the browser then holds it.
    await opened.page.fill('#editor', '{"greeting":"你好","enabled":true}');
    assert.equal(await resultAfter(opened.page, () => opened.page.click('#save')), '已保存。');
    await opened.page.waitForSelector('body[data-members="2"] #members th >> text=enabled');
    assert.deepEqual(opened.writes(), [{ greeting: '你好', enabled: true }]);
    assert.deepEqual(opened.bridge.stored, { greeting: '你好', enabled: true });

    // Text that is no JSON object is not sent.
    for (const text of ['[1]', '"text"', 'null', '{"open":']) {
      await opened.page.fill('#editor', text);
      assert.equal(await resultAfter(opened.page, () => opened.page.click('#save')), '设置必须是一个 JSON 对象。', text);
    }
    assert.equal(opened.writes().length, 1);

    // A refused write says so; the page keeps showing the stored object.
    opened.bridge.refuseWrites = true;
    await opened.page.fill('#editor', '{}');
    assert.equal(await resultAfter(opened.page, () => opened.page.click('#save')), '无法保存命令示例设置。');
    await opened.page.waitForFunction(() => document.getElementById('editor').value.includes('你好'));
    assert.deepEqual(opened.bridge.stored, { greeting: '你好', enabled: true });

    // An empty object says that nothing is stored.
    opened.bridge.refuseWrites = false;
    await opened.page.fill('#editor', '{}');
    assert.equal(await resultAfter(opened.page, () => opened.page.click('#save')), '已保存。');
    await opened.page.waitForSelector('body[data-members="0"]');
    assert.equal(await opened.page.isVisible('#empty'), true);
    opened.onlyThePage();
  } finally {
    await opened.page.close();
  }

  const unreadable = await openPage('example.html', null);
  try {
    await unreadable.page.waitForSelector('body[data-state=failed]');
    assert.equal(await unreadable.page.textContent('#result'), '无法读取命令示例设置。');
  } finally {
    await unreadable.page.close();
  }
});
