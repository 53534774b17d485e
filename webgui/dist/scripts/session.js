// What the page knows of its session. The session itself is the server's
// HttpOnly cookie; nothing of it is stored by the page.
export const session = {
  loggedIn: false,
  info: null,
  // The route asked for before the login, to go on to after it.
  next: null,
};
