// The page's texts in the user's language: English and German, each a text
// file of keys (lang/<code>.json) and a locale script (lang/<code>.js) with
// what formatting needs. The first language of the browser that is offered
// wins, unless the user picked one in the page.

export const LANGUAGES = ['en', 'de'];
const CHOICE_KEY = 'keldarine.language';

let texts = {};
let fallback = {};
let locale = { code: 'en', name: 'English', dateLocale: 'en-GB' };

export function chosenLanguage() {
  let stored = null;
  try {
    stored = window.localStorage.getItem(CHOICE_KEY);
  } catch {
    stored = null;
  }
  if (LANGUAGES.includes(stored))
    return stored;
  for (const wanted of navigator.languages || [navigator.language || 'en']) {
    const code = String(wanted).toLowerCase().split('-')[0];
    if (LANGUAGES.includes(code))
      return code;
  }
  return 'en';
}

async function loadTexts(code) {
  const response = await fetch(`/lang/${code}.json`, { cache: 'no-store' });
  return response.ok ? response.json() : {};
}

export async function setLanguage(code, remember = false) {
  if (!LANGUAGES.includes(code))
    code = 'en';
  const [loaded, english, script] = await Promise.all([
    loadTexts(code), code === 'en' ? Promise.resolve(null) : loadTexts('en'), import(`/lang/${code}.js`)]);
  texts = loaded;
  fallback = english || loaded;
  locale = script.default;
  document.documentElement.lang = code;
  if (remember) {
    try {
      window.localStorage.setItem(CHOICE_KEY, code);
    } catch {
      // Without storage the choice lasts as long as the page.
    }
  }
}

export function currentLanguage() {
  return locale.code;
}

// Dates and times as the browser writes them for its reader (an English
// browser in the US writes the month first, one in Britain the day), as
// long as the browser's language is the page's; otherwise the usual form
// of the page's language.
export function dateLocale() {
  for (const wanted of navigator.languages || [navigator.language]) {
    const tag = String(wanted || '');
    if (tag.toLowerCase().split('-')[0] === locale.code) {
      try {
        return Intl.DateTimeFormat.supportedLocalesOf([tag]).length ? tag : locale.dateLocale;
      } catch {
        return locale.dateLocale;
      }
    }
  }
  return locale.dateLocale;
}

export function languageName(code) {
  return { en: 'English', de: 'Deutsch' }[code] || code;
}

// t('files.count', { n: 3 }): the text of the key with {name} filled in.
export function t(key, values) {
  const text = texts[key] ?? fallback[key] ?? key;
  if (!values)
    return text;
  return text.replace(/\{(\w+)\}/g, (all, name) => (name in values ? String(values[name]) : all));
}

// The static texts of the index page carry their keys.
export function translateStatic(root = document) {
  for (const element of root.querySelectorAll('[data-i18n]'))
    element.textContent = t(element.dataset.i18n);
  for (const element of root.querySelectorAll('[data-i18n-label]'))
    element.setAttribute('aria-label', t(element.dataset.i18nLabel));
}
