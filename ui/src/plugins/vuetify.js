import Vue from 'vue'
// The framework entry, not 'vuetify': the package's default entry carries its own Vue and the page
// would run two copies of it.
import Vuetify from 'vuetify/lib/framework'
import en from 'vuetify/lib/locale/en'
import ru from 'vuetify/lib/locale/ru'
import uk from 'vuetify/lib/locale/uk'
import pl from 'vuetify/lib/locale/pl'

Vue.use(Vuetify)

// The component library's own texts (table footers, "no data") under the application's language
// codes; Ukrainian is "ua" here.
export const locales = { en, ru, ua: uk, pl }

export function createVuetify() {
  return new Vuetify({ theme: { dark: true }, icons: { iconfont: 'mdi' }, lang: { locales, current: 'ua' } })
}
