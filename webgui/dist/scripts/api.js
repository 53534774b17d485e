// The one way the page talks to the program: every request of the JSON API
// goes through call(), every failure comes back as an ApiError, and a lost
// session is told to whoever listens (the router, which shows the login).

export const MISSING_SESSION = 50;
export const NOT_BUILT_MESSAGE = 'Not built yet';

export class ApiError extends Error {
  constructor(code, message, status) {
    super(message);
    this.code = code;
    this.status = status;
  }

  // A request the program knows but does not answer yet.
  get notBuilt() {
    return this.code === 1 && this.message === NOT_BUILT_MESSAGE;
  }
}

const sessionListeners = new Set();
export function onSessionLost(listener) {
  sessionListeners.add(listener);
  return () => sessionListeners.delete(listener);
}

function queryOf(params) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params || {})) {
    if (value === undefined || value === null)
      continue;
    query.set(key, Array.isArray(value) ? value.join(',') : String(value));
  }
  const text = query.toString();
  return text ? `?${text}` : '';
}

function isErrorObject(body) {
  return body !== null && typeof body === 'object' && !Array.isArray(body) && body.result === false &&
         Object.prototype.hasOwnProperty.call(body, 'error');
}

// GET for reading requests, POST with a JSON body for the changing ones.
export async function call(name, params = {}, { post = false, signal } = {}) {
  const init = { method: post ? 'POST' : 'GET', credentials: 'same-origin', cache: 'no-store', signal };
  let url = `/api/${encodeURIComponent(name)}`;
  if (post) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(params || {});
  } else {
    url += queryOf(params);
  }
  let response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    if (error && error.name === 'AbortError')
      throw error;
    throw new ApiError(0, '', 0);
  }
  const text = await response.text();
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  if (isErrorObject(body)) {
    const failure = new ApiError(Number(body.error), String(body.error_message || ''), response.status);
    if (failure.code === MISSING_SESSION)
      for (const listener of [...sessionListeners])
        listener();
    throw failure;
  }
  if (!response.ok)
    throw new ApiError(-1, response.statusText, response.status);
  return body;
}

export const post = (name, params) => call(name, params, { post: true });

// The path of an entry under the file handler: "/files/<space>/<path>", each
// name percent-encoded on its own so that "#", "?" and "%" stay names.
export function filePath(spaceId, path, { fileId, versionId } = {}) {
  const parts = ['files'];
  if (fileId)
    parts.push('id', String(fileId));
  if (versionId)
    parts.push('version', String(versionId));
  parts.push(String(spaceId));
  for (const name of String(path).split('/'))
    if (name)
      parts.push(encodeURIComponent(name));
  return `/${parts.join('/')}`;
}

// Entries listed by the API may stand as error objects where a record went
// away meanwhile; those are left out.
export function withoutErrors(list) {
  return Array.isArray(list) ? list.filter((entry) => entry && typeof entry === 'object' && !isErrorObject(entry)) : [];
}
