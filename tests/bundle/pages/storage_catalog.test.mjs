// The storage catalog script: the origin's IndexedDB databases and Cache
// Storage caches, answered once through the reply function.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, parseReply, startServer, World } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({ '/site': html('<p>catalog</p>'), '/other': html('<p>other</p>') });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openWithData(setup) {
  const world = await World.open(browser.context, server.url('/site'));
  await world.evaluateInPage(`(async () => {
    for (const name of await caches.keys()) await caches.delete(name);
    for (const database of await indexedDB.databases()) {
      await new Promise((resolve) => { const r = indexedDB.deleteDatabase(database.name); r.onsuccess = r.onerror = resolve; });
    }
    ${setup}
  })()`);
  assert.equal((await world.run('site_snapshot', ['5', 'null'])).threw, false);
  return world;
}

const openDatabase = (name, version) =>
  `await new Promise((resolve, reject) => { const r = indexedDB.open(${JSON.stringify(name)}, ${version});
     r.onsuccess = () => { r.result.close(); resolve(); }; r.onerror = reject; });`;

test('databases and caches are answered once under the request text', async () => {
  const world = await openWithData(`${openDatabase('db1', 3)} await caches.open('c1');`);
  const outcome = await world.run('storage_catalog', ['5', world.url], { reply: true });
  assert.deepEqual(outcome, { threw: false, value: undefined });
  const [reply] = await world.waitForReplies(1);
  const { request, json, raw } = parseReply(reply);
  assert.equal(request, '5');
  assert.equal(raw, '{"indexedDB":{"entries":[{"name":"db1","shortened":false,"version":3}],"more":false},' +
    '"cacheStorage":{"entries":[{"name":"c1","shortened":false}],"more":false}}');
  assert.ok(json);
  await world.close();
});

test('more than 32 caches give 32 entries with more, and long names are cut', async () => {
  const world = await openWithData(`for (let i = 0; i < 33; i++) await caches.open('cache' + String(i).padStart(2, '0'));
    await caches.open('x'.repeat(130));`);
  await world.run('storage_catalog', ['5', world.url], { reply: true });
  const { json } = parseReply((await world.waitForReplies(1))[0]);
  assert.equal(json.cacheStorage.entries.length, 32);
  assert.equal(json.cacheStorage.more, true);
  assert.deepEqual(json.indexedDB, { entries: [], more: false });
  await world.evaluateInPage(`(async () => { for (const name of await caches.keys()) await caches.delete(name); })()`);
  const longName = `(async () => { await caches.open('y'.repeat(130)); })()`;
  await world.evaluateInPage(longName);
  await world.run('storage_catalog', ['5', world.url], { reply: true });
  const second = parseReply((await world.waitForReplies(2))[1]).json;
  assert.deepEqual(second.cacheStorage.entries, [{ name: 'y'.repeat(128), shortened: true }]);
  await world.close();
});

test('a source that throws gives null while the other is reported', async () => {
  const world = await openWithData(openDatabase('db2', 1));
  await world.evaluate('Object.defineProperty(globalThis, "caches", { get() { throw new Error("denied"); } }); undefined');
  await world.run('storage_catalog', ['5', world.url], { reply: true });
  const { json } = parseReply((await world.waitForReplies(1))[0]);
  assert.equal(json.cacheStorage, null);
  assert.deepEqual(json.indexedDB.entries, [{ name: 'db2', shortened: false, version: 1 }]);
  await world.close();
});

test('another revision or another address gets no answer at all', async () => {
  const world = await openWithData('');
  await world.run('storage_catalog', ['4', world.url], { reply: true });
  await world.run('storage_catalog', ['5', server.url('/other')], { reply: true });
  // A request that is answered, made after the refused ones.
  await world.run('storage_catalog', ['5', world.url], { reply: true });
  const replies = await world.waitForReplies(1);
  assert.equal(replies.length, 1);
  assert.equal(parseReply(replies[0]).request, '5');
  // Before any snapshot the document has no revision.
  const fresh = await World.open(browser.context, server.url('/site'));
  await fresh.run('storage_catalog', ['undefined', fresh.url], { reply: true });
  await fresh.run('site_snapshot', ['6', 'null']);
  await fresh.run('storage_catalog', ['6', fresh.url], { reply: true });
  const freshReplies = await fresh.waitForReplies(1);
  assert.equal(freshReplies.length, 1);
  assert.equal(parseReply(freshReplies[0]).request, '6');
  await fresh.close();
  await world.close();
});

test('a reply is withheld when the revision moves while the sources are read', async () => {
  const world = await openWithData(openDatabase('db3', 2));
  // A snapshot that runs while the sources are read moves the revision.
  await world.runThen('storage_catalog', ['5', world.url], 'globalThis.__vellSiteDataRevision = "6"');
  await world.run('storage_catalog', ['6', world.url], { reply: true });
  const replies = await world.waitForReplies(1);
  assert.deepEqual(replies.map((reply) => parseReply(reply).request), ['6']);
  await world.close();
});
