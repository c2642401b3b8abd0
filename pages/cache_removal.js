(function (request, url, payload, reply) {
  'use strict';
  // Deletes one Cache Storage cache and answers once, only while the page
  // and its data revision are the ones the removal was based on.
  const removal = JSON.parse(payload);
  const unchanged = () => {
    const current = globalThis.__vellSiteDataRevision;
    return typeof current === 'string' && current === removal.previous && location.href === url;
  };
  if (!unchanged()) return;

  Promise.resolve()
    .then(() => {
      if (typeof removal.name !== 'string') throw new TypeError('name');
      return caches.delete(removal.name);
    })
    .then((deleted) => (deleted === true ? 'removed' : 'conflict'), () => 'failed')
    .then((mutation) => {
      if (unchanged()) reply(request + '\n' + JSON.stringify({ mutation }));
    });
})
