// Login: user name and password, the super-PIN step when the program asks
// for it, the error text of the reply beside the form.
import { ApiError, post } from '/scripts/api.js';
import { field, h } from '/scripts/dom.js';
import { t } from '/scripts/i18n.js';
import { errorText } from '/scripts/ui.js';
import { loggedIn } from '/scripts/app.js';
import { session } from '/scripts/session.js';

const SUPER_PIN_REQUIRED = 54;
const SUPER_PIN_CONFIRMATION = 71;

export function render(container) {
  const user = field(t('login.user'), { name: 'username', autocomplete: 'username', required: true });
  const password = field(t('login.password'), { name: 'password', type: 'password', autocomplete: 'current-password', required: true });
  const pin = field(t('login.pin'), { name: 'pin', type: 'password', autocomplete: 'off' });
  pin.wrapper.hidden = true;
  const confirm = h('p', { class: 'notice', hidden: true, text: t('login.confirmPin') });
  const error = h('p', { class: 'form-error', role: 'alert', id: 'login-error' });
  // Why the program asks for a login, when it says (a removed device, a
  // copied installation): its words, as text.
  const why = session.info && typeof session.info.message === 'string' ? session.info.message : '';
  const reason = h('p', { class: 'notice', id: 'login-reason', hidden: !why, text: why });
  const button = h('button', { type: 'submit', class: 'primary', text: t('login.submit') });
  let step = 'password';

  const form = h('form', { class: 'card login', 'aria-labelledby': 'login-title', novalidate: true },
    h('h1', { id: 'login-title', text: t('login.title') }),
    reason, user.wrapper, password.wrapper, pin.wrapper, confirm, error, button);

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    error.textContent = '';
    const params = { username: user.input.value.trim() };
    if (!params.username || (step !== 'pin' && !password.input.value)) {
      error.textContent = t('login.missing');
      (params.username ? password.input : user.input).focus();
      return;
    }
    if (step === 'pin')
      params.pin = pin.input.value;
    else
      params.password = password.input.value;
    params.requireSuperPinConfirm = step !== 'confirm';
    button.disabled = true;
    try {
      const info = await post('login', params);
      loggedIn(info);
    } catch (failure) {
      if (failure instanceof ApiError && failure.code === SUPER_PIN_REQUIRED && step !== 'pin') {
        step = 'pin';
        pin.wrapper.hidden = false;
        pin.input.focus();
        error.textContent = t('login.pinRequired');
      } else if (failure instanceof ApiError && failure.code === SUPER_PIN_CONFIRMATION) {
        step = 'confirm';
        confirm.hidden = false;
        button.textContent = t('login.confirmSubmit');
        button.focus();
      } else {
        error.textContent = errorText(failure, 'login.failed');
        password.input.focus();
      }
    } finally {
      button.disabled = false;
    }
  });
  container.append(form);
  user.input.focus();
}
