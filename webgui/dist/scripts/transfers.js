// The page's own uploads and downloads with their progress, and what the
// event stream tells of changes made elsewhere. Nothing here asks the
// program for a list of transfers: it has no such request.
import { filePath } from './api.js';
import { onEvent } from './events.js';

const items = [];
const others = [];
const listeners = new Set();
let counter = 0;
const MAX_OTHERS = 50;

export function onTransfers(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed(item) {
  for (const listener of [...listeners])
    listener(item);
}

export function transfers() {
  return items;
}

export function otherChanges() {
  return others;
}

function newItem(kind, spaceId, path, name, total) {
  counter += 1;
  const folder = path.slice(0, path.lastIndexOf('/')) || '/';
  const item = { id: counter, kind, spaceId: String(spaceId), path, folder, name, loaded: 0, total, state: 'running', error: '', cancel: () => {} };
  items.unshift(item);
  return item;
}

function joinPath(folder, name) {
  return `${folder.replace(/\/+$/, '')}/${name}`;
}

// PUT of the file's bytes to the file handler, which stores them as a new
// file (or a new version of the file of that name) in the folder.
export function upload(spaceId, folder, file) {
  const path = joinPath(folder, file.name);
  const item = newItem('upload', spaceId, path, file.name, file.size);
  const request = new XMLHttpRequest();
  item.cancel = () => {
    if (item.state === 'running')
      request.abort();
  };
  request.upload.addEventListener('progress', (event) => {
    item.loaded = event.loaded;
    if (event.lengthComputable)
      item.total = event.total;
    changed(item);
  });
  const finished = new Promise((resolve) => {
    request.addEventListener('load', () => {
      let body = null;
      try {
        body = JSON.parse(request.responseText);
      } catch {
        body = null;
      }
      if (request.status >= 200 && request.status < 300 && body && body.result !== false) {
        item.state = 'done';
        item.loaded = item.total;
      } else {
        item.state = 'failed';
        item.error = (body && body.error_message) || request.statusText || '';
      }
      changed(item);
      resolve(item);
    });
    request.addEventListener('error', () => {
      item.state = 'failed';
      changed(item);
      resolve(item);
    });
    request.addEventListener('abort', () => {
      item.state = 'cancelled';
      changed(item);
      resolve(item);
    });
  });
  request.open('PUT', filePath(spaceId, path));
  request.setRequestHeader('Content-Type', 'application/octet-stream');
  request.send(file);
  changed(item);
  item.finished = finished;
  return item;
}

// Reads the file through the file handler with progress, then hands the
// bytes to the browser as a download under the file's own name.
export function download(spaceId, path, name, { fileId, versionId } = {}) {
  const item = newItem('download', spaceId, path, name, 0);
  const controller = new AbortController();
  item.cancel = () => {
    if (item.state === 'running')
      controller.abort();
  };
  changed(item);
  item.finished = (async () => {
    try {
      const response = await fetch(filePath(spaceId, path, { fileId, versionId }),
                                   { credentials: 'same-origin', cache: 'no-store', signal: controller.signal });
      if (!response.ok) {
        let message = response.statusText;
        try {
          message = (await response.json()).error_message || message;
        } catch {
          // Not an error object: the status text says enough.
        }
        throw new Error(message);
      }
      item.total = Number(response.headers.get('Content-Length')) || 0;
      const reader = response.body.getReader();
      const chunks = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done)
          break;
        chunks.push(value);
        item.loaded += value.length;
        changed(item);
      }
      const url = URL.createObjectURL(new Blob(chunks));
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.hidden = true;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      item.state = 'done';
      item.total = item.loaded;
    } catch (error) {
      item.state = error && error.name === 'AbortError' ? 'cancelled' : 'failed';
      item.error = item.state === 'failed' && error ? String(error.message || '') : '';
    }
    changed(item);
    return item;
  })();
  return item;
}

onEvent((event) => {
  if (event.event !== 'FileEntryChanged' || !event.name)
    return;
  // One line per file, the newest change on top: a transfer touches its
  // file several times.
  const key = `${event.spaceId}|${event.path || ''}|${event.name}`;
  const old = others.findIndex((change) => change.key === key);
  if (old >= 0)
    others.splice(old, 1);
  others.unshift({ key, spaceId: event.spaceId, name: event.name, isDir: Boolean(event.isDir), at: new Date() });
  others.length = Math.min(others.length, MAX_OTHERS);
  changed(null);
});
