import { rest, wsSend } from '../api/link.js'
import { storage } from '../lib/storage.js'
import { settingsRecord } from '../lib/connSettings.js'

// Dialogs, connection state, language and theme.
const plain = ['errorText', 'progress', 'connectDialog', 'connected', 'ports', 'lang', 'dark', 'sdDialog', 'confirm', 'operation']

export default {
  namespaced: true,
  state: () => ({
    errorText: '',
    progress: null,
    connectDialog: false,
    connected: false,
    ports: [],
    lang: '',
    dark: true,
    sdDialog: false,
    // The question of the confirmation dialog {title, text, resolve}; null while none is asked.
    confirm: null,
    // The last device operation sent {name, id}, so that an error can say what failed.
    operation: null,
  }),
  getters: Object.fromEntries(plain.map((f) => [f, (state) => state[f]])),
  mutations: Object.fromEntries(plain.map((f) => [f, (state, value) => (state[f] = value)])),
  actions: {
    setLang({ commit }, lang) {
      commit('lang', lang)
      storage.setLang(lang)
    },
    setDark({ commit }, dark) {
      commit('dark', dark)
      storage.setDark(dark)
    },
    token(_, token) {
      storage.setToken(token)
    },
    log({ commit }, line) {
      console.log(line)
      commit('traffic/add', line, { root: true })
    },
    heartbeat(_, value) {
      wsSend('heartbeat', value)
    },
    // Asks the user before a step that cannot be undone; resolves true only on agree. A second
    // question refuses the first, so no caller is left waiting.
    ask({ state, commit }, { title, text }) {
      state.confirm?.resolve(false)
      return new Promise((resolve) => commit('confirm', { title, text, resolve }))
    },
    answer({ state, commit }, agree) {
      const question = state.confirm
      commit('confirm', null)
      question?.resolve(Boolean(agree))
    },
    // The plug button of the top bar.
    plug({ state, dispatch, commit }) {
      if (state.connected) return dispatch('closeConnectDialog', { wish: false })
      commit('connectDialog', true)
    },
    // The link's state as the service or the lost WebSocket reports it; not linked may be a loss
    // to recover from.
    connectedChanged({ commit, dispatch }, connected) {
      commit('connected', Boolean(connected))
      if (!connected) dispatch('relink/ended', null, { root: true })
    },
    // Links the session with the settings; resolves with the reply, rejects with its error.
    async link({ commit, dispatch }, settings) {
      commit('operation', { name: 'connect' })
      const reply = await rest('/connect', 'POST', null, {}, { connect: true, settings: settingsRecord(settings) })
      commit('connected', Boolean(reply.connect))
      if (reply.config) commit('config/config', reply.config, { root: true })
      if (reply.connect) await dispatch('relink/linked', settings, { root: true })
      return reply
    },
    // wish true connects with the settings, false disconnects; when the wish is already the state,
    // the dialog just closes.
    async closeConnectDialog({ state, commit, dispatch }, { wish, settings }) {
      if (wish === state.connected) {
        commit('connectDialog', false)
        return
      }
      try {
        if (wish) await dispatch('link', settings)
        else {
          // Before the request: the service's "connected" false must not read as a loss.
          await dispatch('relink/released', null, { root: true })
          commit('operation', { name: 'disconnect' })
          const body = { connect: false }
          if (settings) body.settings = settingsRecord(settings)
          const reply = await rest('/connect', 'POST', null, {}, body)
          commit('connected', Boolean(reply.connect))
          if (reply.config) commit('config/config', reply.config, { root: true })
        }
        commit('connectDialog', false)
      } catch (e) {
        commit('errorText', String(e.error))
      }
    },
  },
}
