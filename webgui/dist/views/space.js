// One folder of a Space: breadcrumbs, the entries (folders first, then by
// name), upload by picker or drop with a progress bar each, download, new
// folder, rename or move, trash, versions and locks.
import { call, post, withoutErrors } from '/scripts/api.js';
import { compareNames, field, formatDate, formatSize, h, uniqueId } from '/scripts/dom.js';
import { RESUMED, onEvent } from '/scripts/events.js';
import { dateLocale, t } from '/scripts/i18n.js';
import { download, onTransfers, transfers, upload } from '/scripts/transfers.js';
import { confirmButton, heldRefresh, idle, messages, spaceName, spaceTabs, table } from '/scripts/ui.js';
import { transferElement } from '/views/transfers.js';

export function folderOf(params) {
  const names = String(params.path || '').split('/').filter(Boolean);
  return { names, path: names.length ? `/${names.join('/')}` : '/' };
}

export function routeOf(spaceId, names) {
  return `/spaces/${spaceId}/files${names.map((name) => `/${encodeURIComponent(name)}`).join('')}`;
}

function entryPath(folder, name) {
  return folder === '/' ? `/${name}` : `${folder}/${name}`;
}

export function sortEntries(entries) {
  return [...entries].sort((a, b) => (a.isDir === b.isDir ? compareNames(a.name, b.name) : a.isDir ? -1 : 1));
}

function versionsPanel(entry, spaceId, folder) {
  const panel = h('div', { class: 'panel', id: uniqueId('versions') });
  const say = messages();
  (async () => {
    try {
      const versions = withoutErrors(await call('getVersions', { fileId: entry.id }));
      versions.sort((a, b) => Number(b.versionNumber || 0) - Number(a.versionNumber || 0) || b.versionId - a.versionId);
      panel.append(h('h3', { text: t('versions.title', { name: entry.name }) }),
        h('ul', { class: 'versions' }, versions.map((version) => h('li', { 'data-version-id': version.versionId },
          h('span', { text: version.versionNumber ? t('versions.number', { n: version.versionNumber }) : t('versions.unconfirmed') }),
          ' · ', h('span', { text: formatDate(version.created, dateLocale()) }),
          ' · ', h('span', { text: formatSize(version.size) }),
          version.deleted ? h('span', { text: ` · ${t('versions.deleted')}` }) : ' ',
          version.deleted ? null : h('button', { type: 'button', class: 'link', text: t('versions.download'),
            'aria-label': t('versions.downloadNamed', { name: entry.name, n: version.versionNumber || '' }),
            onclick: () => download(spaceId, entryPath(folder, entry.name), entry.name, { fileId: entry.id, versionId: version.versionId }) })))),
        say.error);
    } catch (failure) {
      panel.append(say.error);
      say.fail(failure);
    }
  })();
  return panel;
}

function moveForm(entry, spaceId, folder, say, reload) {
  const target = field(t('files.newPath'), { name: 'newFilePath', value: entryPath(folder, entry.name), required: true });
  const save = h('button', { type: 'submit', class: 'primary', text: t('files.moveSubmit') });
  const cancel = h('button', { type: 'button', text: t('common.cancel') });
  const form = h('form', { class: 'panel row' }, target.wrapper, save, cancel);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const newFilePath = target.input.value.trim();
    if (!newFilePath.startsWith('/')) {
      target.error.textContent = t('files.pathMustStart');
      target.input.focus();
      return;
    }
    save.disabled = true;
    try {
      await post('moveFile', { spaceId: Number(spaceId), filePath: entryPath(folder, entry.name), newFilePath });
      say.ok(t('files.moved', { name: entry.name, path: newFilePath }));
      reload();
    } catch (failure) {
      target.error.textContent = '';
      say.fail(failure);
      target.error.textContent = say.error.textContent;
      save.disabled = false;
    }
  });
  cancel.addEventListener('click', () => {
    const list = form.closest('.listing');
    form.remove();
    if (list)
      idle(list);
  });
  setTimeout(() => target.input.focus(), 0);
  return form;
}

function entryRow(entry, spaceId, folder, names, say, reload) {
  const path = entryPath(folder, entry.name);
  const extra = h('div', { class: 'extra' });
  const show = (kind, make) => {
    const shown = extra.firstChild;
    extra.replaceChildren();
    if (shown && shown.dataset.kind === kind) {
      idle(extra);
      return;
    }
    const element = make();
    element.dataset.kind = kind;
    extra.append(element);
  };
  const actions = h('div', { class: 'actions' });
  if (!entry.isDir) {
    actions.append(h('button', { type: 'button', text: t('files.download'), 'aria-label': t('files.downloadNamed', { name: entry.name }),
      onclick: () => download(spaceId, path, entry.name, { fileId: entry.id }) }));
    actions.append(h('button', { type: 'button', text: t('files.versions'), 'aria-label': t('files.versionsNamed', { name: entry.name }),
      onclick: () => show('versions', () => versionsPanel(entry, spaceId, folder)) }));
    const locked = entry.isLockedByMe;
    actions.append(h('button', { type: 'button', disabled: entry.isLockedByOther ? true : null,
      text: locked ? t('files.unlock') : t('files.lock'),
      'aria-label': (locked ? t('files.unlockNamed', { name: entry.name }) : t('files.lockNamed', { name: entry.name })),
      onclick: async () => {
        try {
          const reply = await post(locked ? 'unlockFile' : 'lockFile', { fileId: entry.id });
          if (reply && reply.result === false)
            say.fail(t(locked ? 'files.unlockRefused' : 'files.lockRefused'));
          else
            say.ok(t(locked ? 'files.unlocked' : 'files.locked', { name: entry.name }));
        } catch (failure) {
          say.fail(failure);
        }
        reload();
      } }));
  }
  actions.append(h('button', { type: 'button', text: t('files.move'), 'aria-label': t('files.moveNamed', { name: entry.name }),
    onclick: () => show('move', () => moveForm(entry, spaceId, folder, say, reload)) }));
  actions.append(confirmButton(t('files.trash'), t('files.trashQuestion', { name: entry.name }), async () => {
    try {
      await post('setTrashed', { fileId: entry.id, inTrash: true });
      say.ok(t('files.trashed', { name: entry.name }));
    } catch (failure) {
      say.fail(failure);
    }
    reload();
  }, { name: entry.name }));
  const nameCell = entry.isDir
    ? h('a', { href: routeOf(spaceId, [...names, entry.name]), 'data-link': true, class: 'folder', text: entry.name })
    : h('span', { class: 'file', text: entry.name });
  return h('tr', { 'data-file-id': entry.id, 'data-name': entry.name },
    h('td', { class: 'name' }, h('span', { class: 'kind', text: entry.isDir ? t('files.folderMark') : '' }), nameCell,
      entry.isLockedByMe || entry.isLockedByOther ? h('span', { class: 'status', text: ` (${t('files.lockedMark')})` }) : null,
      extra),
    h('td', { class: 'num', text: entry.isDir ? '' : formatSize(entry.size) }),
    h('td', { class: 'wide', text: formatDate(entry.lastModified || entry.time, dateLocale()) }),
    h('td', {}, actions));
}

export async function render(container, params, ctx) {
  const spaceId = params.spaceId;
  const { names, path: folder } = folderOf(params);
  const title = h('h1', { tabindex: '-1', text: '' });
  const crumbs = h('nav', { class: 'crumbs', 'aria-label': t('files.breadcrumbs') });
  const say = messages();

  const folderName = field(t('files.folderName'), { name: 'folderName', required: true });
  const makeFolder = h('button', { type: 'submit', text: t('files.newFolder') });
  const folderForm = h('form', { class: 'row' }, folderName.wrapper, makeFolder);

  const picker = h('input', { type: 'file', id: 'upload-picker', multiple: true, class: 'picker' });
  const drop = h('div', { class: 'drop', id: 'drop-zone' },
    h('label', { for: 'upload-picker', text: t('files.upload') }), ' ', picker,
    h('p', { text: t('files.dropHint') }));
  const uploads = h('div', { class: 'uploads', 'aria-label': t('files.uploads') });
  const listing = h('div', { class: 'listing' });

  container.append(title, spaceTabs(spaceId, 'files'), crumbs,
    h('section', { class: 'card' }, folderForm, drop, uploads), say.status, say.error, listing);

  spaceName(spaceId).then((name) => {
    if (!ctx.isCurrent())
      return;
    title.textContent = name;
    const parts = [h('li', {}, h('a', { href: routeOf(spaceId, []), 'data-link': true, 'aria-current': names.length ? null : 'page', text: name }))];
    names.forEach((part, index) => {
      const last = index === names.length - 1;
      parts.push(h('li', {}, h('a', { href: routeOf(spaceId, names.slice(0, index + 1)), 'data-link': true, 'aria-current': last ? 'page' : null, text: part })));
    });
    crumbs.replaceChildren(h('ol', {}, parts));
    // The program's name as the page's header shows it.
    const brand = document.querySelector('.brand')?.textContent || document.title;
    document.title = `${names.length ? names[names.length - 1] : name} – ${brand}`;
  });

  async function load(how) {
    let entries;
    try {
      entries = withoutErrors(await call('getFullFolderContent', { spaceId, filePath: folder }));
    } catch (failure) {
      if (ctx.isCurrent())
        say.failLoad(failure);
      return;
    }
    if (!ctx.isCurrent())
      return;
    say.loaded();
    entries = sortEntries(entries.filter((entry) => entry.name && !entry.trashed));
    if (how && how.held && refresh.holdIfBusy())
      return;
    listing.replaceChildren(entries.length
      ? table([[t('files.name')], [t('files.size')], [t('files.modified'), 'wide'], [t('common.actions')]],
              entries.map((entry) => entryRow(entry, spaceId, folder, names, say, load)), t('files.listCaption'))
      : h('p', { class: 'status', id: 'empty-folder', text: t('files.empty') }));
  }
  const refresh = heldRefresh(listing, load);

  // Only uploads into this folder are shown here; the transfers view has all.
  const shownUploads = new Map();
  function showUploads() {
    for (const item of transfers()) {
      if (item.kind !== 'upload' || item.spaceId !== String(spaceId) || item.folder !== folder)
        continue;
      const element = transferElement(item);
      const old = shownUploads.get(item.id);
      if (old)
        old.replaceWith(element);
      else
        uploads.prepend(element);
      shownUploads.set(item.id, element);
    }
  }

  function start(files) {
    for (const file of files) {
      const item = upload(spaceId, folder, file);
      item.finished.then((done) => {
        if (done.state === 'done')
          say.ok(t('files.uploaded', { name: done.name }));
        else if (done.state === 'failed')
          say.fail(t('files.uploadFailed', { name: done.name, reason: done.error }));
        refresh();
      });
    }
  }
  picker.addEventListener('change', () => {
    start([...picker.files]);
    picker.value = '';
  });
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    start([...(event.dataTransfer ? event.dataTransfer.files : [])]);
  });

  folderForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const name = folderName.input.value.trim();
    folderName.error.textContent = '';
    if (!name || name.includes('/')) {
      folderName.error.textContent = t('files.folderNameInvalid');
      folderName.input.focus();
      return;
    }
    makeFolder.disabled = true;
    try {
      await post('createFolder', { spaceId: Number(spaceId), filePath: entryPath(folder, name) });
      say.ok(t('files.folderCreated', { name }));
      folderName.input.value = '';
    } catch (failure) {
      folderName.error.textContent = '';
      say.fail(failure);
    } finally {
      makeFolder.disabled = false;
    }
    load();
  });

  const stopTransfers = onTransfers(showUploads);
  const stopEvents = onEvent((event) => {
    if (event.event === RESUMED || (String(event.spaceId) === String(spaceId) &&
        (event.event === 'FileEntryChanged' || event.event === 'VersionEntryChanged' || event.event === 'SpaceModified')))
      refresh();
  });
  showUploads();
  await load();
  return () => {
    stopTransfers();
    stopEvents();
    refresh.cancel();
  };
}
