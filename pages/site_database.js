(function (request, url, payload, reply) {
  'use strict';
  // Reads and changes the page's IndexedDB for the browser's site-data
  // inspector: a database's structure, a page of records, or one change.
  // Answers at most once, and only while the page is the document that the
  // browser's last snapshot saw.
  const query = JSON.parse(payload);
  const change = query.remove !== undefined ? query.remove : query.clear !== undefined ? query.clear : null;
  const isRemoval = query.remove !== undefined;
  // Request numbers may pass 2^53: compare their decimal texts as written.
  const numberText = (name) => {
    const found = new RegExp('[{,]"' + name + '":(\\d+)').exec(payload);
    return found === null ? String(query[name]) : found[1];
  };
  const revisionText = numberText('revision');
  const pageRevisionText = isRemoval ? numberText('pageRevision') : '';
  const sameDocument = () => location.href === url && globalThis.__vellSiteDataRevision === revisionText;
  if (!sameDocument()) return;

  let answered = false;
  const finish = (state, members) => {
    if (answered) return;
    answered = true;
    if (!sameDocument()) return;
    let body;
    if (change !== null) {
      const word = state === 'ready' ? (isRemoval ? 'removed' : 'cleared') : state === 'changed' ? 'conflict' : 'failed';
      body = JSON.stringify({ mutation: word });
    } else {
      body = JSON.stringify(Object.assign({ state }, members));
    }
    reply(request + '\n' + body);
  };
  const unavailable = () => finish('unavailable');
  const expired = () => Date.now() >= change.expires;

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
  const cut = (text, limit) => ({ text: wellFormed(text.slice(0, limit)), shortened: text.length > limit });
  const tagOf = (value) => Object.prototype.toString.call(value);

  const preview = (value, limit) => {
    let shortened = false;
    const open = [];
    const render = (item, depth) => {
      if (item === null) return 'null';
      switch (typeof item) {
        case 'string': {
          if (item.length > limit) shortened = true;
          return JSON.stringify(wellFormed(item.slice(0, limit)));
        }
        case 'number': return Object.is(item, -0) ? '-0' : String(item);
        case 'boolean': return String(item);
        case 'undefined': return 'undefined';
        case 'bigint': {
          const bound = 1n << 256n;
          if (item > bound || item < -bound) { shortened = true; return 'BigInt'; }
          return item.toString() + 'n';
        }
        case 'symbol':
        case 'function': shortened = true; return '[其他对象]';
        default: break;
      }
      const tag = tagOf(item);
      if (tag === '[object Date]') {
        const time = Date.prototype.getTime.call(item);
        return 'Date(' + (Number.isNaN(time) ? '无效' : Date.prototype.toISOString.call(item)) + ')';
      }
      if (tag === '[object RegExp]') {
        const source = item.source;
        if (source.length > limit) shortened = true;
        return '/' + source.slice(0, limit) + '/' + item.flags;
      }
      if (tag === '[object Blob]' || tag === '[object File]') {
        shortened = true;
        return 'Blob (' + item.size + ' bytes)';
      }
      if (tag === '[object ArrayBuffer]' || ArrayBuffer.isView(item)) {
        const bytes = tag === '[object ArrayBuffer]'
          ? new Uint8Array(item) : new Uint8Array(item.buffer, item.byteOffset, item.byteLength);
        if (bytes.length > 8) shortened = true;
        const hex = Array.from(bytes.subarray(0, 8), (byte) => byte.toString(16).padStart(2, '0')).join(' ');
        return 'Binary (' + bytes.length + ' bytes)' + (bytes.length > 0 ? ' ' + hex : '');
      }
      if (tag === '[object Map]' || tag === '[object Set]') {
        shortened = true;
        return (tag === '[object Map]' ? 'Map' : 'Set') + ' (' + item.size + ')';
      }
      const isArray = Array.isArray(item);
      if (open.includes(item)) { shortened = true; return '[循环引用]'; }
      const prototype = Object.getPrototypeOf(item);
      if (!isArray && prototype !== Object.prototype && prototype !== null) { shortened = true; return '[其他对象]'; }
      if (depth >= 2) { shortened = true; return isArray ? '[…]' : '{…}'; }
      open.push(item);
      let text;
      if (isArray) {
        if (item.length > 5) shortened = true;
        const items = [];
        for (let i = 0; i < Math.min(item.length, 5); i++) items.push(render(item[i], depth + 1));
        text = '[' + items.join(', ') + ']';
      } else {
        const keys = Object.keys(item);
        if (keys.length > 6) shortened = true;
        const members = keys.slice(0, 6).map((key) => {
          if (key.length > limit) shortened = true;
          return JSON.stringify(wellFormed(key.slice(0, limit))) + ': ' + render(item[key], depth + 1);
        });
        text = '{' + members.join(', ') + '}';
      }
      open.pop();
      return text;
    };
    const whole = render(value, 0);
    if (whole.length > limit) shortened = true;
    return { text: wellFormed(whole.slice(0, limit)), shortened };
  };

  const describeKeyPath = (keyPath) => {
    if (keyPath === null || keyPath === undefined) return null;
    const compound = Array.isArray(keyPath);
    const paths = compound ? Array.from(keyPath) : [keyPath];
    const parts = paths.slice(0, 4).map((path) => cut(String(path), 48));
    return {
      parts: parts.map((part) => part.text),
      compound,
      shortened: paths.length > 4 || parts.some((part) => part.shortened),
    };
  };

  const structure = (db) => {
    const names = Array.from(db.objectStoreNames);
    if (names.length === 0) return finish('ready', { stores: [], more: false });
    const examined = names.slice(0, 12);
    const transaction = db.transaction(examined, 'readonly');
    const encoder = new TextEncoder();
    const stores = [];
    let budget = 18 * 1024;
    for (const storeName of examined) {
      const store = transaction.objectStore(storeName);
      const indexNames = Array.from(store.indexNames);
      const indexes = indexNames.slice(0, 8).map((indexName) => {
        const index = store.index(indexName);
        const name = cut(indexName, 96);
        return {
          name: name.text, shortened: name.shortened, keyPath: describeKeyPath(index.keyPath),
          unique: index.unique, multiEntry: index.multiEntry,
        };
      });
      const name = cut(storeName, 96);
      const described = {
        name: name.text, shortened: name.shortened, keyPath: describeKeyPath(store.keyPath),
        autoIncrement: store.autoIncrement, indexes, more: indexNames.length > 8,
      };
      budget -= encoder.encode(JSON.stringify(described)).length + 1;
      if (budget < 0) break;
      stores.push(described);
    }
    finish('ready', { stores, more: names.length > stores.length });
  };

  const recordPage = (db) => {
    const wanted = query.records;
    if (!db.objectStoreNames.contains(wanted.store)) return finish('changed');
    const shown = globalThis.__vellSiteRecordPage;
    const transaction = db.transaction(wanted.store, 'readonly');
    transaction.onabort = unavailable;
    const cursorRequest = transaction.objectStore(wanted.store).openCursor();
    cursorRequest.onerror = unavailable;
    const records = [];
    let skipped = wanted.offset === 0;
    const end = (remains) => {
      const last = wanted.offset + records.length;
      finish('ready', { records, next: remains && last < wanted.limit ? last : null, capped: remains && last >= wanted.limit });
    };
    cursorRequest.onsuccess = () => {
      try {
        const cursor = cursorRequest.result;
        if (!skipped) {
          skipped = true;
          if (cursor) { cursor.advance(wanted.offset); return; }
        }
        if (!cursor) return end(false);
        if (records.length >= wanted.size) return end(true);
        const key = preview(cursor.primaryKey, 160);
        records.push({ key, value: preview(cursor.value, 320) });
        if (shown !== undefined) shown.keys.push(key.shortened ? undefined : cursor.primaryKey);
        cursor.continue();
      } catch (error) {
        unavailable();
      }
    };
  };

  const applyChange = (db) => {
    if (!db.objectStoreNames.contains(change.store)) return finish('changed');
    if (expired()) return unavailable();
    const shown = globalThis.__vellSiteRecordPage;
    let key;
    if (isRemoval) {
      if (shown === undefined || shown === null || shown.request !== pageRevisionText || shown.name !== query.name ||
          shown.version !== query.version || shown.store !== change.store) {
        return finish('changed');
      }
      key = shown.keys[change.row];
      if (key === undefined) return finish('changed');
    }
    const transaction = db.transaction(change.store, 'readwrite');
    let outcome = 'ready';
    const timer = setTimeout(() => { try { transaction.abort(); } catch (error) { /* already finished */ } },
      Math.max(0, change.expires - Date.now()));
    transaction.oncomplete = () => { clearTimeout(timer); finish(outcome); };
    transaction.onabort = () => { clearTimeout(timer); unavailable(); };
    const store = transaction.objectStore(change.store);
    // The probe waits for earlier writers, so the checks below see the store as it is now.
    const probe = store.getKey(isRemoval ? key : 0);
    probe.onsuccess = () => {
      try {
        if (!sameDocument() || expired()) return transaction.abort();
        if (isRemoval) {
          if (probe.result === undefined || globalThis.__vellSiteRecordPage !== shown) { outcome = 'changed'; return; }
          store.delete(key);
        } else {
          store.clear();
        }
      } catch (error) {
        try { transaction.abort(); } catch (ignored) { /* already finished */ }
      }
    };
  };

  if (query.records !== undefined) {
    globalThis.__vellSiteRecordPage = { request, name: query.name, version: query.version, store: query.records.store, keys: [] };
  }

  let listing;
  try {
    listing = indexedDB.databases();
  } catch (error) {
    return unavailable();
  }
  listing.then((databases) => {
    if (!databases.some((database) => database.name === query.name && database.version === query.version)) {
      return finish('changed');
    }
    if (change !== null && expired()) return unavailable();
    const opening = indexedDB.open(query.name);
    opening.onupgradeneeded = () => {
      finish('changed');
      opening.transaction.abort();
    };
    opening.onerror = unavailable;
    opening.onsuccess = () => {
      const db = opening.result;
      try {
        if (!sameDocument()) { answered = true; return; }
        if (db.version !== query.version) return finish('changed');
        if (change !== null) applyChange(db);
        else if (query.records !== undefined) recordPage(db);
        else structure(db);
      } catch (error) {
        unavailable();
      } finally {
        db.close();
      }
    };
  }).catch(unavailable);
})
