import { rest, wsSend } from '../api/link.js'
import { saveText } from '../lib/download.js'
import { firmwareId, makeProfile, parseProfile, profileDiff, profileFileName, profileIds, serialId, writePlan } from '../lib/profile.js'

// How long one write may take before it counts as failed (the service's own retries included).
export const writeWaitMs = 60000

// Saving and loading settings profiles, and the load dialog's rows and write results.
export default {
  namespaced: true,
  state: () => ({
    // {profile, rows, ticked, results, otherDevice, writing} while the load dialog is open.
    dialog: null,
  }),
  getters: {
    dialog: (state) => state.dialog,
  },
  mutations: {
    dialog: (state, dialog) => (state.dialog = dialog),
    ticked(state, ticked) {
      if (state.dialog) state.dialog.ticked = ticked
    },
    result(state, { id, result }) {
      if (state.dialog) state.dialog.results = { ...state.dialog.results, [id]: result }
    },
    results(state, results) {
      if (state.dialog) state.dialog.results = results
    },
    writing(state, writing) {
      if (state.dialog) state.dialog.writing = writing
    },
  },
  actions: {
    // Reads the ids the device menu offers, one after the other; null for one it does not offer.
    async readValues({ commit, rootState }, ids) {
      const values = {}
      commit('base/progress', { text: 'ui.getObject' }, { root: true })
      try {
        for (const id of ids) {
          const object = rootState.config.model[id]
          if (!object) continue
          commit('base/operation', { name: 'getObject', id }, { root: true })
          const reply = await rest('/get', 'POST', null, {}, object)
          commit('config/data', reply, { root: true })
          values[id] = reply.data ?? null
        }
        return values
      } finally {
        commit('base/progress', null, { root: true })
      }
    },
    async save({ commit, dispatch }) {
      try {
        const values = await dispatch('readValues', [serialId, firmwareId, ...profileIds])
        const serialNumber = values[serialId]
        const firmware = values[firmwareId]
        delete values[serialId]
        delete values[firmwareId]
        const profile = makeProfile({ serialNumber, firmware, values })
        saveText(JSON.stringify(profile, null, 2) + '\n', profileFileName(serialNumber), 'application/json')
        return profile
      } catch (e) {
        commit('base/errorText', 'ui.' + e.error, { root: true })
        return null
      }
    },
    // A file's text: refused when it is no profile, else compared with the device's values.
    async open({ commit, dispatch }, text) {
      const profile = parseProfile(text)
      if (profile instanceof Error) {
        commit('base/errorText', profile.message, { root: true })
        return null
      }
      let current
      try {
        current = await dispatch('readValues', [serialId, ...profile.settings.map((s) => s.id)])
      } catch (e) {
        commit('base/errorText', 'ui.' + e.error, { root: true })
        return null
      }
      const rows = profileDiff(profile, current)
      const deviceSerial = current[serialId] ?? null
      const otherDevice = profile.serialNumber === deviceSerial ? null : { saved: profile.serialNumber, current: deviceSerial }
      commit('dialog', {
        profile,
        rows,
        ticked: rows.filter((r) => r.differs).map((r) => r.id),
        results: {},
        otherDevice,
        writing: false,
      })
      return rows
    },
    // Writes the ticked settings in the fixed order; each one's outcome is 'ok' or an error key.
    async write({ state, commit, dispatch }) {
      const dialog = state.dialog
      if (!dialog || dialog.writing) return
      commit('writing', true)
      commit('results', {})
      for (const step of writePlan(dialog.profile, dialog.ticked)) {
        const result = await dispatch('writeOne', step)
        commit('result', { id: step.id, result })
      }
      commit('writing', false)
    },
    // One "setObject" over the page's link: the service brackets it with "progress", an
    // "errorText" before the closing null when it failed. The error goes into the dialog's row, not the error dialog.
    writeOne({ commit }, { id, request }) {
      const store = this
      return new Promise((resolve) => {
        let error = ''
        let started = false
        let timer = null
        const unsubscribe = store.subscribe((mutation) => {
          if (mutation.type === 'base/errorText' && mutation.payload) error = mutation.payload
          if (mutation.type !== 'base/progress') return
          if (mutation.payload) started = true
          else if (started) finish(error || 'ok')
        })
        function finish(result) {
          clearTimeout(timer)
          unsubscribe()
          if (result !== 'ok') commit('base/errorText', '', { root: true })
          resolve(result)
        }
        timer = setTimeout(() => finish('ui.timeout'), writeWaitMs)
        commit('base/operation', { name: 'setObject', id }, { root: true })
        wsSend('setObject', { id, request })
      })
    },
    close({ state, commit }) {
      if (!state.dialog?.writing) commit('dialog', null)
    },
  },
}
