// The site snapshot script: cookie and Web Storage sections, the data
// revision, and the storage and cookie changes it applies first.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, startServer, World } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({
    '/site': html('<p>site</p>'),
    // A form control named "cookie" shadows document.cookie on the document.
    '/shadowed': html('<form name="cookie"></form><img name="cookie">'),
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openSite(pathname = '/site') {
  const world = await World.open(browser.context, server.url(pathname));
  await world.evaluateInPage('localStorage.clear(); sessionStorage.clear();');
  return world;
}

async function snapshot(world, request, payload = 'null') {
  const outcome = await world.run('site_snapshot', [request, payload]);
  assert.equal(outcome.threw, false);
  assert.equal(typeof outcome.value, 'string');
  return JSON.parse(outcome.value);
}

test('forty local keys give 32 entries with more, no mutation, and move the revision', async () => {
  const world = await openSite();
  await world.evaluateInPage('for (let i = 0; i < 40; i++) localStorage.setItem("k" + String(i).padStart(2, "0"), "v" + i);');
  const result = await snapshot(world, '17');
  assert.deepEqual(Object.keys(result), ['cookies', 'local', 'session', 'mutation']);
  assert.equal(result.local.entries.length, 32);
  assert.equal(result.local.more, true);
  assert.deepEqual(Object.keys(result.local.entries[0]), ['name', 'value', 'shortened']);
  assert.equal(result.mutation, null);
  assert.deepEqual(result.session, { entries: [], more: false });
  assert.equal(await world.evaluate('globalThis.__vellSiteDataRevision'), '17');
  // The page's own world sees none of it.
  assert.equal(await world.evaluateInPage('typeof globalThis.__vellSiteDataRevision'), 'undefined');
  await world.close();
});

test('cookie items split at the first equals sign, a bare item being a name', async () => {
  const world = await openSite();
  await world.evaluateInPage('document.cookie = "a=1"; document.cookie = "b"; document.cookie = "c=x=y";');
  assert.equal(await world.evaluateInPage('document.cookie'), 'a=1; b; c=x=y');
  const result = await snapshot(world, '1');
  assert.deepEqual(result.cookies, {
    entries: [
      { name: 'a', value: '1', shortened: false },
      { name: 'b', value: '', shortened: false },
      { name: 'c', value: 'x=y', shortened: false },
    ],
    more: false,
  });
  await world.evaluateInPage('for (const c of ["a=; max-age=0", "b; max-age=0", "c=; max-age=0"]) document.cookie = c;');
  await world.close();
});

test('long keys and values are cut and lone surrogates count as shortened', async () => {
  const world = await openSite();
  await world.evaluateInPage(`localStorage.setItem("n".repeat(200), "v".repeat(600));
    sessionStorage.setItem("x\\ud800y", "ok");
    sessionStorage.setItem("pair", "a".repeat(511) + "\\ud83d\\ude00");`);
  const result = await snapshot(world, '2');
  const [long] = result.local.entries;
  assert.equal(long.name, 'n'.repeat(128));
  assert.equal(long.value, 'v'.repeat(512));
  assert.equal(long.shortened, true);
  const byName = Object.fromEntries(result.session.entries.map((entry) => [entry.name, entry]));
  assert.deepEqual(byName['x\ufffdy'], { name: 'x\ufffdy', value: 'ok', shortened: true });
  // A surrogate pair cut in half becomes U+FFFD.
  assert.deepEqual(byName.pair, { name: 'pair', value: 'a'.repeat(511) + '\ufffd', shortened: true });
  await world.close();
});

test('changes apply only against the current revision and the value the user saw', async () => {
  const world = await openSite();
  await world.evaluateInPage('localStorage.setItem("k", "1"); localStorage.setItem("other", "2"); sessionStorage.setItem("s", "3");');
  const change = (fields) => JSON.stringify({ revision: 'r1', group: 'local', key: 'k', previous: '1', replacement: null, new_key: null, clear: false, ...fields });

  // Before any snapshot the document has no revision: every change is refused.
  assert.equal((await world.run('site_snapshot', ['r1', change({ revision: undefined })])).value, '"sourceChanged"');
  assert.equal((await world.run('site_snapshot', ['r1', change({})])).value, '"sourceChanged"');
  assert.equal(await world.evaluateInPage('localStorage.getItem("k")'), '1');

  await snapshot(world, 'r1');
  assert.equal((await world.run('site_snapshot', ['r2', change({ revision: 'old' })])).value, '"sourceChanged"');
  assert.equal(await world.evaluate('globalThis.__vellSiteDataRevision'), 'r1');

  const cases = [
    [{ previous: 'stale', replacement: 'x' }, 'conflict', { k: '1', other: '2' }],
    [{ new_key: 'other', replacement: 'x' }, 'conflict', { k: '1', other: '2' }],
    [{ replacement: 'changed' }, 'saved', { k: 'changed', other: '2' }],
    [{ previous: 'changed', new_key: 'renamed' }, 'saved', { renamed: 'changed', other: '2' }],
    [{ key: 'renamed', previous: 'changed', new_key: 'again', replacement: 'new' }, 'saved', { again: 'new', other: '2' }],
    [{ key: 'again', previous: 'new' }, 'removed', { other: '2' }],
    [{ key: 'fresh', previous: null, replacement: 'made' }, 'saved', { other: '2', fresh: 'made' }],
    [{ group: 'elsewhere' }, 'failed', { other: '2', fresh: 'made' }],
    [{ key: 7 }, 'failed', { other: '2', fresh: 'made' }],
    [{ clear: true, key: 'ignored' }, 'cleared', {}],
  ];
  let revision = 1;
  for (const [fields, word, expected] of cases) {
    const next = `r${++revision}`;
    const result = await snapshot(world, next, change({ ...fields, revision: `r${revision - 1}` }));
    assert.equal(result.mutation, word, JSON.stringify(fields));
    const stored = await world.evaluateInPage('Object.fromEntries(Object.entries(localStorage))');
    assert.deepEqual(stored, expected, JSON.stringify(fields));
    assert.equal(await world.evaluate('globalThis.__vellSiteDataRevision'), next);
  }
  assert.equal(await world.evaluateInPage('sessionStorage.getItem("s")'), '3');
  await world.close();
});

test('an expired cookie string removes the cookie', async () => {
  const world = await openSite();
  await world.evaluateInPage('document.cookie = "gone=1"; document.cookie = "kept=2";');
  await snapshot(world, 'a');
  const result = await snapshot(world, 'b', JSON.stringify({ revision: 'a', expire_cookie: 'gone=; max-age=0' }));
  assert.equal(result.mutation, 'removed');
  assert.deepEqual(result.cookies.entries.map((entry) => entry.name), ['kept']);
  await world.evaluateInPage('document.cookie = "kept=; max-age=0"');
  await world.close();
});

test('the cookie accessor of the prototype is used even when the document shadows it', async () => {
  const world = await openSite('/shadowed');
  await world.evaluateInPage('Document.prototype.__lookupSetter__("cookie").call(document, "real=1")');
  const result = await snapshot(world, 'a');
  assert.deepEqual(result.cookies.entries, [{ name: 'real', value: '1', shortened: false }]);
  await snapshot(world, 'b', JSON.stringify({ revision: 'a', expire_cookie: 'real=; max-age=0' }));
  assert.equal(await world.evaluateInPage('Document.prototype.__lookupGetter__("cookie").call(document)'), '');
  await world.close();
});

test('a section whose source throws is null while the others are reported', async () => {
  const world = await openSite();
  await world.evaluateInPage('localStorage.setItem("k", "v")');
  await world.evaluate('Object.defineProperty(globalThis, "sessionStorage", { get() { throw new Error("denied"); } }); undefined');
  const result = await snapshot(world, '3');
  assert.equal(result.session, null);
  assert.deepEqual(result.local.entries, [{ name: 'k', value: 'v', shortened: false }]);
  assert.deepEqual(result.cookies, { entries: [], more: false });
  await world.close();
});

test('a payload that is not JSON throws before anything happens', async () => {
  const world = await openSite();
  const outcome = await world.run('site_snapshot', ['4', '{not json']);
  assert.equal(outcome.threw, true);
  assert.equal(await world.evaluate('typeof globalThis.__vellSiteDataRevision'), 'undefined');
  await world.close();
});
