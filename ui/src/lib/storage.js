// What the page keeps in the browser: language, theme, connection settings and the traffic panel
// across visits, the session token per tab. Texts are stored as they are, other values as JSON.
function readJson(store, key) {
  try {
    const text = store.getItem(key)
    return text === null ? null : JSON.parse(text)
  } catch {
    return null
  }
}

export const storage = {
  lang: () => localStorage.getItem('lang'),
  setLang: (lang) => localStorage.setItem('lang', lang),
  dark: () => readJson(localStorage, 'dark'),
  setDark: (dark) => localStorage.setItem('dark', JSON.stringify(Boolean(dark))),
  connSettings: () => readJson(localStorage, 'connSettings'),
  setConnSettings: (settings) => localStorage.setItem('connSettings', JSON.stringify(settings)),
  trafficOpen: () => readJson(localStorage, 'trafficOpen') === true,
  setTrafficOpen: (open) => localStorage.setItem('trafficOpen', JSON.stringify(Boolean(open))),
  // The user's switch for relinking by itself; on unless switched off.
  autoRelink: () => readJson(localStorage, 'autoRelink') !== false,
  setAutoRelink: (on) => localStorage.setItem('autoRelink', JSON.stringify(Boolean(on))),
  // Whether this tab wants its device link: set by a connect, cleared by the user's disconnect.
  linkWanted: () => readJson(sessionStorage, 'linkWanted') === true,
  setLinkWanted: (wanted) => sessionStorage.setItem('linkWanted', JSON.stringify(Boolean(wanted))),
  token: () => sessionStorage.getItem('token'),
  setToken: (token) => sessionStorage.setItem('token', token),
}
