import Vue from 'vue'
import { rest } from '../api/link.js'
import { lookupText, listOptions, listText } from '../lib/texts.js'
import { buildModel, findItem, itemOfObject } from '../lib/menu.js'

// The catalogues from the service, the device menu with its object values, and the work area.
export default {
  namespaced: true,
  state: () => ({
    le: {},
    types: {},
    config: [],
    model: {},
    objects: {},
    currentObject: null,
    deviceData: {},
  }),
  getters: {
    le: (state, _, rootState) => (key, must) => lookupText(state.le, rootState.base.lang, key, must),
    types: (state, _, rootState) => (name) => listOptions(state.types, state.le, rootState.base.lang, name),
    typesValue: (state, _, rootState) => (name, value) => listText(state.types, state.le, rootState.base.lang, name, value),
    config: (state) => state.config,
    objects: (state) => state.objects,
    currentObject: (state) => state.currentObject,
    deviceData: (state) => state.deviceData,
    findObject: (state) => (name) => findItem(state.config, name),
    itemOfObject: (state) => (id) => itemOfObject(state.config, id),
    data: (state) => (item) => (item?.object ? state.model[item.object.id]?.data : undefined),
    model: (state) => (id) => state.model[id]?.data,
  },
  mutations: {
    le: (state, le) => (state.le = le || {}),
    types: (state, types) => (state.types = types || {}),
    config(state, items) {
      state.config = items || []
      state.model = buildModel(state.config)
      state.currentObject = {}
    },
    data(state, { id, data }) {
      const object = state.model[id]
      if (!object) return
      Vue.set(object, 'data', data)
      Vue.set(object, 'request', null)
    },
    request(state, { id, request }) {
      const object = state.model[id]
      if (object) Vue.set(object, 'request', request)
    },
    currentObject(state, item) {
      Vue.set(state.objects, item.le, item)
      state.currentObject = item
    },
    deviceData(state, record) {
      if (record?.devId) Vue.set(state.deviceData, String(record.devId), record)
    },
  },
  actions: {
    async get({ commit }, item) {
      commit('base/operation', { name: 'getObject', id: item.object.id }, { root: true })
      commit('base/progress', { text: 'ui.getObject' }, { root: true })
      commit('data', { id: item.object.id, data: null })
      try {
        const reply = await rest('/get', 'POST', null, {}, item.object)
        commit('data', reply)
        commit('base/progress', null, { root: true })
        return reply
      } catch (e) {
        commit('base/progress', null, { root: true })
        commit('base/errorText', 'ui.' + e.error, { root: true })
        throw e
      }
    },
    async action({ commit }, item) {
      commit('base/operation', { name: 'actionObject', id: item.object.id }, { root: true })
      try {
        return await rest('/action', 'POST', null, {}, item.object)
      } catch (e) {
        commit('base/errorText', 'ui.' + e.error, { root: true })
        throw e
      }
    },
  },
}
