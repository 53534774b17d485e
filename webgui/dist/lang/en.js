export default { code: 'en', name: 'English', dateLocale: 'en-GB' };
