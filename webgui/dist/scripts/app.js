// Starts the page: language, login state, navigation and the views.
import { call, post, onSessionLost } from './api.js';
import { h, clear } from './dom.js';
import { startEvents, stopEvents } from './events.js';
import { LANGUAGES, chosenLanguage, languageName, setLanguage, t, translateStatic } from './i18n.js';
import { addRoute, currentPath, navigate, render, startRouter } from './router.js';
import { session } from './session.js';
import { confirmButton } from './ui.js';

const view = (name) => () => import(`/views/${name}.js`);

addRoute('/signin', view('login'), { public: true });
addRoute('/spaces', view('spaces'));
addRoute('/spaces/:spaceId/files/:path*', view('space'));
addRoute('/spaces/:spaceId/files', view('space'));
addRoute('/spaces/:spaceId/trash', view('trash'));
addRoute('/spaces/:spaceId/members', view('members'));
addRoute('/spaces/:spaceId/activity', view('activity'));
addRoute('/invitations', view('invitations'));
addRoute('/activity', view('activity'));
addRoute('/servers', view('servers'));
addRoute('/transfers', view('transfers'));
addRoute('/', view('spaces'));

const NAV = [
  ['/spaces', 'nav.spaces'],
  ['/invitations', 'nav.invitations'],
  ['/activity', 'nav.activity'],
  ['/servers', 'nav.servers'],
  ['/transfers', 'nav.transfers'],
];

function renderNav() {
  const nav = clear(document.getElementById('nav'));
  document.getElementById('logout').hidden = !session.loggedIn;
  renderAccountLogout();
  if (!session.loggedIn)
    return;
  const path = currentPath();
  nav.append(h('ul', {}, NAV.map(([href, key]) => {
    const active = path === href || (href === '/spaces' && path.startsWith('/spaces/'));
    return h('li', {}, h('a', { href, 'data-link': true, 'aria-current': active ? 'page' : null, text: t(key) }));
  })));
}

// Each view is shown only to a live session: the server is asked, since
// the cookie that holds the session is out of the page's reach (and some
// views send no request of their own that would find out).
async function guard(options, path) {
  if (options.public)
    return session.loggedIn ? (session.next || '/spaces') : null;
  if (session.loggedIn) {
    try {
      const info = await call('getLoginInformation');
      if (info && info.isLoginRequired)
        loggedOut();
    } catch {
      // The program is unreachable: the view will say so itself.
    }
  }
  if (!session.loggedIn) {
    session.next = path === '/' ? null : path;
    return '/signin';
  }
  return path === '/' ? '/spaces' : null;
}

export function loggedIn(info) {
  session.loggedIn = true;
  session.info = info;
  startEvents();
  const next = session.next && session.next !== '/signin' ? session.next : '/spaces';
  session.next = null;
  navigate(next, { replace: true });
}

function loggedOut() {
  session.loggedIn = false;
  session.info = null;
  stopEvents();
}

async function logout() {
  try {
    await post('logout', {});
  } catch {
    // Logged out all the same: the page forgets the session either way.
  }
  loggedOut();
  session.next = null;
  navigate('/signin', { replace: true });
}

// "Log out" ends this page's session only; the account stays logged in to
// the program, which keeps its data open for the run. Another account can
// log in only after the account logged out and the program started again:
// the words of that refusal name this button.
function renderAccountLogout() {
  const place = document.getElementById('logoutAccount');
  place.hidden = !session.loggedIn;
  if (!session.loggedIn) {
    place.replaceChildren();
    return;
  }
  if (place.querySelector('[data-asking]'))
    return;
  place.replaceChildren(confirmButton(t('app.logoutAccount'), t('app.logoutAccountQuestion'), logoutAccount));
}

async function logoutAccount() {
  try {
    await post('logout', { account: true });
  } catch {
    // The program may have ended before its answer: the page says the same.
  }
  loggedOut();
  session.next = null;
  document.getElementById('logout').hidden = true;
  renderAccountLogout();
  clear(document.getElementById('nav'));
  clear(document.getElementById('main')).append(h('p', { role: 'status', text: t('app.accountLoggedOut') }));
}

function fillLanguages() {
  const select = clear(document.getElementById('language'));
  for (const code of LANGUAGES)
    select.append(h('option', { value: code, text: languageName(code) }));
  select.value = document.documentElement.lang;
}

async function start() {
  await setLanguage(chosenLanguage());
  translateStatic();
  fillLanguages();
  document.getElementById('language').addEventListener('change', async (event) => {
    await setLanguage(event.target.value, true);
    translateStatic();
    render();
  });
  document.getElementById('logout').addEventListener('click', logout);
  onSessionLost(() => {
    if (!session.loggedIn)
      return;
    loggedOut();
    // Back at the login, with no request sent again on its own.
    if (currentPath() !== '/signin') {
      session.next = currentPath();
      navigate('/signin', { replace: true });
    }
  });
  document.addEventListener('kl-rendered', renderNav);
  try {
    const info = await call('getLoginInformation');
    session.loggedIn = !info.isLoginRequired;
    session.info = info;
  } catch {
    session.loggedIn = false;
  }
  if (session.loggedIn)
    startEvents();
  document.addEventListener('kl-rendered', () => {
    if (!performance.getEntriesByName('kl-first-view').length)
      performance.mark('kl-first-view');
  }, { once: true });
  startRouter(document.getElementById('main'), guard);
}

start();
