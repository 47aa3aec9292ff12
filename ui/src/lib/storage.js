// What the page keeps in the browser: language, theme and connection settings across visits, the
// session token per tab. Texts are stored as they are, other values as JSON.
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
  token: () => sessionStorage.getItem('token'),
  setToken: (token) => sessionStorage.setItem('token', token),
}
