// The activity feed of one Space or of all, newest first. It is asked again
// when the event stream reports a change, never on a timer.
import { call, withoutErrors } from '/scripts/api.js';
import { formatDate, h } from '/scripts/dom.js';
import { RESUMED, debounced, onEvent } from '/scripts/events.js';
import { dateLocale, t } from '/scripts/i18n.js';
import { messages, spaceName, spaceTabs } from '/scripts/ui.js';

const CHANGES = new Set(['FileEntryChanged', 'VersionEntryChanged', 'SpaceModified', 'FileVersionPublished',
                         'FileVersionUnpublished', 'NewActivity']);

export async function render(container, params, ctx) {
  const spaceId = params.spaceId ? Number(params.spaceId) : 0;
  const title = h('h1', { tabindex: '-1', text: t('activity.titleAll') });
  const say = messages();
  const feed = h('ol', { class: 'feed activity', reversed: true });
  container.append(title);
  if (spaceId) {
    container.append(spaceTabs(spaceId, 'activity'));
    spaceName(spaceId).then((name) => {
      if (ctx.isCurrent())
        title.textContent = t('activity.titleOf', { name });
    });
  }
  container.append(say.status, say.error, feed);
  const names = new Map();
  // The activities whose details are open stay open when the feed is drawn
  // again.
  const opened = new Set();

  // An activity's details (which file, and why), asked for when the person
  // opens them; texts of servers and other members go in as text only.
  function details(entry) {
    const list = h('ul', { class: 'details', hidden: true });
    const toggle = h('button', { type: 'button', class: 'link', 'aria-expanded': 'false', text: t('activity.details'),
                                 'aria-label': t('common.named', { action: t('activity.details'), name: entry.message }) });
    async function show() {
      opened.add(entry.activityId);
      toggle.setAttribute('aria-expanded', 'true');
      toggle.textContent = t('activity.hideDetails');
      list.hidden = false;
      let rows;
      try {
        rows = withoutErrors(await call('getActivityDetails', { activityId: entry.activityId }));
      } catch (failure) {
        list.replaceChildren(h('li', { class: 'form-error', text: failure.message }));
        return;
      }
      list.replaceChildren(...(rows.length ? rows.map((row) => h('li', {},
        h('span', { class: 'name', text: row.message }),
        row.subMessage ? h('span', { class: 'reason', text: ` – ${row.subMessage}` }) : null))
        : [h('li', { class: 'status', text: t('activity.noDetails') })]));
    }
    function hide() {
      opened.delete(entry.activityId);
      toggle.setAttribute('aria-expanded', 'false');
      toggle.textContent = t('activity.details');
      list.hidden = true;
    }
    toggle.addEventListener('click', () => (list.hidden ? show() : hide()));
    if (opened.has(entry.activityId))
      show();
    return [toggle, list];
  }

  async function load() {
    let entries;
    try {
      entries = withoutErrors(await call('getActivities', spaceId ? { spaceIds: [spaceId] } : {}));
      if (!spaceId) {
        for (const space of withoutErrors(await call('getSpaces')))
          names.set(String(space.id), space.name);
      }
    } catch (failure) {
      if (ctx.isCurrent())
        say.failLoad(failure);
      return;
    }
    if (!ctx.isCurrent())
      return;
    say.loaded();
    entries.reverse();
    feed.replaceChildren(...(entries.length ? entries.map((entry) => h('li', { 'data-activity-id': entry.activityId, 'data-type': entry.type },
      h('span', { class: 'name', text: entry.message }),
      entry.subMessage ? h('span', { class: 'name sub', text: ` – ${entry.subMessage}` }) : null,
      !spaceId && names.has(String(entry.spaceId)) ? h('span', { class: 'status', text: ` · ${names.get(String(entry.spaceId))}` }) : null,
      h('time', { datetime: entry.dateTime, text: formatDate(entry.dateTime, dateLocale()) }),
      details(entry)))
      : [h('li', { class: 'status', text: t('activity.none') })]));
  }
  const refresh = debounced(load, 400);
  const stop = onEvent((event) => {
    if (event.event === RESUMED ||
        (CHANGES.has(event.event) && (!spaceId || String(event.spaceId) === String(spaceId))))
      refresh();
  });
  await load();
  return () => {
    stop();
    refresh.cancel();
  };
}
