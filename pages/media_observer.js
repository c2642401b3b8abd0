(function (request, url, payload, reply) {
  'use strict';
  // Watches the document's playing media and answers {"playing": mask} on
  // every change of the mask (1: audio, 2: video). One observer a document.
  if (location.href !== url || (location.protocol !== 'http:' && location.protocol !== 'https:')) return;
  if (typeof globalThis.__vellStopMediaObserver === 'function') {
    try {
      globalThis.__vellStopMediaObserver();
    } catch (error) {
      // A broken earlier observer must not keep this one from starting.
    }
  }

  const activeLimit = 32;
  const sampleEveryMs = 1000;
  const active = [];
  let lastMask = 0;
  let timer = null;

  const isMedia = (node) => node instanceof HTMLAudioElement || node instanceof HTMLVideoElement;
  const isPlaying = (media) => !media.paused && !media.ended;
  const hasAudio = (media) =>
    media instanceof HTMLAudioElement || media.webkitAudioDecodedByteCount > 0 ||
    (media.audioTracks !== undefined && media.audioTracks !== null && media.audioTracks.length > 0);
  const hasVideo = (media) => media instanceof HTMLVideoElement && media.videoWidth > 0;

  const sample = () => {
    for (let i = active.length - 1; i >= 0; i--) {
      const media = active[i];
      if (!media.isConnected || media.ownerDocument !== document || !isPlaying(media)) active.splice(i, 1);
    }
    let mask = 0;
    for (const media of active) {
      if (hasAudio(media)) mask |= 1;
      if (hasVideo(media)) mask |= 2;
    }
    if (mask !== lastMask) {
      lastMask = mask;
      reply(request + '\n' + JSON.stringify({ playing: mask }));
    }
    clearTimeout(timer);
    timer = active.length > 0 ? setTimeout(sample, sampleEveryMs) : null;
  };
  const onPlaying = (event) => {
    if (!event.isTrusted || !isMedia(event.target)) return;
    if (active.length < activeLimit && !active.includes(event.target)) active.push(event.target);
    sample();
  };
  const onStop = (event) => {
    if (event.isTrusted && active.includes(event.target)) sample();
  };
  const stopEvents = ['pause', 'ended', 'emptied'];

  document.addEventListener('playing', onPlaying, true);
  for (const name of stopEvents) document.addEventListener(name, onStop, true);
  globalThis.__vellStopMediaObserver = () => {
    document.removeEventListener('playing', onPlaying, true);
    for (const name of stopEvents) document.removeEventListener(name, onStop, true);
    clearTimeout(timer);
    timer = null;
  };

  const selectAll = Document.prototype.querySelectorAll;
  for (const selector of ['audio', 'video']) {
    const found = selectAll.call(document, selector);
    for (let i = 0; i < found.length && i < activeLimit && active.length < activeLimit; i++) {
      if (isPlaying(found[i])) active.push(found[i]);
    }
  }
  sample();
})
