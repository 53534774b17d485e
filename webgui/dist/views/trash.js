// The trash of a Space: restore an entry, or delete it for good.
import { call, post, withoutErrors } from '/scripts/api.js';
import { formatDate, h } from '/scripts/dom.js';
import { RESUMED, onEvent } from '/scripts/events.js';
import { dateLocale, t } from '/scripts/i18n.js';
import { confirmButton, heldRefresh, messages, spaceName, spaceTabs, table } from '/scripts/ui.js';
import { sortEntries } from '/views/space.js';

export async function render(container, params, ctx) {
  const spaceId = params.spaceId;
  const title = h('h1', { tabindex: '-1', text: t('trash.title') });
  const say = messages();
  const listing = h('div', { class: 'listing' });
  container.append(title, spaceTabs(spaceId, 'trash'), say.status, say.error, listing);
  spaceName(spaceId).then((name) => {
    if (ctx.isCurrent())
      title.textContent = t('trash.titleOf', { name });
  });

  async function load(how) {
    let entries;
    try {
      const found = await call('findFiles', { spaceIds: [spaceId], path: '/', recursive: true, filters: ['trashed'] });
      entries = sortEntries(withoutErrors(found && found.files));
    } catch (failure) {
      if (ctx.isCurrent())
        say.failLoad(failure);
      return;
    }
    if (!ctx.isCurrent())
      return;
    say.loaded();
    const rows = entries.map((entry) => h('tr', { 'data-file-id': entry.id, 'data-name': entry.name },
      h('td', { class: 'name', text: entry.name }),
      h('td', { class: 'wide', text: entry.path }),
      h('td', { class: 'wide', text: formatDate(entry.trashed, dateLocale()) }),
      h('td', {}, h('div', { class: 'actions' },
        h('button', { type: 'button', text: t('trash.restore'), 'aria-label': t('trash.restoreNamed', { name: entry.name }),
          onclick: async () => {
            try {
              await post('setTrashed', { fileId: entry.id });
              say.ok(t('trash.restored', { name: entry.name }));
            } catch (failure) {
              say.fail(failure);
            }
            load();
          } }),
        confirmButton(t('trash.delete'), t('trash.deleteQuestion', { name: entry.name }), async () => {
          try {
            await post('deleteFileFromTrash', { fileId: entry.id });
            say.ok(t('trash.deleted', { name: entry.name }));
          } catch (failure) {
            say.fail(failure);
          }
          load();
        }, { name: entry.name })))));
    if (how && how.held && refresh.holdIfBusy())
      return;
    listing.replaceChildren(entries.length
      ? table([[t('files.name')], [t('trash.folder'), 'wide'], [t('trash.when'), 'wide'], [t('common.actions')]], rows, t('trash.title'))
      : h('p', { class: 'status', id: 'empty-trash', text: t('trash.empty') }));
  }
  const refresh = heldRefresh(listing, load);
  const stop = onEvent((event) => {
    if (event.event === RESUMED || (String(event.spaceId) === String(spaceId) && event.event === 'FileEntryChanged'))
      refresh();
  });
  await load();
  return () => {
    stop();
    refresh.cancel();
  };
}
