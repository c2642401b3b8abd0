// The element-hiding script as the browser installs it: at document start in
// the main frame, applied to its rules and paused hosts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchBrowser, pageScript } from '../../bundle/pages/harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const body = `<!doctype html><html><head><meta charset="utf-8"></head><body>
  <div class="banner" id="banner">ad</div>
  <div id="promo"><div id="inner">promo</div></div>
  <p id="keep">text</p>
</body></html>`;

// The script text exactly as the browser builds it.
function elementHidingScript(rules, paused) {
  return `${pageScript('element_hiding')}(${JSON.stringify(rules)},${JSON.stringify(paused)});`;
}

async function openWith(url, script, { pageSheet = false } = {}) {
  const page = await browser.context.newPage();
  await page.route('**/*', (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body }));
  if (pageSheet) {
    await page.addInitScript(() => {
      const own = new CSSStyleSheet();
      own.replaceSync('#keep { color: rgb(255, 0, 0); }');
      document.adoptedStyleSheets = [own];
    });
  }
  await page.addInitScript(script);
  await page.goto(url);
  return page;
}

async function displays(page) {
  return page.evaluate(() => Object.fromEntries(
    ['banner', 'inner', 'keep'].map((id) => [id, getComputedStyle(document.getElementById(id)).display])));
}

const rules = [
  { host: 'news.test', selector: '.banner' },
  { host: 'news.test', selector: '#promo > div' },
  { host: 'quiet.test', selector: '.banner' },
];

test('the rules of the page host hide their elements and keep the page sheets', async () => {
  const page = await openWith('http://news.test/', elementHidingScript(rules, ['quiet.test']), { pageSheet: true });
  assert.deepEqual(await displays(page), { banner: 'none', inner: 'none', keep: 'block' });
  assert.equal(await page.evaluate(() => document.adoptedStyleSheets.length), 2);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('keep')).color), 'rgb(255, 0, 0)');
  await page.close();
});

test('a subdomain is not matched and a paused host or its subdomain is left alone', async () => {
  for (const url of ['http://sub.news.test/', 'http://quiet.test/', 'http://a.quiet.test/']) {
    const page = await openWith(url, elementHidingScript(rules, ['quiet.test']));
    assert.deepEqual(await displays(page), { banner: 'block', inner: 'block', keep: 'block' }, url);
    assert.equal(await page.evaluate(() => document.adoptedStyleSheets.length), 0, url);
    await page.close();
  }
});

test('a selector the engine refuses is skipped, never swallowing the rules after it', async () => {
  const broken = [
    { host: 'news.test', selector: '.a /*' },
    { host: 'news.test', selector: '.b[x' },
    { host: 'news.test', selector: '.banner' },
    { host: 'news.test', selector: ':nope(' },
    { host: 'news.test', selector: '#promo > div' },
  ];
  const page = await openWith('http://news.test/', elementHidingScript(broken, []));
  assert.deepEqual(await displays(page), { banner: 'none', inner: 'none', keep: 'block' });
  assert.equal(await page.evaluate(() => document.adoptedStyleSheets[0].cssRules.length), 2);
  await page.close();
});

test('a script with rules of other hosts only adds no sheet', async () => {
  const page = await openWith('http://other.test/', elementHidingScript(rules, []));
  assert.equal(await page.evaluate(() => document.adoptedStyleSheets.length), 0);
  await page.close();
});
