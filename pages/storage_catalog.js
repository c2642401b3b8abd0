(function (request, url, reply) {
  'use strict';
  // Lists the origin's IndexedDB databases and Cache Storage caches and
  // answers once, only while the page and its data revision are unchanged.
  const sectionLimit = 32;
  const unchanged = () => {
    const current = globalThis.__vellSiteDataRevision;
    return typeof current === 'string' && current === request && location.href === url;
  };
  if (!unchanged()) return;

  const wellFormed = (text) => {
    let out = '';
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit >= 0xd800 && unit <= 0xdbff) {
        const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
        if (next >= 0xdc00 && next <= 0xdfff) { out += text[i] + text[i + 1]; i++; continue; }
        out += '\ufffd';
      } else if (unit >= 0xdc00 && unit <= 0xdfff) {
        out += '\ufffd';
      } else {
        out += text[i];
      }
    }
    return out;
  };
  const nameFields = (name) => {
    const full = String(name);
    const kept = wellFormed(full.slice(0, 128));
    return { name: kept, shortened: kept !== full };
  };
  const section = (items, toEntry) => ({
    entries: items.slice(0, sectionLimit).map(toEntry),
    more: items.length > sectionLimit,
  });

  const databases = Promise.resolve()
    .then(() => indexedDB.databases())
    .then((list) =>
      section(Array.from(list), (database) => {
        const fields = nameFields(database.name);
        return {
          name: fields.name,
          shortened: fields.shortened,
          version: Number.isSafeInteger(database.version) ? database.version : null,
        };
      }))
    .catch(() => null);
  const cacheNames = Promise.resolve()
    .then(() => caches.keys())
    .then((names) => section(Array.from(names), nameFields))
    .catch(() => null);

  Promise.all([databases, cacheNames]).then(([indexedDB, cacheStorage]) => {
    if (unchanged()) reply(request + '\n' + JSON.stringify({ indexedDB, cacheStorage }));
  });
})
