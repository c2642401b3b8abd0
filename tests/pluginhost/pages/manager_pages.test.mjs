// The manager page vell://plugins/ and the market page vell://market/ in
// headless Chromium, each inside the head and content policy the browser
// gives built-in pages. The manager page's vellPlugins messages go to the
// real request handler on a fixture table (the harness program).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startServer } from '../../bundle/pages/harness.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const harnessPath = process.env.VELL_MANAGER_HARNESS;
const screenshotDir = process.env.VELL_SCREENSHOT_DIR;
assert.ok(harnessPath, 'VELL_MANAGER_HARNESS names the harness program');

// What loadBuiltinPage puts before every built-in page's text.
function builtinHead(theme) {
  return `<!doctype html><html data-vell-theme=${theme} data-vell-focus-mode=false>` +
    '<meta charset=utf-8><meta http-equiv="Content-Security-Policy" content="default-src \'none\'; script-src ' +
    '\'unsafe-inline\'; style-src \'unsafe-inline\'; img-src data:; connect-src \'none\'; frame-src \'none\'; base-uri ' +
    '\'none\'; form-action \'none\'; object-src \'none\'">';
}

function catalog() {
  const entries = [];
  for (let i = 0; i < 32; i++) {
    const id = i % 8 === 3 ? `acme.alpha${i}` : `acme.tool${i}`;
    entries.push({ id, name: `Tool ${i}`, permission: 'tabs.read', description: `Card ${i}`, url: `https://docs.test/p/${i}` });
  }
  return JSON.stringify({ version: 1, entries });
}

const managerDocument = readFileSync(path.join(repoRoot, 'pages', 'plugins', 'plugins.html'), 'utf8');
const marketDocument = execFileSync(harnessPath, ['market'], { input: catalog() }).toString('utf8');

let server;
let browser;

before(async () => {
  const html = 'text/html; charset=utf-8';
  server = await startServer({
    '/plugins': { type: html, body: builtinHead('light') + managerDocument },
    '/market': { type: html, body: builtinHead('light') + marketDocument },
    '/market-dark': { type: html, body: builtinHead('dark') + marketDocument },
  });
  browser = await launchBrowser();
  if (screenshotDir) mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function screenshot(page, name) {
  if (screenshotDir) await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: false });
}

async function openPage(pathname) {
  const page = await browser.context.newPage();
  const requested = [];
  page.on('request', (request) => requested.push(request.url()));
  const dialogs = [];
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  return { page, requested, dialogs };
}

test('the market page filters its 32 cards by a part of an id in any case', async () => {
  const { page, requested } = await openPage('/market');
  try {
    await page.goto(server.url('/market'));
    assert.equal(await page.locator('#cards article').count(), 32);
    await page.fill('#search', 'ALPHA');
    const shown = await page.$$eval('#cards article:not([hidden]) small', (nodes) => nodes.map((n) => n.textContent));
    assert.deepEqual(shown, ['acme.alpha3 · tabs.read', 'acme.alpha11 · tabs.read', 'acme.alpha19 · tabs.read',
      'acme.alpha27 · tabs.read']);
    assert.equal(await page.isHidden('#empty'), true);
    await page.fill('#search', '  Tool3 ');
    assert.deepEqual(await page.$$eval('#cards article:not([hidden]) h2', (nodes) => nodes.map((n) => n.textContent)),
      ['Tool 30', 'Tool 31']);
    await page.fill('#search', 'nothing-like-this');
    assert.equal(await page.locator('#cards article:not([hidden])').count(), 0);
    assert.equal(await page.isVisible('#empty'), true);
    assert.equal(await page.textContent('#empty'), '没有匹配的插件。');
    await page.fill('#search', '');
    assert.equal(await page.locator('#cards article:not([hidden])').count(), 32);
    assert.equal(await page.getAttribute('#cards article >> nth=0 >> a', 'href'), 'https://docs.test/p/0');
    await screenshot(page, 'market-page-light');
    assert.deepEqual(requested, [server.url('/market')], 'the page makes no network request');
  } finally {
    await page.close();
  }
});

test('the market page in the dark theme', async () => {
  const { page } = await openPage('/market-dark');
  try {
    await page.goto(server.url('/market-dark'));
    const background = await page.$eval('#cards article', (node) => getComputedStyle(node).backgroundColor);
    assert.equal(background, 'rgb(36, 38, 48)');
    await screenshot(page, 'market-page-dark');
  } finally {
    await page.close();
  }
});

// The manager page bridged to the harness; `refuseNext` makes the browser
// side answer the next request {"ok":false}, as it does for any refusal.
async function openManager() {
  const child = spawn(harnessPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : queued.push(line)));
  const nextLine = () => new Promise((resolve) => (queued.length ? resolve(queued.shift()) : waiting.push(resolve)));
  const facts = JSON.parse(await nextLine());
  const sent = [];
  const state = { refuseNext: false };
  let chain = Promise.resolve();
  const bridge = (text) => {
    const answer = chain.then(async () => {
      sent.push(JSON.parse(text));
      if (state.refuseNext) {
        state.refuseNext = false;
        return '{"ok":false}';
      }
      child.stdin.write(`${text}\n`);
      return nextLine();
    });
    chain = answer.catch(() => {});
    return answer;
  };
  const opened = await openPage('/plugins');
  await opened.page.exposeFunction('__vellPluginsBridge', bridge);
  await opened.page.addInitScript(() => {
    window.webkit = { messageHandlers: { vellPlugins: { postMessage: (text) => window.__vellPluginsBridge(text) } } };
  });
  await opened.page.goto(server.url('/plugins'));
  return {
    ...opened, facts, sent, state,
    close: async () => {
      await opened.page.close();
      child.stdin.end();
      await new Promise((resolve) => child.once('exit', resolve));
    },
  };
}

function cardOf(page, id) {
  return page.locator('article', { has: page.locator('small', { hasText: new RegExp(`^${id.replace('.', '\\.')}( ·|$)`) }) });
}

test('the manager page lists, enables, records a chord and survives a refusal', async () => {
  const manager = await openManager();
  const { page } = manager;
  try {
    assert.equal(manager.facts.plugins, 20);
    await page.waitForFunction(() => document.querySelectorAll('#plugins article').length === 20);
    const markup = cardOf(page, 'acme.markup');
    assert.equal(await markup.locator('h2').textContent(), '<img src=x onerror=alert(1)>');
    assert.equal(await page.locator('#plugins img').count(), 0, 'plug-in text is never markup');
    assert.equal(await cardOf(page, 'vell.tab-tools').locator('small').textContent(), 'vell.tab-tools · 随浏览器提供');

    const hello = cardOf(page, 'acme.hello');
    await hello.locator('.enable input').check();
    await page.waitForFunction(() => document.getElementById('status').textContent === 'saved');
    await hello.locator('text=Greet').waitFor();
    assert.equal(await hello.locator('.enable input').isChecked(), true);

    await hello.locator('button', { hasText: '录制快捷键' }).click();
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('请按下'));
    await page.evaluate(() => dispatchEvent(new CustomEvent('vell-shortcut', { detail: 'Alt+Shift+7' })));
    await page.waitForFunction(() => document.getElementById('status').textContent === 'saved');
    await hello.locator('kbd', { hasText: 'Alt+Shift+7' }).waitFor();
    const shortcut = manager.sent.find((request) => request.op === 'shortcut');
    assert.deepEqual(shortcut, { op: 'shortcut', id: 'acme.hello', command: 'greet', shortcut: 'Alt+Shift+7' });

    manager.state.refuseNext = true;
    await hello.locator('li', { hasText: 'Greet' }).locator('input[type=checkbox]').check();
    await page.waitForFunction(() => document.getElementById('status').textContent === '操作失败。');
    assert.equal(await page.getAttribute('#status', 'class'), 'status failure');
    await screenshot(page, 'plugin-manager-page');

    // Still usable: the re-read shows the true state and the next change saves.
    const pin = hello.locator('li', { hasText: 'Greet' }).locator('input[type=checkbox]');
    await page.waitForFunction(() => document.querySelector('#plugins input:not(.enable input)') !== null);
    assert.equal(await pin.isChecked(), false);
    await pin.check();
    await page.waitForFunction(() => document.getElementById('status').textContent === 'saved');
    assert.equal(await page.getAttribute('#status', 'class'), 'status');
    assert.deepEqual(manager.dialogs, []);
    assert.deepEqual(manager.requested, [server.url('/plugins')], 'the page makes no network request');
  } finally {
    await manager.close();
  }
});
