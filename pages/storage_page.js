(function (request, payload) {
  'use strict';
  // One page of Web Storage entries, filtered and ordered. Nothing is caught:
  // an exception ends the call and the bundle answers with an error.
  const query = JSON.parse(payload);
  const storageApi = Storage.prototype;
  const storageLength = Object.getOwnPropertyDescriptor(Storage.prototype, 'length').get;
  const pageSize = 32;

  const current = globalThis.__vellSiteDataRevision;
  if (typeof current !== 'string' || query.generation !== current) return JSON.stringify('sourceChanged');
  const offset = query.offset;
  if (!Number.isSafeInteger(offset) || offset < 0) throw new TypeError('offset');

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
  const entry = (name, value) => {
    const fullValue = value === null || value === undefined ? '' : value;
    const keptName = wellFormed(name.slice(0, 128));
    const keptValue = wellFormed(fullValue.slice(0, 512));
    return { name: keptName, value: keptValue, shortened: keptName !== name || keptValue !== fullValue };
  };

  const storage = query.group === 'local' ? localStorage : sessionStorage;
  const length = storageLength.call(storage);
  const needle = typeof query.query === 'string' ? query.query.toLowerCase() : '';
  const matches = (key) => needle === '' || key.toLowerCase().includes(needle);
  const entryFor = (key) => entry(key, storageApi.getItem.call(storage, key));
  const entries = [];
  let total = 0;

  if (query.order === 'nameAsc' || query.order === 'nameDesc') {
    const keys = [];
    for (let position = 0; position < length; position++) {
      const key = storageApi.key.call(storage, position);
      if (key !== null && matches(key)) keys.push(key);
    }
    keys.sort();
    total = keys.length;
    const descending = query.order === 'nameDesc';
    for (let position = offset; position < keys.length && position < offset + pageSize; position++) {
      entries.push(entryFor(keys[descending ? keys.length - 1 - position : position]));
    }
  } else if (needle === '') {
    total = length;
    for (let position = offset; position < length && position < offset + pageSize; position++) {
      const key = storageApi.key.call(storage, position);
      if (key !== null) entries.push(entryFor(key));
    }
  } else {
    for (let position = 0; position < length; position++) {
      const key = storageApi.key.call(storage, position);
      if (key === null || !matches(key)) continue;
      total++;
      if (total > offset && entries.length < pageSize) entries.push(entryFor(key));
    }
  }

  return JSON.stringify({ entries, total, storageCount: length });
})
