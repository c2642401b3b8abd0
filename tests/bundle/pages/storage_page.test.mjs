// The storage page script: one page of entries by name or storage order,
// with a search text, against the data revision of the last snapshot.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, startServer, World } from './harness.mjs';

let server;
let browser;
let world;

before(async () => {
  server = await startServer({ '/site': html('<p>storage</p>') });
  browser = await launchBrowser();
  world = await World.open(browser.context, server.url('/site'));
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function fill(script) {
  await world.evaluateInPage(`localStorage.clear(); sessionStorage.clear(); ${script}`);
  const outcome = await world.run('site_snapshot', ['rev', 'null']);
  assert.equal(outcome.threw, false);
}

async function storagePage(fields) {
  const payload = JSON.stringify({ generation: 'rev', group: 'local', query: '', order: 'native', offset: 0, ...fields });
  const outcome = await world.run('storage_page', ['9', payload]);
  assert.equal(outcome.threw, false);
  return JSON.parse(outcome.value);
}

const names = (result) => result.entries.map((entry) => entry.name);

test('name order descending over b, a, c answers c, b, a', async () => {
  await fill('for (const k of ["b", "a", "c"]) localStorage.setItem(k, k.toUpperCase());');
  const result = await storagePage({ order: 'nameDesc' });
  assert.deepEqual(Object.keys(result), ['entries', 'total', 'storageCount']);
  assert.deepEqual(result.entries, [
    { name: 'c', value: 'C', shortened: false },
    { name: 'b', value: 'B', shortened: false },
    { name: 'a', value: 'A', shortened: false },
  ]);
  assert.equal(result.total, 3);
  assert.equal(result.storageCount, 3);
  assert.deepEqual(names(await storagePage({ order: 'nameAsc' })), ['a', 'b', 'c']);
  // Name order compares UTF-16 code units: upper case before lower case.
  await fill('for (const k of ["b", "B", "\\u00e9", "a"]) localStorage.setItem(k, "");');
  assert.deepEqual(names(await storagePage({ order: 'nameAsc', offset: 1 })), ['a', 'b', '\u00e9']);
  assert.deepEqual(names(await storagePage({ order: 'nameDesc', offset: 3 })), ['B']);
});

test('a query with offset 32 over 50 matches answers 18 entries and total 50', async () => {
  await fill(`for (let i = 0; i < 50; i++) localStorage.setItem("Match" + i, String(i));
    for (let i = 0; i < 30; i++) localStorage.setItem("other" + i, "");`);
  for (const order of ['native', 'nameAsc']) {
    const result = await storagePage({ query: 'mATCH', offset: 32, order });
    assert.equal(result.entries.length, 18, order);
    assert.equal(result.total, 50, order);
    assert.equal(result.storageCount, 80, order);
    assert.ok(result.entries.every((entry) => entry.name.startsWith('Match')), order);
  }
  const firstPage = await storagePage({ query: 'match' });
  assert.equal(firstPage.entries.length, 32);
  assert.equal(firstPage.total, 50);
});

test('storage order without a query pages by position and counts the whole storage', async () => {
  await fill('for (let i = 0; i < 40; i++) sessionStorage.setItem("s" + i, "v");');
  const result = await storagePage({ group: 'session', offset: 30 });
  assert.equal(result.entries.length, 10);
  assert.equal(result.total, 40);
  const inPage = await world.evaluateInPage('Array.from({ length: 10 }, (_, i) => sessionStorage.key(30 + i))');
  assert.deepEqual(names(result), inPage);
  // Any group but "local" reads session storage.
  assert.equal((await storagePage({ group: 'anything', offset: 0 })).total, 40);
  assert.equal((await storagePage({ group: 'local' })).total, 0);
});

test('a page of another revision, or before any snapshot, is refused', async () => {
  await fill('localStorage.setItem("k", "v");');
  const stale = await world.run('storage_page', ['1', JSON.stringify({ generation: 'old', group: 'local', query: '', order: 'native', offset: 0 })]);
  assert.equal(stale.value, '"sourceChanged"');
  const fresh = await World.open(browser.context, server.url('/site'));
  const unsnapped = await fresh.run('storage_page', ['1', JSON.stringify({ group: 'local', query: '', order: 'native', offset: 0 })]);
  assert.equal(unsnapped.value, '"sourceChanged"');
  await fresh.close();
});

test('a payload that is not JSON, or a bad offset, throws', async () => {
  await fill('');
  assert.equal((await world.run('storage_page', ['1', 'nope'])).threw, true);
  const bad = JSON.stringify({ generation: 'rev', group: 'local', query: '', order: 'native', offset: -1 });
  assert.equal((await world.run('storage_page', ['1', bad])).threw, true);
});
