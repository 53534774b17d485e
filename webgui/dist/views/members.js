// The members of a Space with their permission level: invite by user name
// or e-mail address (found through the user search), change the level,
// remove.
import { call, post, withoutErrors } from '/scripts/api.js';
import { field, h } from '/scripts/dom.js';
import { RESUMED, onEvent } from '/scripts/events.js';
import { t } from '/scripts/i18n.js';
import { confirmButton, heldRefresh, messages, spaceName, spaceTabs, table } from '/scripts/ui.js';

function levelSelect(levels, value, label) {
  const select = h('select', { 'aria-label': label });
  for (const level of levels)
    select.append(h('option', { value: level.id, text: level.name || level.id }));
  if (value)
    select.value = value;
  return select;
}

export async function render(container, params, ctx) {
  const spaceId = Number(params.spaceId);
  const title = h('h1', { tabindex: '-1', text: t('members.title') });
  const say = messages();
  const listing = h('div', { class: 'listing' });

  const query = field(t('members.search'), { name: 'query', type: 'search', required: true });
  const searchButton = h('button', { type: 'submit', text: t('members.find') });
  const inviteSay = messages();
  const results = h('ul', { class: 'feed results' });
  let levels = [];
  const levelHolder = h('div', { class: 'field' });
  const searchForm = h('form', { class: 'card', 'aria-labelledby': 'invite-title' },
    h('h2', { id: 'invite-title', text: t('members.invite') }),
    h('div', { class: 'row' }, query.wrapper, levelHolder, searchButton), inviteSay.status, inviteSay.error, results);

  container.append(title, spaceTabs(spaceId, 'members'), say.status, say.error, listing, searchForm);
  spaceName(spaceId).then((name) => {
    if (ctx.isCurrent())
      title.textContent = t('members.titleOf', { name });
  });

  try {
    levels = withoutErrors(await call('getSpacePermissionLevels')).filter((level) => level.id !== 'none' && level.id !== 'masterUser');
  } catch (failure) {
    say.fail(failure);
  }
  const inviteLevelId = 'invite-level';
  const inviteLevel = levelSelect(levels, 'readWrite', t('members.level'));
  inviteLevel.id = inviteLevelId;
  inviteLevel.removeAttribute('aria-label');
  levelHolder.append(h('label', { for: inviteLevelId, text: t('members.level') }), inviteLevel);

  async function load(how) {
    let members;
    try {
      members = withoutErrors(await call('getSpaceMembers', { spaceId }));
    } catch (failure) {
      if (ctx.isCurrent())
        say.failLoad(failure);
      return;
    }
    const people = await Promise.all(members.map((member) =>
      call('getAddressbook', { id: member.addressId }).catch(() => ({ name: `#${member.addressId}`, email: '' }))));
    if (!ctx.isCurrent())
      return;
    say.loaded();
    const rows = members.map((member, index) => {
      const person = people[index] || {};
      const name = person.name || `#${member.addressId}`;
      const select = levelSelect(levels, member.permissionLevel, t('members.levelOf', { name }));
      select.addEventListener('change', async () => {
        try {
          const reply = await post('setMemberPermissionLevel', { spaceId, addressId: member.addressId, permissionLevel: select.value });
          if (reply && reply.result === false)
            say.fail(t('members.levelRefused'));
          else
            say.ok(t('members.levelChanged', { name }));
        } catch (failure) {
          say.fail(failure);
        }
        load();
      });
      // The state as a code beside its text, as the Space list has it.
      return h('tr', { 'data-address-id': member.addressId, 'data-status': member.status || '' },
        h('td', { class: 'name', text: name }),
        h('td', { class: 'wide name', text: person.email || '' }),
        h('td', { text: member.status_message || member.status || '' }),
        h('td', {}, select),
        h('td', {}, confirmButton(t('members.remove'), t('members.removeQuestion', { name }), async () => {
          try {
            const reply = await post('kickMember', { spaceId, addressId: member.addressId });
            if (reply && reply.result === false)
              say.fail(t('members.removeRefused'));
            else
              say.ok(t('members.removed', { name }));
          } catch (failure) {
            say.fail(failure);
          }
          load();
        }, { name })));
    });
    if (how && how.held && refresh.holdIfBusy())
      return;
    listing.replaceChildren(members.length
      ? table([[t('members.name')], [t('members.email'), 'wide'], [t('members.status')], [t('members.level')], [t('common.actions')]], rows, t('members.title'))
      : h('p', { class: 'status', text: t('members.none') }));
  }

  async function invite(entry) {
    const request = { spaceId, permissionLevel: inviteLevel.value };
    if (entry.id)
      request.addressId = entry.id;
    else
      request.name = entry.email || entry.name;
    try {
      await post('inviteMember', request);
      inviteSay.ok(t('members.invited', { name: entry.name || entry.email }));
      results.replaceChildren();
    } catch (failure) {
      inviteSay.fail(failure);
    }
    load();
  }

  searchForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = query.input.value.trim();
    query.error.textContent = '';
    if (!text) {
      query.error.textContent = t('members.searchMissing');
      query.input.focus();
      return;
    }
    searchButton.disabled = true;
    inviteSay.clear();
    try {
      const found = withoutErrors(await call('findUser', { query: text }));
      results.replaceChildren(...(found.length ? found.map((entry) => h('li', {},
        h('span', { class: 'name', text: entry.name }), ' ', h('span', { class: 'status', text: entry.email || '' }), ' ',
        h('button', { type: 'button', text: t('members.inviteButton'), 'aria-label': t('members.inviteNamed', { name: entry.name || entry.email }),
          onclick: () => invite(entry) })))
        : [h('li', { class: 'status', text: t('members.noneFound') })]));
    } catch (failure) {
      inviteSay.fail(failure);
    } finally {
      searchButton.disabled = false;
    }
  });

  // An invitation is sent after its answer; the Space's change brings the
  // new member into the list.
  const refresh = heldRefresh(listing, load, 300);
  const stop = onEvent((event) => {
    if (event.event === RESUMED || (event.event === 'SpaceModified' && String(event.spaceId) === String(spaceId)))
      refresh();
  });
  await load();
  return () => {
    stop();
    refresh.cancel();
  };
}
