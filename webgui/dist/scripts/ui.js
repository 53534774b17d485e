// Pieces several views share: the error text of a failure, a status line,
// a confirmation that stays in the page (no browser dialog), and the
// heading and tabs of one Space.
import { ApiError, call } from './api.js';
import { h } from './dom.js';
import { debounced } from './events.js';
import { t } from './i18n.js';

export function errorText(error, fallbackKey = 'error.generic') {
  if (error instanceof ApiError) {
    if (error.code === 0)
      return t('error.network');
    if (error.notBuilt)
      return t('error.notBuilt');
    if (error.message)
      return error.message;
  }
  return t(fallbackKey);
}

// A line for outcomes (role status) and one for failures (role alert),
// placed beside the controls they concern.
export function messages() {
  const status = h('p', { class: 'status', role: 'status' });
  const error = h('p', { class: 'form-error', role: 'alert' });
  // What a listing's failed load said: its next good load takes it back,
  // while a failed action's message stays until it is answered.
  let loadFailure = null;
  return {
    status,
    error,
    ok(text) {
      error.textContent = '';
      status.textContent = text;
    },
    fail(failure, fallbackKey) {
      status.textContent = '';
      error.textContent = typeof failure === 'string' ? failure : errorText(failure, fallbackKey);
    },
    failLoad(failure) {
      this.fail(failure);
      loadFailure = error.textContent;
    },
    loaded() {
      if (loadFailure !== null && error.textContent === loadFailure)
        error.textContent = '';
      loadFailure = null;
    },
    clear() {
      status.textContent = '';
      error.textContent = '';
    },
  };
}

// Tells a list that the user is done with a control in it, so that a
// redraw it held back may happen now.
export function idle(element) {
  element.dispatchEvent(new CustomEvent('kl-idle', { bubbles: true }));
}

// True while the user works in the element: a question open, a panel shown.
export function busy(element) {
  return Boolean(element.querySelector('[data-asking], .extra > *'));
}

// A button that asks again in place before it acts.
// With a name, the button's accessible name says what it acts on, since a
// list holds one such button per entry.
export function confirmButton(label, question, action, { danger = true, name } = {}) {
  const wrapper = h('span', { class: 'confirm' });
  const button = h('button', { type: 'button', class: danger ? 'danger' : null, text: label,
    'aria-label': name === undefined ? null : t('common.named', { action: label, name }) });
  const showButton = () => {
    delete wrapper.dataset.asking;
    wrapper.replaceChildren(button);
  };
  button.addEventListener('click', () => {
    const yes = h('button', { type: 'button', class: danger ? 'danger' : 'primary', text: t('common.yes') });
    const no = h('button', { type: 'button', text: t('common.no') });
    yes.addEventListener('click', async () => {
      yes.disabled = true;
      no.disabled = true;
      try {
        await action();
      } finally {
        if (wrapper.isConnected) {
          showButton();
          idle(wrapper);
        }
      }
    });
    no.addEventListener('click', () => {
      showButton();
      button.focus();
      idle(wrapper);
    });
    wrapper.dataset.asking = '';
    wrapper.replaceChildren(h('span', { text: question }), yes, no);
    no.focus();
  });
  showButton();
  return wrapper;
}

export async function spaceName(spaceId) {
  try {
    const space = await call('getSpace', { id: spaceId });
    return space && space.name ? space.name : `#${spaceId}`;
  } catch {
    return `#${spaceId}`;
  }
}

export function spaceTabs(spaceId, current) {
  const tabs = [
    ['files', `/spaces/${spaceId}/files`, 'space.files'],
    ['trash', `/spaces/${spaceId}/trash`, 'space.trash'],
    ['members', `/spaces/${spaceId}/members`, 'space.members'],
    ['activity', `/spaces/${spaceId}/activity`, 'space.activity'],
  ];
  return h('nav', { class: 'tabs', 'aria-label': t('space.sections') },
    h('ul', { class: 'actions' }, tabs.map(([key, href, label]) =>
      h('li', {}, h('a', { href, 'data-link': true, 'aria-current': key === current ? 'page' : null, text: t(label) })))));
}

export function table(headers, rows, caption) {
  return h('div', { class: 'table-wrap' },
    h('table', {},
      caption ? h('caption', { class: 'visually-hidden', text: caption }) : null,
      h('thead', {}, h('tr', {}, headers.map(([text, cls]) => h('th', { scope: 'col', class: cls, text })))),
      h('tbody', {}, rows)));
}

// A redraw of a list on announced changes, but not under the user's hands:
// while a question or a panel is open in it, it waits until they are done.
export function heldRefresh(list, load, ms = 150) {
  let held = false;
  const refresh = debounced(() => {
    if (busy(list)) {
      held = true;
      return;
    }
    load({ held: true });
  }, ms);
  list.addEventListener('kl-idle', () => {
    if (held) {
      held = false;
      refresh();
    }
  });
  // A refresh's load already under way when a question opened must not
  // redraw the list under it either: it asks this before it draws, and a
  // true answer leaves the drawing to the refresh that follows the answer.
  // A load that an action of the list asked for itself draws at once.
  refresh.holdIfBusy = () => {
    if (!busy(list))
      return false;
    held = true;
    return true;
  };
  return refresh;
}
