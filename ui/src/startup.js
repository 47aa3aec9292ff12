import { storage } from './lib/storage.js'

// Language and theme as the user left them; a first visit gets Ukrainian and the dark theme.
export function restorePreferences(store) {
  store.dispatch('base/setLang', storage.lang() || 'ua')
  const dark = storage.dark()
  store.dispatch('base/setDark', dark === null ? true : dark)
}
