// The media control script: pause, resume and seek, answered once with
// {"status": word}.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, parseReply, startServer, wavFile, World } from './harness.mjs';

let server;
let browser;
const tone = wavFile(20);
const longTone = wavFile(60);

// Serves the first 50 seconds of a 60-second file and then nothing more: a
// seek beyond them never completes.
function stalledMedia(request, response) {
  const range = /^bytes=(\d+)-/.exec(request.headers.range ?? '');
  const start = range ? Number(range[1]) : 0;
  response.writeHead(206, {
    'content-type': 'audio/wav',
    'accept-ranges': 'bytes',
    'content-range': `bytes ${start}-${longTone.length - 1}/${longTone.length}`,
    'content-length': String(longTone.length - start),
  });
  if (start < 400044) response.write(longTone.subarray(start, 400044));
}

before(async () => {
  server = await startServer({
    '/tone.wav': { type: 'audio/wav', body: tone },
    '/stalled.wav': stalledMedia,
    '/frame': html('<audio id="inner" src="/tone.wav"></audio>'),
    '/media': html(`<audio id="a1" src="/tone.wav"></audio><audio id="a2" src="/tone.wav"></audio>
      <video id="v1" src="/tone.wav"></video><video id="v2" src="/tone.wav"></video>
      <audio id="bad" src="/missing.wav"></audio><iframe id="frame" src="/frame"></iframe>`),
    '/stalled': html('<audio id="s" src="/stalled.wav"></audio>'),
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openMedia(pathname = '/media') {
  const world = await World.open(browser.context, server.url(pathname));
  return world;
}

const play = (world, ...ids) =>
  world.evaluateInPage(`Promise.all(${JSON.stringify(ids)}.map((id) => document.getElementById(id).play()))`);
const pausedStates = (world, ...ids) =>
  world.evaluateInPage(`${JSON.stringify(ids)}.map((id) => document.getElementById(id).paused)`);

async function control(world, action, request = '3') {
  const count = (await world.replies()).length;
  const outcome = await world.run('media_control', [request, world.url, action], { reply: true });
  assert.deepEqual(outcome, { threw: false, value: undefined });
  const reply = parseReply((await world.waitForReplies(count + 1, 15000))[count]);
  assert.equal(reply.request, request);
  assert.deepEqual(Object.keys(reply.json), ['status']);
  return reply.json.status;
}

test('pause reaches the page and its frames, resume plays the same elements again', async () => {
  const world = await openMedia();
  await play(world, 'a1', 'v1');
  await world.evaluateInPage(`document.getElementById('frame').contentDocument.getElementById('inner').play()`);
  assert.equal(await control(world, 'pause'), 'paused');
  assert.deepEqual(await pausedStates(world, 'a1', 'v1', 'a2'), [true, true, true]);
  assert.equal(await world.evaluateInPage(`document.getElementById('frame').contentDocument.getElementById('inner').paused`), true);
  assert.equal(await world.evaluate('globalThis.__vellPausedMedia.length'), 3);
  assert.equal(await control(world, 'resume'), 'resumed');
  assert.deepEqual(await pausedStates(world, 'a1', 'v1', 'a2'), [false, false, true]);
  assert.equal(await world.evaluateInPage(`document.getElementById('frame').contentDocument.getElementById('inner').paused`), false);
  // Nothing is left to resume.
  assert.equal(await control(world, 'resume'), 'unavailable');
  assert.equal(await control(world, 'anything else'), 'paused');
  await world.close();
});

test('resume right after a pause that paused nothing answers unavailable', async () => {
  const world = await openMedia();
  assert.equal(await control(world, 'pause'), 'unavailable');
  assert.equal(await control(world, 'resume'), 'unavailable');
  assert.deepEqual(await world.evaluate('globalThis.__vellPausedMedia'), []);
  await world.close();
});

test('resume keeps the elements that failed to play', async () => {
  const world = await openMedia();
  await world.evaluate(`globalThis.__vellPausedMedia = [document.getElementById('a2'), document.getElementById('bad')]; undefined`);
  assert.equal(await control(world, 'resume'), 'partial');
  assert.deepEqual(await world.evaluate(`globalThis.__vellPausedMedia.map((m) => m.id)`), ['bad']);
  assert.equal(await control(world, 'resume'), 'failed');
  assert.deepEqual(await world.evaluate(`globalThis.__vellPausedMedia.map((m) => m.id)`), ['bad']);
  await world.close();
});

test('a seek with two playing videos is ambiguous, with none unavailable', async () => {
  const world = await openMedia();
  assert.equal(await control(world, 'seekForward'), 'seekUnavailable');
  await play(world, 'v1', 'v2');
  assert.equal(await control(world, 'seekForward'), 'seekAmbiguous');
  await world.close();
});

test('a seek moves the one playing element by ten seconds within its seekable range', async () => {
  const world = await openMedia();
  await world.evaluateInPage(`document.getElementById('v1').currentTime = 17`);
  await play(world, 'v1');
  assert.equal(await control(world, 'seekForward'), 'seeked');
  assert.ok(await world.evaluateInPage(`document.getElementById('v1').currentTime`) > 19.9);
  // A paused element that the script paused is still the target.
  await world.evaluateInPage(`document.getElementById('a1').currentTime = 5`);
  await play(world, 'a1');
  assert.equal(await control(world, 'pause'), 'paused');
  assert.equal(await control(world, 'seekBackward'), 'seeked');
  assert.ok(await world.evaluateInPage(`document.getElementById('a1').currentTime`) < 0.01);
  // Already at the start: nothing to move.
  assert.equal(await control(world, 'seekBackward'), 'seeked');
  await world.close();
});

test('a seeked event made up by the page does not count as the seek', async () => {
  const world = await openMedia('/stalled');
  await world.evaluateInPage(`document.getElementById('s').currentTime = 45`);
  await play(world, 's');
  assert.equal(await control(world, 'pause'), 'paused');
  await world.evaluateInPage(`{
    const media = document.getElementById('s');
    media.addEventListener('seeking', () => media.dispatchEvent(new Event('seeked')));
  }`);
  assert.equal(await control(world, 'seekForward'), 'seekFailed');
  await world.close();
});

test('nothing is answered for another address', async () => {
  const world = await openMedia();
  await play(world, 'a1');
  await world.run('media_control', ['1', server.url('/elsewhere'), 'pause'], { reply: true });
  assert.deepEqual(await pausedStates(world, 'a1'), [false]);
  assert.equal(await control(world, 'pause', '2'), 'paused');
  assert.equal((await world.replies()).length, 1);
  await world.close();
});
