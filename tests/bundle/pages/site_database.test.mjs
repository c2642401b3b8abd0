// The IndexedDB page script of the site-data inspector, run on real IndexedDB
// databases of a 127.0.0.1 origin: structures, record pages, previews and
// the two changes, answered once through the reply function.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, parseReply, startServer, World } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({ '/site': html('<p>databases</p>') });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const database = (name, version, upgrade) =>
  `await new Promise((resolve, reject) => { const r = indexedDB.open(${JSON.stringify(name)}, ${version});
     r.onupgradeneeded = () => { const db = r.result; ${upgrade} };
     r.onsuccess = () => { r.result.close(); resolve(); }; r.onerror = () => reject(r.error); });`;

// A fresh document with only the given databases, after a snapshot numbered 7.
async function openWith(setup) {
  const world = await World.open(browser.context, server.url('/site'));
  await world.evaluateInPage(`(async () => {
    for (const existing of await indexedDB.databases()) {
      await new Promise((resolve) => { const r = indexedDB.deleteDatabase(existing.name); r.onsuccess = r.onerror = resolve; });
    }
    ${setup}
  })()`);
  assert.equal((await world.run('site_snapshot', ['7', 'null'])).threw, false);
  return world;
}

// Runs one query and returns the parsed reply.
async function ask(world, query, request = '30') {
  const before = (await world.replies()).length;
  const outcome = await world.run('site_database', [request, world.url, JSON.stringify(query)], { reply: true });
  assert.deepEqual(outcome, { threw: false, value: undefined });
  const replies = await world.waitForReplies(before + 1);
  const reply = parseReply(replies[before]);
  assert.equal(reply.request, request);
  return reply;
}

const query = (extra = {}) => ({ name: 'db1', version: 3, revision: 7, ...extra });

test('a database of 13 stores lists 12, and a store of 9 indexes lists 8', async () => {
  const world = await openWith(database('db1', 3, `
    for (let i = 0; i < 13; i++) db.createObjectStore('s' + String(i).padStart(2, '0'));
    const wide = db.createObjectStore('a', { keyPath: 'id', autoIncrement: true });
    for (let i = 0; i < 9; i++) wide.createIndex('i' + i, 'f' + i, { unique: i === 0, multiEntry: i === 1 });`));
  const { json, raw } = await ask(world, query());
  assert.equal(json.state, 'ready');
  assert.equal(json.more, true);
  assert.equal(json.stores.length, 12);
  const wide = json.stores[0];
  assert.equal(wide.name, 'a');
  assert.equal(wide.indexes.length, 8);
  assert.equal(wide.more, true);
  assert.equal(wide.autoIncrement, true);
  assert.deepEqual(wide.keyPath, { parts: ['id'], compound: false, shortened: false });
  assert.deepEqual(wide.indexes[0], {
    name: 'i0', shortened: false, keyPath: { parts: ['f0'], compound: false, shortened: false }, unique: true, multiEntry: false,
  });
  assert.ok(raw.startsWith('{"state":"ready","stores":[{"name":"a","shortened":false,"keyPath":'));
  assert.equal(json.stores[1].keyPath, null);
  await world.close();
});

test('a store past the budget is left out with every store after it', async () => {
  const world = await openWith(database('db1', 3, `
    for (let s = 0; s < 8; s++) {
      const store = db.createObjectStore('s' + s);
      for (let i = 0; i < 8; i++) {
        store.createIndex(String(i).repeat(96), Array.from({ length: 4 }, (_, p) => 'abcd'[p].repeat(48)));
      }
    }
    db.createObjectStore('z');`));
  const { json } = await ask(world, query());
  assert.ok(json.stores.length >= 1 && json.stores.length < 8, `kept ${json.stores.length}`);
  assert.deepEqual(json.stores.map((store) => store.name), Array.from({ length: json.stores.length }, (_, i) => 's' + i));
  assert.equal(json.more, true);
  const size = json.stores.reduce((sum, store) => sum + Buffer.byteLength(JSON.stringify(store)) + 1, 0);
  assert.ok(size <= 18432 && size + (size / json.stores.length) > 18432);
  await world.close();
});

test('key paths keep four parts of 48 units and names 96 units', async () => {
  const world = await openWith(database('db1', 3, `
    db.createObjectStore('n'.repeat(100), { keyPath: ['a', 'b', 'c', 'd', 'e'] });
    db.createObjectStore('p', { keyPath: 'x'.repeat(50) });`));
  const { json } = await ask(world, query());
  const [long, single] = json.stores;
  assert.equal(long.name, 'n'.repeat(96));
  assert.equal(long.shortened, true);
  assert.deepEqual(long.keyPath, { parts: ['a', 'b', 'c', 'd'], compound: true, shortened: true });
  assert.deepEqual(single.keyPath, { parts: ['x'.repeat(48)], compound: false, shortened: true });
  await world.close();
});

test('record pages stop at the reachable limit', async () => {
  const world = await openWith(database('db1', 3, `
    const big = db.createObjectStore('big'); for (let i = 0; i < 250; i++) big.put({ n: i }, i);
    const small = db.createObjectStore('small'); for (let i = 0; i < 7; i++) small.put(i, i);`));
  const last = await ask(world, query({ records: { store: 'big', offset: 190, size: 10, limit: 200 } }), '31');
  assert.equal(last.json.state, 'ready');
  assert.equal(last.json.records.length, 10);
  assert.equal(last.json.next, null);
  assert.equal(last.json.capped, true);
  assert.deepEqual(last.json.records[0], { key: { text: '190', shortened: false }, value: { text: '{"n": 190}', shortened: false } });
  assert.ok(last.raw.startsWith('{"state":"ready","records":['));
  const middle = await ask(world, query({ records: { store: 'big', offset: 20, size: 10, limit: 200 } }), '32');
  assert.equal(middle.json.next, 30);
  assert.equal(middle.json.capped, false);
  const all = await ask(world, query({ records: { store: 'small', offset: 0, size: 10, limit: 200 } }), '33');
  assert.equal(all.json.records.length, 7);
  assert.equal(all.json.next, null);
  assert.equal(all.json.capped, false);
  const missing = await ask(world, query({ records: { store: 'gone', offset: 0, size: 10, limit: 200 } }), '34');
  assert.equal(missing.json.state, 'changed');
  await world.close();
});

test('previews render values by their kind and mark what they leave out', async () => {
  const world = await openWith(database('db1', 3, `
    const store = db.createObjectStore('p');
    const cycle = { a: 1 }; cycle.self = cycle;
    store.put(-0, 1);
    store.put(new Uint8Array(Array.from({ length: 12 }, (_, i) => i)).buffer, 2);
    store.put(cycle, 3);
    store.put(new Number(5), 4);
    store.put({ a: { b: { c: 1 } } }, 5);
    store.put([1, 2, 3, 4, 5, 6], 6);
    store.put(new Date(0), 7);
    store.put(new Map([[1, 2]]), 8);
    store.put('s'.repeat(400), 9);
    store.put(12345678901234567890n, 10);
    store.put(/ab+c/gi, 11);
    store.put(new Blob(['abc']), 12);
    store.put({ k: undefined, t: true, n: null }, 13);
    store.put('x', 'k'.repeat(200));`));
  const { json } = await ask(world, query({ records: { store: 'p', offset: 0, size: 10, limit: 200 } }));
  const shown = json.records.map((record) => [record.value.text, record.value.shortened]);
  assert.deepEqual(shown, [
    ['-0', false],
    ['Binary (12 bytes) 00 01 02 03 04 05 06 07', true],
    ['{"a": 1, "self": [循环引用]}', true],
    ['[其他对象]', true],
    ['{"a": {"b": {…}}}', true],
    ['[1, 2, 3, 4, 5]', true],
    ['Date(1970-01-01T00:00:00.000Z)', false],
    ['Map (1)', true],
    ['"' + 's'.repeat(319), true],
    ['12345678901234567890n', false],
  ]);
  const rest = await ask(world, query({ records: { store: 'p', offset: 10, size: 10, limit: 200 } }), '35');
  assert.deepEqual(rest.json.records.map((record) => [record.value.text, record.value.shortened]), [
    ['/ab+c/gi', false],
    ['Blob (3 bytes)', true],
    ['{"k": undefined, "t": true, "n": null}', false],
    ['"x"', false],
  ]);
  assert.equal(rest.json.records[3].key.text.length, 160);
  assert.equal(rest.json.records[3].key.shortened, true);
  await world.close();
});

test('a query of another snapshot or another page address gets no reply', async () => {
  const world = await openWith(database('db1', 3, 'db.createObjectStore("s");'));
  await world.run('site_database', ['40', world.url, JSON.stringify(query({ revision: 8 }))], { reply: true });
  await world.run('site_database', ['41', world.url + '#x', JSON.stringify(query())], { reply: true });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await world.replies(), []);
  await world.close();
});

test('a database of another version is changed and never upgraded', async () => {
  const world = await openWith(database('db1', 3, 'db.createObjectStore("s");'));
  const { json } = await ask(world, query({ version: 4 }));
  assert.deepEqual(json, { state: 'changed' });
  const versions = await world.evaluateInPage('indexedDB.databases().then((list) => list.map((d) => [d.name, d.version]))');
  assert.deepEqual(versions, [['db1', 3]]);
  const missing = await ask(world, query({ name: 'nothing', version: 1 }), '31');
  assert.deepEqual(missing.json, { state: 'changed' });
  assert.deepEqual(await world.evaluateInPage('indexedDB.databases().then((list) => list.length)'), 1);
  await world.close();
});

test('a record shown on a page is removed once, and not after its expiry', async () => {
  const world = await openWith(database('db1', 3, `
    const store = db.createObjectStore('s'); for (let i = 0; i < 3; i++) store.put('v' + i, i);`));
  await ask(world, query({ records: { store: 's', offset: 0, size: 10, limit: 200 } }), '21');
  const expires = () => Date.now() + 3500;
  const removed = await ask(world, query({ remove: { store: 's', pageRevision: 21, row: 0, expires: expires() } }), '22');
  assert.equal(removed.raw, '{"mutation":"removed"}');
  const keys = await world.evaluateInPage(`new Promise((resolve) => { const r = indexedDB.open('db1');
    r.onsuccess = () => { const q = r.result.transaction('s').objectStore('s').getAllKeys(); q.onsuccess = () => { r.result.close(); resolve(q.result); }; }; })`);
  assert.deepEqual(keys, [1, 2]);
  const again = await ask(world, query({ remove: { store: 's', pageRevision: 21, row: 0, expires: expires() } }), '23');
  assert.equal(again.json.mutation, 'conflict');
  const otherPage = await ask(world, query({ remove: { store: 's', pageRevision: 20, row: 1, expires: expires() } }), '24');
  assert.equal(otherPage.json.mutation, 'conflict');
  const late = await ask(world, query({ remove: { store: 's', pageRevision: 21, row: 1, expires: Date.now() - 1 } }), '25');
  assert.equal(late.json.mutation, 'failed');
  await world.close();
});

test('a record whose key preview was shortened cannot be removed', async () => {
  const world = await openWith(database('db1', 3, `
    const store = db.createObjectStore('s'); store.put('long', 'k'.repeat(200)); store.put('short', 'z');`));
  const page = await ask(world, query({ records: { store: 's', offset: 0, size: 10, limit: 200 } }), '21');
  assert.deepEqual(page.json.records.map((record) => record.key.shortened), [true, false]);
  const refused = await ask(world, query({ remove: { store: 's', pageRevision: 21, row: 0, expires: Date.now() + 3500 } }), '22');
  assert.equal(refused.json.mutation, 'conflict');
  const count = await world.evaluateInPage(`new Promise((resolve) => { const r = indexedDB.open('db1');
    r.onsuccess = () => { const q = r.result.transaction('s').objectStore('s').count(); q.onsuccess = () => { r.result.close(); resolve(q.result); }; }; })`);
  assert.equal(count, 2);
  await world.close();
});

test('clearing a store keeps the other stores', async () => {
  const world = await openWith(database('db1', 3, `
    const s = db.createObjectStore('s'); s.put(1, 1); s.put(2, 2);
    const t = db.createObjectStore('t'); t.put(3, 3);`));
  const cleared = await ask(world, query({ clear: { store: 's', expires: Date.now() + 3500 } }));
  assert.equal(cleared.raw, '{"mutation":"cleared"}');
  const counts = await world.evaluateInPage(`new Promise((resolve) => { const r = indexedDB.open('db1');
    r.onsuccess = () => { const tx = r.result.transaction(['s', 't']); const a = tx.objectStore('s').count(); const b = tx.objectStore('t').count();
      tx.oncomplete = () => { r.result.close(); resolve([a.result, b.result]); }; }; })`);
  assert.deepEqual(counts, [0, 1]);
  const missing = await ask(world, query({ clear: { store: 'u', expires: Date.now() + 3500 } }), '31');
  assert.equal(missing.json.mutation, 'conflict');
  await world.close();
});
