// The Spaces that wait for this user's answer: accept (with the name and
// folder to place it under) or decline.
import { call, post, withoutErrors } from '/scripts/api.js';
import { field, formatDate, h } from '/scripts/dom.js';
import { RESUMED, debounced, onEvent } from '/scripts/events.js';
import { dateLocale, t } from '/scripts/i18n.js';
import { confirmButton, messages } from '/scripts/ui.js';
import { isInvitation } from '/views/spaces.js';

function acceptForm(invitation, say, reload) {
  const name = field(t('invitations.name'), { name: 'name', value: invitation.name });
  const folder = field(t('invitations.folder'), { name: 'folder', placeholder: t('invitations.folderHint') });
  const password = field(t('invitations.password'), { name: 'password', type: 'password', autocomplete: 'off' });
  password.wrapper.hidden = !invitation.isPasswordProtected;
  const accept = h('button', { type: 'submit', class: 'primary', text: t('invitations.accept'),
    'aria-label': t('invitations.acceptNamed', { name: invitation.name }) });
  const form = h('form', { class: 'row' }, name.wrapper, folder.wrapper, password.wrapper, accept);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const request = { id: invitation.id };
    const where = folder.input.value.trim();
    const chosen = name.input.value.trim() || invitation.name;
    if (where) {
      if (!where.startsWith('/')) {
        folder.error.textContent = t('invitations.folderAbsolute');
        folder.input.focus();
        return;
      }
      request.spacePath = `${where.replace(/\/+$/, '')}/${chosen}`;
    }
    if (invitation.isPasswordProtected)
      request.password = password.input.value;
    accept.disabled = true;
    try {
      await post('joinSpace', request);
      say.ok(t('invitations.accepted', { name: chosen }));
    } catch (failure) {
      say.fail(failure);
      accept.disabled = false;
    }
    reload();
  });
  return form;
}

export async function render(container, params, ctx) {
  const say = messages();
  const list = h('ul', { class: 'feed invitations' });
  container.append(h('h1', { tabindex: '-1', text: t('invitations.title') }), say.status, say.error, list);

  async function load() {
    let invitations;
    try {
      invitations = withoutErrors(await call('getSpaces')).filter(isInvitation);
    } catch (failure) {
      if (ctx.isCurrent())
        say.failLoad(failure);
      return;
    }
    if (!ctx.isCurrent())
      return;
    say.loaded();
    list.replaceChildren(...(invitations.length ? invitations.map((invitation) => h('li', { 'data-invitation-id': invitation.id },
      h('h2', { class: 'name', text: invitation.name }),
      h('p', { text: t('invitations.from', { who: invitation.invitor || invitation.creator || '' }) }),
      invitation.text ? h('p', { class: 'name', text: invitation.text }) : null,
      h('time', { text: formatDate(invitation.time, dateLocale()) }),
      acceptForm(invitation, say, load),
      confirmButton(t('invitations.decline'), t('invitations.declineQuestion', { name: invitation.name }), async () => {
        try {
          await post('deleteSpace', { id: invitation.id });
          say.ok(t('invitations.declined', { name: invitation.name }));
        } catch (failure) {
          say.fail(failure);
        }
        load();
      }, { name: invitation.name })))
      : [h('li', { class: 'status', text: t('invitations.none') })]));
  }
  const refresh = debounced(load, 200);
  const stop = onEvent((event) => {
    if (event.event === RESUMED ||
        event.event === 'SpaceModified' || event.event === 'SpaceAdded' || event.event === 'SpaceDeleted')
      refresh();
  });
  await load();
  return () => {
    stop();
    refresh.cancel();
  };
}
