import { appendCapped, decodeLine } from '../lib/traffic.js'
import { storage } from '../lib/storage.js'

// The traffic panel: the newest decoded "log" lines, and what arrived while the user paused.
export default {
  namespaced: true,
  state: () => ({
    open: storage.trafficOpen(),
    lines: [],
    paused: false,
    // Lines that arrived while paused (the newest of them) and how many arrived in all.
    held: [],
    heldCount: 0,
    filter: '',
  }),
  getters: {
    open: (state) => state.open,
    lines: (state) => state.lines,
    paused: (state) => state.paused,
    heldCount: (state) => state.heldCount,
    filter: (state) => state.filter,
  },
  mutations: {
    add(state, line) {
      const entry = decodeLine(line)
      if (state.paused) {
        appendCapped(state.held, [entry])
        state.heldCount++
      } else appendCapped(state.lines, [entry])
    },
    open: (state, open) => (state.open = Boolean(open)),
    filter: (state, text) => (state.filter = text ?? ''),
    clear(state) {
      state.lines.splice(0)
      state.held.splice(0)
      state.heldCount = 0
    },
    pause(state, paused) {
      state.paused = Boolean(paused)
      if (state.paused) return
      appendCapped(state.lines, state.held.splice(0))
      state.heldCount = 0
    },
  },
  actions: {
    setOpen({ commit }, open) {
      commit('open', open)
      storage.setTrafficOpen(open)
    },
  },
}
