// Runs the bundle's built-in page scripts, exactly as carried, in an isolated
// world of a fixture page in headless Chromium. Fixture pages come from a
// small HTTP server on 127.0.0.1 that each test file starts itself.
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// The text of pages/<name>.js, byte for byte as the bundle carries it.
export function pageScript(name) {
  return readFileSync(path.join(repoRoot, 'pages', `${name}.js`), 'utf8');
}

// A mono 8-bit WAV of the given length with a quiet tone, so that it decodes
// to real audio.
export function wavFile(seconds, sampleRate = 8000) {
  const samples = Math.round(seconds * sampleRate);
  const file = Buffer.alloc(44 + samples);
  file.write('RIFF', 0, 'ascii');
  file.writeUInt32LE(36 + samples, 4);
  file.write('WAVEfmt ', 8, 'ascii');
  file.writeUInt32LE(16, 16);
  file.writeUInt16LE(1, 20);            // PCM
  file.writeUInt16LE(1, 22);            // one channel
  file.writeUInt32LE(sampleRate, 24);
  file.writeUInt32LE(sampleRate, 28);   // bytes per second
  file.writeUInt16LE(1, 32);            // block alignment
  file.writeUInt16LE(8, 34);            // bits per sample
  file.write('data', 36, 'ascii');
  file.writeUInt32LE(samples, 40);
  for (let i = 0; i < samples; i++) file[44 + i] = 128 + Math.round(20 * Math.sin((2 * Math.PI * 440 * i) / sampleRate));
  return file;
}

// routes: { '/path': { type, body } | (request, response) => void }.
// Bodies are served with byte ranges, as media elements expect.
// Serves shipped plug-in pages: { 'page.html': 'PluginFolder', ... } from plugins/.
export function startPluginPageServer(pages) {
  const routes = {};
  for (const [page, folder] of Object.entries(pages)) {
    routes[`/${page}`] = { type: 'text/html; charset=utf-8', body: readFileSync(path.join(repoRoot, 'plugins', folder, page)) };
  }
  return startServer(routes);
}

export async function startServer(routes) {
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    const route = routes[new URL(request.url, 'http://127.0.0.1').pathname];
    if (typeof route === 'function') return route(request, response);
    if (!route) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      return response.end('not found');
    }
    const body = Buffer.isBuffer(route.body) ? route.body : Buffer.from(route.body, 'utf8');
    const headers = { 'content-type': route.type, 'accept-ranges': 'bytes', 'cache-control': 'no-store', ...route.headers };
    const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
    if (range) {
      const start = Number(range[1]);
      const end = range[2] === '' ? body.length - 1 : Math.min(Number(range[2]), body.length - 1);
      response.writeHead(206, { ...headers, 'content-range': `bytes ${start}-${end}/${body.length}` });
      return response.end(body.subarray(start, end + 1));
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: (pathname) => origin + pathname,
    close: async () => {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'vell-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// One page document with one isolated world, like the bundle's world in the
// page's main frame. Values the scripts keep on globalThis live as long as
// the document, as they do there.
export class World {
  static async open(context, url) {
    const page = await context.newPage();
    const world = new World(page, await context.newCDPSession(page));
    await world.navigate(url);
    return world;
  }

  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
  }

  async navigate(url) {
    await this.page.goto(url);
    this.url = this.page.url();
    const tree = await this.cdp.send('Page.getFrameTree');
    const created = await this.cdp.send('Page.createIsolatedWorld', {
      frameId: tree.frameTree.frame.id, worldName: 'vell-bundle',
    });
    this.contextId = created.executionContextId;
    // The reply function records every call with its argument count.
    await this.evaluate(`globalThis.__testReplies = [];
      globalThis.__testReply = function () { __testReplies.push({ count: arguments.length, text: arguments[0] }); };`);
  }

  // Evaluates an expression in the isolated world; returns its value.
  async evaluate(expression) {
    const outcome = await this.cdp.send('Runtime.evaluate', {
      expression, contextId: this.contextId, returnByValue: true, awaitPromise: true,
    });
    if (outcome.exceptionDetails) throw new Error(`world threw: ${JSON.stringify(outcome.exceptionDetails)}`);
    return outcome.result.value;
  }

  // Evaluates an expression in the page's own world.
  async evaluateInPage(expression) {
    return this.page.evaluate(expression);
  }

  // Evaluates the script's text as a program and calls the function it gives
  // with string arguments (and the reply function when asked), as the bundle
  // does. Returns { threw, value }.
  async run(scriptName, args, { reply = false } = {}) {
    const evaluated = await this.cdp.send('Runtime.evaluate', {
      expression: pageScript(scriptName), contextId: this.contextId,
    });
    assert.equal(evaluated.exceptionDetails, undefined, `${scriptName} does not evaluate`);
    assert.equal(evaluated.result.type, 'function', `${scriptName} is not a function expression`);
    for (const arg of args) assert.equal(typeof arg, 'string');
    const call = await this.cdp.send('Runtime.callFunctionOn', {
      objectId: evaluated.result.objectId,
      functionDeclaration: reply
        ? 'function (...args) { return this.apply(undefined, [...args, globalThis.__testReply]); }'
        : 'function (...args) { return this.apply(undefined, args); }',
      arguments: args.map((value) => ({ value })),
      returnByValue: true,
    });
    if (call.exceptionDetails) return { threw: true, value: undefined };
    return { threw: false, value: call.result.value };
  }

  // Calls the script with the reply function and then, in the same task (so
  // before any of the script's promises can settle), evaluates `then`.
  async runThen(scriptName, args, then) {
    const call = `(${pageScript(scriptName)})(${args.map((arg) => JSON.stringify(arg)).join(', ')}, globalThis.__testReply);`;
    await this.evaluate(`${call}\n${then};\nundefined`);
  }

  async replies() {
    return this.evaluate('globalThis.__testReplies');
  }

  // Waits until at least `count` replies were made; returns all of them.
  async waitForReplies(count, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const replies = await this.replies();
      if (replies.length >= count) return replies;
      if (Date.now() > deadline) throw new Error(`waited for ${count} replies, have ${JSON.stringify(replies)}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async close() {
    await this.page.close();
  }
}

// A reply's text split into its request text and parsed JSON.
export function parseReply(reply) {
  assert.equal(reply.count, 1, 'the reply function takes exactly one argument');
  const lineEnd = reply.text.indexOf('\n');
  assert.ok(lineEnd > 0);
  return { request: reply.text.slice(0, lineEnd), json: JSON.parse(reply.text.slice(lineEnd + 1)), raw: reply.text.slice(lineEnd + 1) };
}

export const html = (body, head = '') => ({ type: 'text/html; charset=utf-8', body: `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>` });
