import Vue from 'vue'
import Vuex from 'vuex'
import base from './base.js'
import config from './config.js'
import state from './state.js'
import traffic from './traffic.js'
import relink from './relink.js'
import profile from './profile.js'

Vue.use(Vuex)

export function createStore() {
  return new Vuex.Store({ modules: { base, config, state, traffic, relink, profile } })
}
