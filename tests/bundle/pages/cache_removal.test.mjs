// The cache removal script: deletes one cache and answers {"mutation": word}
// under its own request text, only while the revision it was based on holds.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, parseReply, startServer, World } from './harness.mjs';

let server;
let browser;
let world;

before(async () => {
  server = await startServer({ '/site': html('<p>caches</p>') });
  browser = await launchBrowser();
  world = await World.open(browser.context, server.url('/site'));
  await world.evaluateInPage(`(async () => { await caches.open('x'); await caches.open('y'); })()`);
  assert.equal((await world.run('site_snapshot', ['5', 'null'])).threw, false);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const removal = (fields) => JSON.stringify({ previous: '5', name: 'x', ...fields });

async function removeAndWait(request, payload, repliesBefore) {
  const outcome = await world.run('cache_removal', [request, world.url, payload], { reply: true });
  assert.deepEqual(outcome, { threw: false, value: undefined });
  const replies = await world.waitForReplies(repliesBefore + 1);
  assert.equal(replies.length, repliesBefore + 1);
  return parseReply(replies[repliesBefore]);
}

test('removing a cache answers removed, then conflict once it is gone', async () => {
  const first = await removeAndWait('9', removal({}), 0);
  assert.equal(first.request, '9');
  assert.equal(first.raw, '{"mutation":"removed"}');
  assert.deepEqual(await world.evaluateInPage('caches.keys()'), ['y']);
  const second = await removeAndWait('10', removal({}), 1);
  assert.deepEqual(second, { request: '10', json: { mutation: 'conflict' }, raw: '{"mutation":"conflict"}' });
  const failed = await removeAndWait('11', removal({ name: 3 }), 2);
  assert.deepEqual(failed.json, { mutation: 'failed' });
});

test('a stale revision or another address gets no answer, a bad payload throws', async () => {
  const before = (await world.replies()).length;
  await world.run('cache_removal', ['12', world.url, removal({ previous: '4', name: 'y' })], { reply: true });
  await world.run('cache_removal', ['13', world.url + '#elsewhere', removal({ name: 'y' })], { reply: true });
  assert.equal((await world.run('cache_removal', ['14', world.url, '{'], { reply: true })).threw, true);
  assert.deepEqual(await world.evaluateInPage('caches.keys()'), ['y']);
  const answered = await removeAndWait('15', removal({ name: 'y' }), before);
  assert.equal(answered.request, '15');
});

test('no answer when the revision moves before the deletion settles', async () => {
  await world.evaluateInPage(`caches.open('z')`);
  const before = (await world.replies()).length;
  await world.runThen('cache_removal', ['16', world.url, removal({ name: 'z' })], 'globalThis.__vellSiteDataRevision = "6"');
  await world.run('site_snapshot', ['6', 'null']);
  const answered = await removeAndWait('17', removal({ previous: '6', name: 'none' }), before);
  assert.deepEqual([answered.request, answered.json.mutation], ['17', 'conflict']);
});
