// The servers Spaces are stored on: list, add a WebDAV server (its test's
// verdict shown), remove.
import { call, post, withoutErrors } from '/scripts/api.js';
import { field, h } from '/scripts/dom.js';
import { t } from '/scripts/i18n.js';
import { confirmButton, errorText, messages, table } from '/scripts/ui.js';

export async function render(container, params, ctx) {
  const say = messages();
  const listing = h('div', { class: 'listing' });
  const name = field(t('servers.name'), { name: 'name', required: true });
  const url = field(t('servers.url'), { name: 'url', type: 'url', required: true, placeholder: 'https://dav.example.org/dav/' });
  const user = field(t('servers.user'), { name: 'username', autocomplete: 'off' });
  const password = field(t('servers.password'), { name: 'password', type: 'password', autocomplete: 'new-password' });
  const path = field(t('servers.path'), { name: 'path' });
  const add = h('button', { type: 'submit', class: 'primary', text: t('servers.add') });
  const verdict = messages();
  verdict.status.id = 'server-verdict';
  verdict.error.id = 'server-verdict-error';
  const form = h('form', { class: 'card', 'aria-labelledby': 'servers-new' },
    h('h2', { id: 'servers-new', text: t('servers.new') }),
    name.wrapper, url.wrapper, user.wrapper, password.wrapper, path.wrapper, add, verdict.status, verdict.error);
  container.append(h('h1', { tabindex: '-1', text: t('servers.title') }), say.status, say.error, listing, form);

  async function load() {
    let servers;
    try {
      servers = withoutErrors(await call('getServers'));
    } catch (failure) {
      if (!ctx.isCurrent())
        return;
      listing.replaceChildren();
      // A program that does not keep servers through the API yet: the
      // form would only fail.
      container.dataset.state = failure.notBuilt ? 'not-built' : 'failed';
      add.disabled = failure.notBuilt;
      say.fail(errorText(failure));
      return;
    }
    if (!ctx.isCurrent())
      return;
    container.dataset.state = 'ready';
    const rows = servers.map((server) => h('tr', { 'data-server-id': server.id },
      h('td', { class: 'name', text: server.name }),
      h('td', { text: server.type || '' }),
      h('td', { class: 'name wide', text: server.url || '' }),
      h('td', { class: 'wide', text: server.username || '' }),
      h('td', { text: server.isDefault ? t('common.yes') : '' }),
      h('td', {}, confirmButton(t('servers.remove'), t('servers.removeQuestion', { name: server.name }), async () => {
        try {
          const reply = await post('deleteServer', { id: server.id });
          if (reply && reply.result === false)
            say.fail(t('servers.removeRefused', { name: server.name }));
          else
            say.ok(t('servers.removed', { name: server.name }));
        } catch (failure) {
          say.fail(failure);
        }
        load();
      }, { name: server.name }))));
    listing.replaceChildren(servers.length
      ? table([[t('servers.name')], [t('servers.type')], [t('servers.url'), 'wide'], [t('servers.user'), 'wide'], [t('servers.default')], [t('common.actions')]], rows, t('servers.title'))
      : h('p', { class: 'status', text: t('servers.none') }));
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    verdict.clear();
    for (const input of [name, url])
      input.error.textContent = '';
    if (!name.input.value.trim()) {
      name.error.textContent = t('servers.nameMissing');
      name.input.focus();
      return;
    }
    if (!/^https?:\/\//i.test(url.input.value.trim())) {
      url.error.textContent = t('servers.urlInvalid');
      url.input.focus();
      return;
    }
    add.disabled = true;
    verdict.ok(t('servers.testing'));
    try {
      await post('addServer', {
        name: name.input.value.trim(), url: url.input.value.trim(), type: 'WebDAV',
        username: user.input.value, password: password.input.value, path: path.input.value.trim(),
      });
      verdict.ok(t('servers.added', { name: name.input.value.trim() }));
      password.input.value = '';
    } catch (failure) {
      verdict.fail(t('servers.testFailed', { reason: errorText(failure) }));
    } finally {
      add.disabled = false;
    }
    load();
  });

  await load();
}
