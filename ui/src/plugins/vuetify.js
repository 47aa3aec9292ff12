import Vue from 'vue'
// The framework entry, not 'vuetify': the package's default entry carries its own Vue and the page
// would run two copies of it.
import Vuetify from 'vuetify/lib/framework'

Vue.use(Vuetify)

export function createVuetify() {
  return new Vuetify({ theme: { dark: true }, icons: { iconfont: 'mdi' } })
}
