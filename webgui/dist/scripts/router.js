// A small router over the browser's history: each route a path pattern and
// a view module; links marked data-link move without a reload, back and
// forward re-render, and a reload of any route path lands on the same view
// (the server answers unknown paths with the index page).

const routes = [];
let current = { cleanup: null, token: 0 };
let container = null;
let guard = null;

export function addRoute(pattern, load, options = {}) {
  const names = [];
  const source = pattern.replace(/:(\w+)(\*)?/g, (all, name, rest) => {
    names.push(name);
    return rest ? '(.*)' : '([^/]+)';
  });
  routes.push({ regex: new RegExp(`^${source}/?$`), names, load, options });
}

function match(path) {
  for (const route of routes) {
    const found = route.regex.exec(path);
    if (!found)
      continue;
    const params = {};
    route.names.forEach((name, index) => {
      try {
        params[name] = decodeURIComponent(found[index + 1] || '');
      } catch {
        params[name] = found[index + 1] || '';
      }
    });
    return { route, params };
  }
  return null;
}

export function currentPath() {
  return window.location.pathname;
}

export function navigate(path, { replace = false } = {}) {
  if (path === currentPath() && !replace) {
    render();
    return;
  }
  if (replace)
    window.history.replaceState(null, '', path);
  else
    window.history.pushState(null, '', path);
  render();
}

// guardFn(route options, path) may answer (or promise) another path to go
// to instead.
export function startRouter(element, guardFn) {
  container = element;
  guard = guardFn;
  window.addEventListener('popstate', () => render());
  document.addEventListener('click', (event) => {
    const link = event.target.closest ? event.target.closest('a[data-link]') : null;
    if (!link || event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey ||
        event.shiftKey || event.altKey)
      return;
    event.preventDefault();
    navigate(link.getAttribute('href'));
  });
  render();
}

export async function render() {
  current.token += 1;
  const token = current.token;
  const path = currentPath();
  const found = match(path) || match('/spaces');
  const redirect = guard ? await guard(found.route.options, path) : null;
  if (token !== current.token)
    return;
  if (redirect && redirect !== path) {
    navigate(redirect, { replace: true });
    return;
  }
  if (current.cleanup) {
    try {
      current.cleanup();
    } catch {
      // A view that fails to let go must not keep the next one away.
    }
  }
  current.cleanup = null;
  const module = await found.route.load();
  if (token !== current.token)
    return;
  container.replaceChildren();
  delete container.dataset.state;
  const cleanup = await module.render(container, found.params, { isCurrent: () => token === current.token });
  if (token === current.token)
    current.cleanup = typeof cleanup === 'function' ? cleanup : null;
  else if (typeof cleanup === 'function')
    cleanup();
  document.dispatchEvent(new CustomEvent('kl-rendered', { detail: { path } }));
}
