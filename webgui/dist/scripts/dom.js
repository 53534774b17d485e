// Builds the page from elements and text nodes only: whatever a server
// sent (names, comments, error texts) becomes text, never markup.

export function h(tag, props, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false)
      continue;
    if (key === 'class')
      element.className = value;
    else if (key === 'text')
      element.textContent = String(value);
    else if (key.startsWith('on') && typeof value === 'function')
      element.addEventListener(key.slice(2).toLowerCase(), value);
    else if (key === 'value')
      element.value = String(value);
    else
      element.setAttribute(key, value === true ? '' : String(value));
  }
  append(element, children);
  return element;
}

export function append(element, children) {
  for (const child of [children].flat(Infinity)) {
    if (child === undefined || child === null || child === false)
      continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

export function clear(element) {
  element.replaceChildren();
  return element;
}

let uniqueCounter = 0;
export function uniqueId(prefix) {
  uniqueCounter += 1;
  return `${prefix}-${uniqueCounter}`;
}

// A labelled input: the label names it for assistive technology, and an
// error text below it is tied to it by aria-describedby.
export function field(labelText, inputProps = {}) {
  const id = inputProps.id || uniqueId('field');
  const errorId = `${id}-error`;
  const input = h(inputProps.tag || 'input', { ...inputProps, tag: undefined, id, 'aria-describedby': errorId });
  const error = h('p', { class: 'field-error', id: errorId, role: 'alert' });
  const wrapper = h('div', { class: 'field' }, h('label', { for: id, text: labelText }), input, error);
  return { wrapper, input, error };
}

export function announce(text) {
  const region = document.getElementById('announce');
  if (region)
    region.textContent = text;
}

export function formatSize(bytes) {
  const value = Number(bytes);
  if (!Number.isFinite(value) || value < 0)
    return '';
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let size = value;
  let unit = 0;
  while (size >= 1024 && unit < units.length - 1) {
    size /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${size} ${units[0]}` : `${size.toFixed(size < 10 ? 1 : 0)} ${units[unit]}`;
}

export function formatDate(text, locale) {
  if (!text)
    return '';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleString(locale);
}

// Names compared as people read them: digits by value, case ignored.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
export function compareNames(a, b) {
  return collator.compare(a, b);
}
