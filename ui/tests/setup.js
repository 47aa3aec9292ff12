import Vue from 'vue'
import Vuetify from 'vuetify/lib/framework'

Vue.use(Vuetify)
Vue.config.productionTip = false
Vue.config.devtools = false
// Vuetify's overlays attach to the element marked data-app.
document.body.setAttribute('data-app', 'true')
