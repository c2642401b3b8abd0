// Reader mode's article building. The build puts this after the Readability
// library inside one arrow function that is called at once; its completion
// value is the article's JSON text, or "noArticle" / "tooLarge" as a JSON
// string. It reads the page and never changes it: Readability works on a
// copy in a document of its own.
const MAX_NODES = 18000;
const MAX_DEPTH = 256;
const MAX_TEXT_UNITS = 1000000;
const OUTPUT_BUDGET = 160 * 1024;
const MAX_CONTENT_DEPTH = 48;
const MAX_RUN_UNITS = 12000;
const MIN_ARTICLE_UNITS = 160;
const ELEMENT_COST = 24;
const SKIPPED = new Set(['script', 'style', 'noscript', 'template', 'iframe', 'object', 'embed', 'svg', 'form',
  'input', 'textarea', 'select', 'button', 'audio', 'video', 'canvas']);
const ALLOWED = new Set(['p', 'h2', 'h3', 'h4', 'h5', 'h6', 'br', 'hr', 'blockquote', 'pre', 'code', 'em', 'strong',
  'b', 'i', 's', 'sup', 'sub', 'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
  'figure', 'figcaption']);

// Lone surrogates become U+FFFD, so the text always has a UTF-8 form.
function wellFormed(text) {
  let out = '';
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0xd800 || unit > 0xdfff) continue;
    const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
    if (unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
      i++;
      continue;
    }
    out += text.slice(start, i) + '\ufffd';
    start = i + 1;
  }
  return start === 0 ? text : out + text.slice(start);
}

function utf8Length(text) {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff) { bytes += 4; i++; }
    else bytes += 3;
  }
  return bytes;
}

// Counts nodes, depth and text without recursion; false as soon as a limit is passed.
function withinLimits(root) {
  let nodes = 0;
  let depth = 0;
  let units = 0;
  let node = root;
  while (node) {
    if (++nodes > MAX_NODES || depth > MAX_DEPTH) return false;
    if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.COMMENT_NODE ||
        node.nodeType === Node.CDATA_SECTION_NODE || node.nodeType === Node.PROCESSING_INSTRUCTION_NODE) {
      units += node.data.length;
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      for (const attribute of node.attributes) units += attribute.value.length;
    }
    if (units > MAX_TEXT_UNITS) return false;
    if (node.firstChild) {
      node = node.firstChild;
      depth++;
      continue;
    }
    while (node && node !== root && !node.nextSibling) {
      node = node.parentNode;
      depth--;
    }
    node = node && node !== root ? node.nextSibling : null;
  }
  return true;
}

function cut(text, units) {
  return wellFormed(String(text || '').trim().slice(0, units));
}

const output = { budget: OUTPUT_BUDGET, truncated: false };

function buildNodes(parent, depth, list) {
  if (depth > MAX_CONTENT_DEPTH) {
    output.truncated = true;
    return;
  }
  for (let child = parent.firstChild; child; child = child.nextSibling) {
    if (output.budget <= 0) {
      output.truncated = true;
      return;
    }
    if (child.nodeType === Node.TEXT_NODE) {
      const whole = child.data;
      const text = wellFormed(whole.slice(0, MAX_RUN_UNITS));
      const cost = utf8Length(JSON.stringify(text)) + 1;
      if (cost > output.budget) {
        output.budget = 0;
        output.truncated = true;
        return;
      }
      if (whole.length > MAX_RUN_UNITS) output.truncated = true;
      output.budget -= cost;
      list.push(text);
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const tag = child.localName;
      if (SKIPPED.has(tag) || child.hasAttribute('hidden') || child.getAttribute('aria-hidden') === 'true') continue;
      if (ALLOWED.has(tag)) {
        output.budget -= ELEMENT_COST;
        const children = [];
        buildNodes(child, depth + 1, children);
        list.push([tag, children]);
      } else {
        buildNodes(child, depth + 1, list);
      }
    }
  }
}

if (!document.body || document.contentType !== 'text/html') return JSON.stringify('noArticle');
if (!withinLimits(document)) return JSON.stringify('tooLarge');

const copy = document.implementation.createHTMLDocument('');
// The text direction and language often sit on the root element.
for (const name of ['dir', 'lang']) {
  const value = document.documentElement.getAttribute(name);
  if (value !== null) copy.documentElement.setAttribute(name, value);
}
if (document.head) copy.documentElement.replaceChild(copy.importNode(document.head, true), copy.head);
copy.documentElement.replaceChild(copy.importNode(document.body, true), copy.body);

let article = null;
try {
  article = new Readability(copy, { maxElemsToParse: MAX_NODES, serializer: (element) => element }).parse();
} catch {
  article = null;
}
if (!article || !article.content || String(article.textContent || '').trim().length < MIN_ARTICLE_UNITS) {
  return JSON.stringify('noArticle');
}

const content = [];
buildNodes(article.content, 0, content);
return JSON.stringify({
  title: cut(article.title, 256),
  byline: cut(article.byline, 160),
  direction: article.dir === 'rtl' ? 'rtl' : 'auto',
  truncated: output.truncated,
  content,
});
