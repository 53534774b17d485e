// The Space list: name, state, size and members of each Space; create,
// delete and open.
import { call, post, withoutErrors } from '/scripts/api.js';
import { field, formatSize, h } from '/scripts/dom.js';
import { RESUMED, onEvent } from '/scripts/events.js';
import { t } from '/scripts/i18n.js';
import { confirmButton, errorText, heldRefresh, messages, table } from '/scripts/ui.js';

const INVITATION_BIT = 0x80000000;

export function isInvitation(entry) {
  return entry.status === 'invited' || Number(entry.id) >= INVITATION_BIT;
}

async function serverOptions(select, note) {
  select.replaceChildren(h('option', { value: '', text: t('spaces.defaultServer') }));
  try {
    const servers = withoutErrors(await call('getServers'));
    for (const server of servers)
      select.append(h('option', { value: server.id, text: server.name }));
    const preferred = servers.find((server) => server.isDefault) || servers[0];
    if (preferred)
      select.value = String(preferred.id);
  } catch (failure) {
    note.textContent = errorText(failure);
  }
}

async function details(space) {
  const [statistics, members] = await Promise.all([
    call('getSpaceStatistics', { id: space.id }).catch(() => null),
    call('getSpaceMemberIds', { spaceId: space.id }).catch(() => null),
  ]);
  return {
    size: statistics && statistics.totalSize !== undefined ? formatSize(statistics.totalSize) : '',
    members: Array.isArray(members) ? String(members.length) : '',
  };
}

export async function render(container, params, ctx) {
  const title = h('h1', { id: 'spaces-title', tabindex: '-1', text: t('spaces.title') });
  const name = field(t('spaces.name'), { name: 'spaceName', required: true, maxlength: '255' });
  const server = field(t('spaces.server'), { tag: 'select', name: 'serverId' });
  const create = h('button', { type: 'submit', class: 'primary', text: t('spaces.create') });
  const createMessages = messages();
  const form = h('form', { class: 'card', 'aria-labelledby': 'spaces-new' },
    h('h2', { id: 'spaces-new', text: t('spaces.new') }),
    h('div', { class: 'row' }, name.wrapper, server.wrapper, create),
    createMessages.status, createMessages.error);
  const listMessages = messages();
  const list = h('div', { class: 'space-list' });
  container.append(title, form, listMessages.status, listMessages.error, list);
  serverOptions(server.input, server.error);

  async function load(how) {
    let entries;
    try {
      entries = withoutErrors(await call('getSpaces')).filter((entry) => !isInvitation(entry));
    } catch (failure) {
      listMessages.failLoad(failure);
      return;
    }
    if (!ctx.isCurrent())
      return;
    listMessages.loaded();
    const rows = await Promise.all(entries.map(async (space) => {
      const more = await details(space);
      const open = `/spaces/${space.id}/files`;
      return h('tr', { 'data-space-id': space.id, 'data-status': space.status },
        h('td', { class: 'name' }, h('a', { href: open, 'data-link': true, text: space.name })),
        h('td', { class: 'state', text: t(`state.${space.status}`) }),
        h('td', { class: 'num', text: more.size }),
        h('td', { class: 'num wide', text: more.members }),
        h('td', {}, h('div', { class: 'actions' },
          h('a', { href: `/spaces/${space.id}/members`, 'data-link': true, text: t('space.members') }),
          confirmButton(t('spaces.delete'), t('spaces.deleteQuestion', { name: space.name }), async () => {
            try {
              const reply = await post('deleteSpace', { id: space.id, delOnServer: true });
              if (reply && reply.result === false)
                listMessages.fail(t('spaces.deleteFailed'));
              else
                listMessages.ok(t('spaces.deleted', { name: space.name }));
            } catch (failure) {
              listMessages.fail(failure);
            }
            load();
          }, { name: space.name }))));
    }));
    if (!ctx.isCurrent())
      return;
    if (how && how.held && refresh.holdIfBusy())
      return;
    list.replaceChildren(entries.length
      ? table([[t('spaces.name')], [t('spaces.state')], [t('spaces.size')], [t('spaces.members'), 'wide'], [t('common.actions')]],
              rows, t('spaces.title'))
      : h('p', { class: 'status', text: t('spaces.none') }));
  }
  const refresh = heldRefresh(list, load, 200);

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const spaceName = name.input.value.trim();
    name.error.textContent = '';
    if (!spaceName) {
      name.error.textContent = t('spaces.nameMissing');
      name.input.focus();
      return;
    }
    const request = { spaceName };
    if (server.input.value)
      request.serverId = Number(server.input.value);
    create.disabled = true;
    try {
      await post('createSpace', request);
      createMessages.ok(t('spaces.created', { name: spaceName }));
      name.input.value = '';
    } catch (failure) {
      createMessages.fail(failure);
    } finally {
      create.disabled = false;
    }
    load();
  });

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
