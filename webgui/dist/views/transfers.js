// The page's own uploads and downloads, and the changes the event stream
// announced from elsewhere (other devices, other sessions).
import { formatSize, h } from '/scripts/dom.js';
import { t } from '/scripts/i18n.js';
import { onTransfers, otherChanges, transfers } from '/scripts/transfers.js';

export function transferElement(item) {
  const total = Math.max(item.total, item.loaded, 1);
  const label = `${t(item.kind === 'upload' ? 'transfers.upload' : 'transfers.download')}: ${item.name}`;
  const bar = h('progress', { max: String(total), value: String(item.state === 'done' ? total : item.loaded), 'aria-label': label });
  const state = item.state === 'running'
    ? `${formatSize(item.loaded)} / ${item.total ? formatSize(item.total) : '?'}`
    : t(`transfers.${item.state}`) + (item.error ? ` – ${item.error}` : '');
  const cancel = item.state === 'running'
    ? h('button', { type: 'button', class: 'danger', text: t('common.cancel'), 'aria-label': t('transfers.cancelNamed', { name: item.name }),
        onclick: () => item.cancel() })
    : h('span');
  return h('div', { class: 'transfer', 'data-transfer-id': item.id, 'data-state': item.state, 'data-kind': item.kind },
    h('span', { class: 'name', text: label }), cancel, bar, h('span', { class: 'state', text: state }));
}

export function render(container) {
  const own = h('div', { class: 'own' });
  const seen = h('ul', { class: 'feed others' });
  container.append(h('h1', { tabindex: '-1', text: t('transfers.title') }),
    h('h2', { text: t('transfers.own') }), own,
    h('h2', { text: t('transfers.others') }), seen);

  function show() {
    const items = transfers();
    own.replaceChildren(...(items.length ? items.map(transferElement) : [h('p', { class: 'status', text: t('transfers.none') })]));
    const changes = otherChanges();
    seen.replaceChildren(...(changes.length
      ? changes.map((change) => h('li', {},
          h('span', { class: 'name', text: change.name }),
          h('time', { text: change.at.toLocaleTimeString() })))
      : [h('li', { class: 'status', text: t('transfers.noOthers') })]));
  }
  show();
  return onTransfers(show);
}
