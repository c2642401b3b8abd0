// Reader mode's script on a large article page in headless Chromium, against
// Readability's parse alone on a copy of the same page. Medians of seven runs.
//   VELL_READER_SCRIPT_JS=build/native/pluginapi/reader_script.js node bench/reader_script_bench.mjs
import { readFileSync } from 'node:fs';
import { html, launchBrowser, startServer, World } from '../tests/bundle/pages/harness.mjs';

const readerScript = readFileSync(process.env.VELL_READER_SCRIPT_JS, 'utf8');
const library = readFileSync(new URL('../node_modules/@mozilla/readability/Readability.js', import.meta.url), 'utf8');
const parseAlone = `(() => {\n${library}\nreturn JSON.stringify(new Readability(document.cloneNode(true)).parse()).length;\n})()`;

const page = html(`<article><h1>Long</h1>${Array.from({ length: 1200 }, (_, i) =>
  `<p>${'Long text é '.repeat(14)} <em>${i}</em> <a href="/x${i}">link</a></p>`).join('')}</article>`, '<title>Long</title>');

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startServer({ '/long': page });
const browser = await launchBrowser();
try {
  const world = await World.open(browser.context, server.url('/long'));
  const time = async (expression) => {
    const runs = [];
    for (let i = 0; i < 7; i++) {
      const start = process.hrtime.bigint();
      await world.evaluate(expression);
      runs.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    return median(runs);
  };
  const script = await time(readerScript);
  const alone = await time(parseAlone);
  console.log(`reader script ${script.toFixed(1)} ms   Readability parse alone ${alone.toFixed(1)} ms   ratio ${(script / alone).toFixed(2)}`);
} finally {
  await browser.close();
  await server.close();
}
