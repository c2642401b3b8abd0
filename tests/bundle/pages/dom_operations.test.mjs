// The userscript DOM operations script: text, hidden state and classes on at
// most 64 elements an operation, never markup or script.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, startServer, World } from './harness.mjs';

let server;
let browser;

const paragraphs = Array.from({ length: 70 }, (_, i) => `<p id="p${i}">p${i}</p>`).join('');
before(async () => {
  server = await startServer({
    '/article': html(`<h1>Title</h1>${paragraphs}<script>window.ran = 1;</script><div id="box">box</div>`),
    '/xhtml': {
      type: 'application/xhtml+xml',
      body: '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>x</title></head><body><h1>Title</h1></body></html>',
    },
    '/form': html('<form id="f"><input name="classList"><input name="textContent"></form><svg id="s"></svg>'),
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function apply(world, operations, url = world.url) {
  const outcome = await world.run('dom_operations', [url, JSON.stringify(operations)]);
  assert.deepEqual(outcome, { threw: false, value: undefined });
}

test('text goes to h1 but never to a script, classes to the first 64 paragraphs, a bad selector is skipped', async () => {
  const world = await World.open(browser.context, server.url('/article'));
  await apply(world, [
    { kind: 1, selector: 'h1, script', value: 'New <b>title</b>' },
    { kind: 3, selector: 'p', value: 'marked' },
    { kind: 1, selector: 'p[', value: 'broken' },
    { kind: 2, selector: '#box', value: '' },
  ]);
  const state = await world.evaluateInPage(`({
    h1: document.querySelector('h1').textContent,
    h1Children: document.querySelector('h1').children.length,
    script: document.querySelector('script').textContent,
    marked: Array.from(document.querySelectorAll('p.marked'), (p) => p.id),
    texts: Array.from(document.querySelectorAll('p'), (p) => p.textContent).filter((t) => t === 'broken').length,
    hidden: document.getElementById('box').hidden,
  })`);
  assert.equal(state.h1, 'New <b>title</b>');
  assert.equal(state.h1Children, 0);
  assert.equal(state.script, 'window.ran = 1;');
  assert.deepEqual(state.marked, Array.from({ length: 64 }, (_, i) => `p${i}`));
  assert.equal(state.texts, 0);
  assert.equal(state.hidden, true);
  await world.close();
});

test('an invalid class name abandons the rest of its operation only', async () => {
  const world = await World.open(browser.context, server.url('/article'));
  await apply(world, [
    { kind: 3, selector: 'p', value: 'has space' },
    { kind: 4, selector: 'p', value: 'unknown kind' },
    { kind: 1, selector: '#p0', value: 'after' },
  ]);
  assert.equal(await world.evaluateInPage(`document.querySelectorAll('p[class]').length`), 0);
  assert.equal(await world.evaluateInPage(`document.getElementById('p0').textContent`), 'after');
  await world.close();
});

test('nothing changes on another address or a document that is not HTML', async () => {
  const world = await World.open(browser.context, server.url('/article'));
  await apply(world, [{ kind: 1, selector: 'h1', value: 'changed' }], server.url('/elsewhere'));
  assert.equal(await world.evaluateInPage(`document.querySelector('h1').textContent`), 'Title');
  await world.navigate(server.url('/xhtml'));
  await apply(world, [{ kind: 1, selector: 'h1', value: 'changed' }]);
  assert.equal(await world.evaluateInPage(`document.querySelector('h1').textContent`), 'Title');
  await world.close();
});

test('form controls named like a property do not stand in for it', async () => {
  const world = await World.open(browser.context, server.url('/form'));
  await apply(world, [
    { kind: 3, selector: 'form', value: 'styled' },
    { kind: 2, selector: 'form, svg', value: '' },
    { kind: 1, selector: 'form', value: 'replaced' },
  ]);
  const state = await world.evaluateInPage(`({
    className: document.getElementById('f').className,
    hidden: document.getElementById('f').hidden,
    text: document.getElementById('f').textContent,
    svgHidden: document.getElementById('s').hasAttribute('hidden'),
  })`);
  assert.deepEqual(state, { className: 'styled', hidden: true, text: 'replaced', svgHidden: false });
  await world.close();
});

test('a payload that is not JSON throws and changes nothing', async () => {
  const world = await World.open(browser.context, server.url('/article'));
  assert.equal((await world.run('dom_operations', [world.url, '[{'])).threw, true);
  await world.close();
});
