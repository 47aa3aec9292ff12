import Vue from 'vue'
import '@fontsource/roboto/100.css'
import '@fontsource/roboto/300.css'
import '@fontsource/roboto/400.css'
import '@fontsource/roboto/500.css'
import '@fontsource/roboto/700.css'
import '@fontsource/roboto/900.css'
import '@mdi/font/css/materialdesignicons.css'
import App from './App.vue'
import { createStore } from './store/index.js'
import { createVuetify } from './plugins/vuetify.js'
import helpers from './plugins/helpers.js'
import { observeSends, openLink } from './api/link.js'
import { handleMessage } from './store/messages.js'
import { restorePreferences } from './startup.js'

Vue.use(helpers)
Vue.config.productionTip = false

const store = createStore()
const vuetify = createVuetify()
new Vue({ store, vuetify, render: (h) => h(App) }).$mount('#app')

restorePreferences(store)

// The link's own messages are no device operation an error could belong to; a cancel belongs to
// the operation it stops.
const linkMessages = new Set(['heartbeat', 'ports', 'cancel'])
observeSends((name, value) => {
  if (!linkMessages.has(name)) store.commit('base/operation', { name, id: value?.id ?? value?.object?.id })
})

openLink(
  (message) => handleMessage(store, message),
  () => store.dispatch('base/connectedChanged', false),
)
