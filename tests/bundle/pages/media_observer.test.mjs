// The media observer script: {"playing": mask} on every change of the
// document's playing media (1 audio, 2 video).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { html, launchBrowser, parseReply, startServer, wavFile, World } from './harness.mjs';

let server;
let browser;

// A canvas stream gives a video element real frames without a video file.
const canvasVideo = `<script>
  window.startCanvasVideo = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 32; canvas.height = 24;
    const paint = canvas.getContext('2d');
    setInterval(() => { paint.fillStyle = paint.fillStyle === '#000000' ? '#ffffff' : '#000000'; paint.fillRect(0, 0, 32, 24); }, 40);
    const video = document.getElementById('v');
    video.srcObject = canvas.captureStream(25);
    return video.play();
  };
</script>`;

before(async () => {
  server = await startServer({
    '/tone.wav': { type: 'audio/wav', body: wavFile(20) },
    '/media': html(`<audio id="a1" src="/tone.wav"></audio><audio id="a2" src="/tone.wav"></audio>
      <video id="v" muted></video>${canvasVideo}`),
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function observe(world, request = '4') {
  const outcome = await world.run('media_observer', [request, world.url, 'null'], { reply: true });
  assert.deepEqual(outcome, { threw: false, value: undefined });
}

// Runs an action in the page and waits for the reply it causes; returns its
// request text and raw payload.
async function replyAfter(world, script) {
  const count = (await world.replies()).length;
  await world.evaluateInPage(script);
  const reply = parseReply((await world.waitForReplies(count + 1))[count]);
  return `${reply.request}:${reply.raw}`;
}

const inPage = (world, script) => world.evaluateInPage(script);

test('an audio element answers 1 when it starts and 0 when it pauses, nothing while the mask holds', async () => {
  const world = await World.open(browser.context, server.url('/media'));
  await observe(world);
  assert.deepEqual(await world.replies(), []);
  assert.equal(await replyAfter(world, `document.getElementById('a1').play()`), '4:{"playing":1}');
  // A second element and an untrusted "playing" event leave the mask as it is.
  await inPage(world, `document.getElementById('a2').play()`);
  await inPage(world, `document.getElementById('a1').dispatchEvent(new Event('playing'))`);
  await inPage(world, `document.getElementById('a1').pause()`);
  assert.equal(await replyAfter(world, `document.getElementById('a2').pause()`), '4:{"playing":0}');
  assert.equal((await world.replies()).length, 2);
  await world.close();
});

test('a video with frames sets bit 2, media already playing are found at start', async () => {
  const world = await World.open(browser.context, server.url('/media'));
  await inPage(world, `startCanvasVideo()`);
  await inPage(world, `new Promise((resolve) => { const v = document.getElementById('v');
    if (v.videoWidth > 0) resolve(); else v.addEventListener('resize', resolve, { once: true }); })`);
  await observe(world, '9');
  assert.deepEqual((await world.waitForReplies(1)).map((reply) => parseReply(reply).raw), ['{"playing":2}']);
  assert.equal(await replyAfter(world, `document.getElementById('a1').play()`), '9:{"playing":3}');
  await world.close();
});

test('a new observer replaces the previous one of the document', async () => {
  const world = await World.open(browser.context, server.url('/media'));
  await observe(world, '1');
  await observe(world, '2');
  assert.equal(await replyAfter(world, `document.getElementById('a1').play()`), '2:{"playing":1}');
  assert.equal(await replyAfter(world, `document.getElementById('a1').pause()`), '2:{"playing":0}');
  assert.equal((await world.replies()).length, 2);
  await world.close();
});

test('an element that leaves the document is dropped at the next sample', async () => {
  const world = await World.open(browser.context, server.url('/media'));
  await observe(world, '5');
  assert.equal(await replyAfter(world, `document.getElementById('a1').play()`), '5:{"playing":1}');
  // An element that goes on playing outside the document no longer counts.
  assert.equal(await replyAfter(world, `{ const a = document.getElementById('a1'); a.remove(); a.play(); }`), '5:{"playing":0}');
  await world.close();
});

test('nothing starts for another address', async () => {
  const world = await World.open(browser.context, server.url('/media'));
  await world.run('media_observer', ['6', server.url('/other'), 'null'], { reply: true });
  assert.equal(await world.evaluate('typeof globalThis.__vellStopMediaObserver'), 'undefined');
  await world.close();
});
