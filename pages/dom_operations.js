(function (url, payload) {
  'use strict';
  // Applies a userscript's DOM operations. Elements change only through
  // their text content, their hidden state and their class list; nothing is
  // ever parsed as markup or script. Prototype accessors keep elements named
  // like a property (form controls, for example) from standing in for it.
  const operations = JSON.parse(payload);
  const contentType = Object.getOwnPropertyDescriptor(Document.prototype, 'contentType').get.call(document);
  if (location.href !== url || contentType !== 'text/html' || !Array.isArray(operations)) return;

  const elementLimit = 64;
  const protectedElements = 'script,style,iframe,object,template';
  const selectAll = Document.prototype.querySelectorAll;
  const matches = Element.prototype.matches;
  const setText = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent').set;
  const setHidden = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'hidden').set;
  const classListOf = Object.getOwnPropertyDescriptor(Element.prototype, 'classList').get;
  const addClass = DOMTokenList.prototype.add;

  const apply = (operation) => {
    if (operation === null || typeof operation !== 'object' || typeof operation.selector !== 'string') return;
    const { kind, value } = operation;
    if (kind !== 1 && kind !== 2 && kind !== 3) return;
    if (kind !== 2 && typeof value !== 'string') return;
    const elements = selectAll.call(document, operation.selector);
    const count = Math.min(elements.length, elementLimit);
    for (let i = 0; i < count; i++) {
      const element = elements[i];
      if (kind === 1) {
        if (!matches.call(element, protectedElements)) setText.call(element, value);
      } else if (kind === 2) {
        if (element instanceof HTMLElement) setHidden.call(element, true);
      } else {
        addClass.call(classListOf.call(element), value);
      }
    }
  };

  for (const operation of operations) {
    try {
      apply(operation);
    } catch (error) {
      // An invalid selector or class name abandons this operation only.
    }
  }
})
