// The program's event stream ("/sse"): one connection while logged in, its
// events handed to whoever listens. The stream announces changes; views
// fetch again on them instead of asking on a timer.

const listeners = new Set();
let source = null;

// What the stream announced while it was down is not sent again: a stream
// that comes back says so with its own event, and the views fetch anew.
export const RESUMED = 'StreamResumed';

function announce(event) {
  for (const listener of [...listeners])
    listener(event);
}

export function onEvent(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function startEvents() {
  if (source)
    return;
  source = new EventSource('/sse?events=web');
  let lost = false;
  source.onopen = () => {
    if (lost)
      announce({ event: RESUMED });
    lost = false;
  };
  source.onmessage = (message) => {
    let event;
    try {
      event = JSON.parse(message.data);
    } catch {
      return;
    }
    if (!event || typeof event.event !== 'string')
      return;
    announce(event);
  };
  source.onerror = () => {
    lost = true;
    // A refused stream (no session) is closed by the browser itself; a
    // dropped one comes back on its own. Neither needs a loop of ours.
    if (source && source.readyState === EventSource.CLOSED)
      source = null;
  };
}

export function stopEvents() {
  if (source)
    source.close();
  source = null;
}

// Calls fn once the events have paused for a moment: a burst of changes
// (an upload touches a file several times) gives one new listing.
export function debounced(fn, ms = 300) {
  let timer = 0;
  const wrapped = () => {
    clearTimeout(timer);
    timer = setTimeout(fn, ms);
  };
  wrapped.cancel = () => clearTimeout(timer);
  return wrapped;
}
