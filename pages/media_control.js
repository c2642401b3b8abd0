(function (request, url, action, reply) {
  'use strict';
  // Pauses, resumes or seeks the page's media and answers once with
  // {"status": word}, only while the page still shows the same address.
  if (location.href !== url) return;
  const answer = (status) => {
    if (location.href === url) reply(request + '\n' + JSON.stringify({ status }));
  };

  const pausedLimit = 32;
  const visitLimit = 256;
  const documentLimit = 16;
  const seekStep = 10;
  const seekWaitMs = 4000;
  const seekTolerance = 0.75;

  // Elements of frame documents belong to other script realms, so they are
  // recognised by name rather than by constructor.
  const htmlNamespace = 'http://www.w3.org/1999/xhtml';
  const isMedia = (node) =>
    node !== null && typeof node === 'object' && node.namespaceURI === htmlNamespace &&
    (node.localName === 'audio' || node.localName === 'video');
  const isPlaying = (media) => !media.paused && !media.ended;

  const remembered = Array.isArray(globalThis.__vellPausedMedia) ? globalThis.__vellPausedMedia : [];
  const saved = remembered.filter((media) => isMedia(media) && media.isConnected && media.paused && !media.ended);

  if (action === 'resume') {
    if (saved.length === 0) {
      globalThis.__vellPausedMedia = [];
      answer('unavailable');
      return;
    }
    const attempts = saved.map((media) => {
      try {
        return Promise.resolve(media.play());
      } catch (error) {
        return Promise.reject(error);
      }
    });
    Promise.allSettled(attempts).then((outcomes) => {
      const failed = saved.filter((media, index) => outcomes[index].status === 'rejected');
      globalThis.__vellPausedMedia = failed;
      answer(failed.length === 0 ? 'resumed' : failed.length < saved.length ? 'partial' : 'failed');
    });
    return;
  }

  const seeking = action === 'seekForward' || action === 'seekBackward';
  const pauseSet = saved.slice();
  let pausedNow = 0;
  let target = null;
  let ambiguous = false;
  let stopped = !seeking && pauseSet.length >= pausedLimit;
  let visits = 0;
  const documents = [document];
  const selectAll = Document.prototype.querySelectorAll;

  // Returns false to stop the whole walk.
  const visitMedia = (media) => {
    if (seeking) {
      if (media.ended || (media.paused && !saved.includes(media))) return true;
      if (target !== null && target !== media) { ambiguous = true; return false; }
      target = media;
      return true;
    }
    if (!isPlaying(media)) return true;
    media.pause();
    if (media.paused) {
      pausedNow++;
      if (!pauseSet.includes(media)) pauseSet.push(media);
    }
    return pauseSet.length < pausedLimit;
  };

  for (let index = 0; index < documents.length && visits < visitLimit && !stopped; index++) {
    const current = documents[index];
    let media;
    let frames;
    try {
      media = selectAll.call(current, 'audio,video');
      frames = selectAll.call(current, 'iframe,frame');
    } catch (error) {
      continue;
    }
    for (let i = 0; i < media.length && !stopped; i++) {
      if (visits >= visitLimit) break;
      visits++;
      if (!visitMedia(media[i])) stopped = true;
    }
    for (let i = 0; i < frames.length && !stopped && documents.length < documentLimit; i++) {
      if (visits >= visitLimit) break;
      visits++;
      try {
        const inner = frames[i].contentDocument;
        if (inner) documents.push(inner);
      } catch (error) {
        // A frame of another origin cannot be reached.
      }
    }
  }

  if (!seeking) {
    globalThis.__vellPausedMedia = pauseSet;
    answer(pausedNow > 0 ? 'paused' : 'unavailable');
    return;
  }
  if (ambiguous) {
    answer('seekAmbiguous');
    return;
  }
  if (target === null || visits >= visitLimit || documents.length >= documentLimit || !Number.isFinite(target.duration)) {
    answer('seekUnavailable');
    return;
  }

  let from;
  let to;
  try {
    from = target.currentTime;
    const ranges = target.seekable;
    let range = -1;
    for (let i = 0; i < ranges.length; i++) {
      if (ranges.start(i) <= from && from <= ranges.end(i)) { range = i; break; }
    }
    if (range < 0) {
      answer('seekUnavailable');
      return;
    }
    const step = action === 'seekForward' ? seekStep : -seekStep;
    to = Math.min(Math.max(from + step, ranges.start(range)), ranges.end(range));
  } catch (error) {
    answer('seekFailed');
    return;
  }
  if (Math.abs(to - from) < 0.001) {
    answer('seeked');
    return;
  }

  let timer = null;
  let done = false;
  const finish = (status) => {
    if (done) return;
    done = true;
    target.removeEventListener('seeked', onSeeked);
    clearTimeout(timer);
    answer(status);
  };
  // Only the engine's own event counts: the page can dispatch a made-up one.
  function onSeeked(event) {
    if (!event.isTrusted) return;
    finish(Math.abs(target.currentTime - to) <= seekTolerance ? 'seeked' : 'seekFailed');
  }
  target.addEventListener('seeked', onSeeked);
  timer = setTimeout(() => finish('seekFailed'), seekWaitMs);
  try {
    target.currentTime = to;
  } catch (error) {
    finish('seekFailed');
  }
})
