export default { code: 'de', name: 'Deutsch', dateLocale: 'de-DE' };
