(function (request, payload) {
  'use strict';
  // Runs in the bundle's isolated world. Storage and cookies are reached
  // through the prototypes, so that keys or elements named like a method
  // cannot stand in for it.
  const change = JSON.parse(payload);
  const storageApi = Storage.prototype;
  const cookieAccessor = Object.getOwnPropertyDescriptor(Document.prototype, 'cookie');
  const storageLength = Object.getOwnPropertyDescriptor(Storage.prototype, 'length').get;
  const sectionLimit = 32;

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
  const area = (group) => (group === 'local' ? localStorage : group === 'session' ? sessionStorage : null);
  const isChange = change !== null && typeof change === 'object' && !Array.isArray(change);
  const current = globalThis.__vellSiteDataRevision;

  if (isChange && (typeof current !== 'string' || change.revision !== current)) {
    return JSON.stringify('sourceChanged');
  }

  const optionalText = (value) => value === null || value === undefined || typeof value === 'string';
  const applyChange = () => {
    try {
      if (typeof change.expire_cookie === 'string') {
        cookieAccessor.set.call(document, change.expire_cookie);
        cookieAccessor.get.call(document);
        return 'removed';
      }
      const storage = area(change.group);
      if (storage === null) return 'failed';
      if (change.clear === true) {
        storageApi.clear.call(storage);
        return 'cleared';
      }
      if (typeof change.key !== 'string' || !optionalText(change.previous) || !optionalText(change.replacement) ||
          !optionalText(change.new_key)) {
        return 'failed';
      }
      const previous = change.previous === undefined ? null : change.previous;
      const replacement = change.replacement === undefined ? null : change.replacement;
      if (storageApi.getItem.call(storage, change.key) !== previous) return 'conflict';
      if (typeof change.new_key === 'string') {
        if (storageApi.getItem.call(storage, change.new_key) !== null) return 'conflict';
        storageApi.setItem.call(storage, change.new_key, replacement !== null ? replacement : previous);
        storageApi.removeItem.call(storage, change.key);
        return 'saved';
      }
      if (replacement === null) {
        storageApi.removeItem.call(storage, change.key);
        return 'removed';
      }
      storageApi.setItem.call(storage, change.key, replacement);
      return 'saved';
    } catch (error) {
      return 'failed';
    }
  };
  const mutation = isChange ? applyChange() : null;

  globalThis.__vellSiteDataRevision = request;
  globalThis.__vellSiteRecordPage = undefined;

  const cookieSection = () => {
    try {
      const text = cookieAccessor.get.call(document);
      const items = text === '' ? [] : text.split(';');
      const entries = items.slice(0, sectionLimit).map((item) => {
        const trimmed = item.trimStart();
        const separator = trimmed.indexOf('=');
        return separator < 0 ? entry(trimmed, '') : entry(trimmed.slice(0, separator), trimmed.slice(separator + 1));
      });
      return { entries, more: items.length > sectionLimit };
    } catch (error) {
      return null;
    }
  };
  const storageSection = (group) => {
    try {
      const storage = area(group);
      const length = storageLength.call(storage);
      const entries = [];
      for (let position = 0; position < sectionLimit && position < length; position++) {
        const key = storageApi.key.call(storage, position);
        if (key === null) continue;
        entries.push(entry(key, storageApi.getItem.call(storage, key)));
      }
      return { entries, more: length > sectionLimit };
    } catch (error) {
      return null;
    }
  };

  return JSON.stringify({
    cookies: cookieSection(),
    local: storageSection('local'),
    session: storageSection('session'),
    mutation,
  });
})
