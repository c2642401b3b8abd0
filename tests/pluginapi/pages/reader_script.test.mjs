// Reader mode's script, exactly as the browser carries it, run in an isolated
// world of fixture pages in headless Chromium.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { html, launchBrowser, startServer, World } from '../../bundle/pages/harness.mjs';

const scriptPath = process.env.VELL_READER_SCRIPT_JS;
assert.ok(scriptPath, 'VELL_READER_SCRIPT_JS names the built reader script');
const readerScript = readFileSync(scriptPath, 'utf8');

const sentence = (n) => `Paragraph ${n} of the report explains, in plain words, what the council decided about the river park, ` +
  'why the decision took two years, and what residents can expect when the first phase opens next spring.';
const paragraph = (n) => `<p>${sentence(n)}</p>`;

const news = html(`
  <nav><a href="/">Home</a> <a href="/world">World</a> <a href="/sport">Sport</a></nav>
  <header><h1>Council approves river park</h1></header>
  <article>
    <h1>Council approves river park</h1>
    <p class="byline">By <span>Mina Park</span></p>
    ${paragraph(1)}
    <div hidden><p>Hidden paragraph that must not appear.</p></div>
    <p aria-hidden="true">Screen-reader hidden text.</p>
    ${paragraph(2)}
    <figure><img src="/park.png" alt="park"><figcaption>The site in <em>May</em></figcaption></figure>
    ${paragraph(3)}
    <table><thead><tr><th>Phase</th><th>Year</th></tr></thead><tbody><tr><td>One</td><td>2027</td></tr></tbody></table>
    <pre><code>budget = 12 * million</code></pre>
    <script>window.injected = 1;</script>
    <form><input name="q"><button>Go</button></form>
    ${paragraph(4)}
    <p>Residents said the <strong>plan</strong> was <a href="/more">long overdue</a>.</p>
  </article>
  <section class="comments"><h3>Comments</h3><p>First!</p></section>
  <footer>Copyright</footer>`, '<title>Council approves river park - Daily</title>');

const rtl = {
  type: 'text/html; charset=utf-8',
  body: `<!doctype html><html dir="rtl" lang="ar"><head><meta charset="utf-8"><title>مقال</title></head><body><article>` +
    Array.from({ length: 4 }, (_, i) => `<p>هذه فقرة رقم ${i + 1} من المقال تشرح بالتفصيل ما حدث في المدينة خلال الأسبوع الماضي وما يتوقعه السكان في الأشهر القادمة من تغييرات.</p>`).join('') +
    `</article></body></html>`,
};

const login = html(`<form><h1>Sign in</h1><input name="user"><input type="password" name="pw"><button>Sign in</button></form>`,
  '<title>Sign in</title>');

const overBudget = html(`<article><h1>Long</h1>${Array.from({ length: 1200 }, (_, i) =>
  `<p>${'Long text é ' .repeat(14)} ${i}</p>`).join('')}</article>`, '<title>Long</title>');

const manyNodes = html(`<article>${'<p>x</p>'.repeat(9000)}</article>`);
const deep = html(`${'<div>'.repeat(257)}deep${'</div>'.repeat(257)}`);
const longText = html(`<article><p>${'a'.repeat(1000001)}</p></article>`);
const plain = { type: 'text/plain; charset=utf-8', body: 'Just some plain text.\n'.repeat(50) };

let server;
let browser;

before(async () => {
  server = await startServer({
    '/news': news, '/rtl': rtl, '/login': login, '/long': overBudget, '/nodes': manyNodes, '/deep': deep,
    '/text': longText, '/plain': plain, '/park.png': { type: 'image/png', body: Buffer.alloc(0) },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs the script in the bundle's world; returns its JSON text and whether the page changed.
async function read(pathname, prepare) {
  const world = await World.open(browser.context, server.url(pathname));
  try {
    if (prepare) await world.evaluateInPage(prepare);
    const before = await world.evaluateInPage('document.documentElement.outerHTML');
    const text = await world.evaluate(readerScript);
    const afterHtml = await world.evaluateInPage('document.documentElement.outerHTML');
    assert.equal(typeof text, 'string');
    return { text, unchanged: before === afterHtml };
  } finally {
    await world.close();
  }
}

const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

test('the script fits the article request', () => {
  assert.ok(Buffer.byteLength(readerScript, 'utf8') + 20 + 4094 + 2 <= 147454);
  assert.ok(readerScript.startsWith('(() => {\n'));
});

test('a news page gives its article and nothing else', async () => {
  const { text, unchanged } = await read('/news');
  assert.ok(unchanged, 'the page DOM is unchanged');
  const ws = '\n    ';
  const p = (n) => ['p', [sentence(n)]];
  assert.equal(text, JSON.stringify({
    title: 'Council approves river park - Daily',
    byline: 'By Mina Park',
    direction: 'auto',
    truncated: false,
    content: [
      ws, ['h2', ['Council approves river park']], ws, ws, p(1), ws, ws, ws, p(2), ws,
      ['figure', [['figcaption', ['The site in ', ['em', ['May']]]]]], ws, p(3), ws,
      ['table', [['thead', [['tr', [['th', ['Phase']], ['th', ['Year']]]]]], ['tbody', [['tr', [['td', ['One']], ['td', ['2027']]]]]]]],
      ws, ['pre', [['code', ['budget = 12 * million']]]], ws, ws, ws, p(4), ws,
      ['p', ['Residents said the ', ['strong', ['plan']], ' was ', 'long overdue', '.']], '\n  ',
    ],
  }));
});

test('a right-to-left article', async () => {
  const { text, unchanged } = await read('/rtl');
  assert.ok(unchanged);
  const p = (n) => ['p', [`هذه فقرة رقم ${n} من المقال تشرح بالتفصيل ما حدث في المدينة خلال الأسبوع الماضي وما يتوقعه السكان في الأشهر القادمة من تغييرات.`]];
  assert.equal(text, JSON.stringify({ title: 'مقال', byline: '', direction: 'rtl', truncated: false, content: [p(1), p(2), p(3), p(4)] }));
});

test('pages without an article', async () => {
  for (const pathname of ['/login', '/plain']) {
    const { text, unchanged } = await read(pathname);
    assert.equal(text, '"noArticle"', pathname);
    assert.ok(unchanged, pathname);
  }
});

test('pages past the limits are too large', async () => {
  for (const pathname of ['/nodes', '/deep', '/text']) {
    const { text, unchanged } = await read(pathname);
    assert.equal(text, '"tooLarge"', pathname);
    assert.equal(Buffer.byteLength(text), 10);
    assert.ok(unchanged, pathname);
  }
});

test('an article over the budget is cut and stays within the reply', async () => {
  const { text, unchanged } = await read('/long');
  assert.ok(unchanged);
  const article = JSON.parse(text);
  assert.equal(article.truncated, true);
  assert.ok(Buffer.byteLength(text, 'utf8') <= 196607);
  assert.ok(Buffer.byteLength(text, 'utf8') > 150000);
});

test('lone surrogates never reach the article', async () => {
  const { text, unchanged } = await read('/news', `(() => {
    const p = document.querySelectorAll('article p')[1];
    p.append('broken \\ud800 pair \\udc00 end');
    document.title = 'Council approves river park \\ud83d';
  })()`);
  assert.ok(unchanged);
  assert.ok(!loneSurrogate.test(text));
  assert.ok(!/\\ud[89ab]/i.test(text), 'no escaped lone surrogate either');
  assert.ok(text.includes('broken \ufffd pair \ufffd end'));
});
