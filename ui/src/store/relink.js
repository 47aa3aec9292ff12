import { storage } from '../lib/storage.js'
import { restoreSettings, settingsTarget } from '../lib/connSettings.js'

// Relinking by itself after a link that ended without the user asking (device gone, service
// restarted, page reloaded), with the settings the connect dialog remembered.
export const backoffMs = [1000, 2000, 5000, 10000]
export const steadyRetryMs = 30000

export function retryDelay(attempt) {
  return backoffMs[attempt] ?? steadyRetryMs
}

export default {
  namespaced: true,
  state: () => ({
    enabled: storage.autoRelink(),
    // {target, time} of the link that was lost; null while linked or after the user's disconnect.
    lost: null,
    attempt: 0,
    nextAt: null,
    trying: false,
    timer: null,
    // What the live link reaches, for the top bar.
    target: '',
  }),
  getters: {
    enabled: (state) => state.enabled,
    lost: (state) => state.lost,
    nextAt: (state) => state.nextAt,
    trying: (state) => state.trying,
    target: (state) => state.target,
  },
  mutations: {
    enabled: (state, on) => (state.enabled = Boolean(on)),
    lost: (state, lost) => (state.lost = lost),
    attempt: (state, attempt) => (state.attempt = attempt),
    trying: (state, trying) => (state.trying = trying),
    target: (state, target) => (state.target = target),
    schedule(state, { timer, nextAt }) {
      clearTimeout(state.timer)
      state.timer = timer
      state.nextAt = nextAt
    },
  },
  actions: {
    setEnabled({ commit, dispatch, state }, on) {
      commit('enabled', on)
      storage.setAutoRelink(on)
      if (!on) commit('schedule', { timer: null, nextAt: null })
      else if (state.lost && !state.trying) dispatch('scheduleNext')
    },
    // The link is up: nothing is lost any more.
    linked({ commit }, settings) {
      storage.setLinkWanted(true)
      commit('schedule', { timer: null, nextAt: null })
      commit('lost', null)
      commit('attempt', 0)
      commit('target', settingsTarget(settings))
    },
    // The user disconnected: never relink until the next connect.
    released({ commit }) {
      storage.setLinkWanted(false)
      commit('schedule', { timer: null, nextAt: null })
      commit('lost', null)
      commit('attempt', 0)
      commit('target', '')
    },
    // The page is not linked (a "connected" false, the WebSocket lost, or the greeting after a
    // reload): when the tab wanted its link, note the loss once and start retrying.
    ended({ commit, dispatch, state }) {
      commit('target', '')
      if (!storage.linkWanted() || state.lost) return
      commit('lost', { target: settingsTarget(storage.connSettings()), time: new Date() })
      commit('attempt', 0)
      dispatch('scheduleNext')
    },
    scheduleNext({ commit, dispatch, state }) {
      if (!state.enabled || !state.lost) return
      const delay = retryDelay(state.attempt)
      const timer = setTimeout(() => dispatch('attempt'), delay)
      commit('schedule', { timer, nextAt: Date.now() + delay })
    },
    // One try with the remembered settings; the Reconnect button calls it at once.
    async attempt({ commit, dispatch, state }) {
      if (!state.lost || state.trying) return
      commit('schedule', { timer: null, nextAt: null })
      commit('trying', true)
      try {
        const reply = await dispatch('base/link', restoreSettings(storage.connSettings()), { root: true })
        if (!reply.connect) throw reply
      } catch {
        commit('attempt', state.attempt + 1)
        dispatch('scheduleNext')
      } finally {
        commit('trying', false)
      }
    },
  },
}
