import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import Vuetify from 'vuetify/lib/framework'
import { mount, createLocalVue } from '@vue/test-utils'
import Vuex from 'vuex'
import { createStore } from '../src/store/index.js'
import { catalogue, menu, types } from './fixtures.js'

// A store with the test catalogue, in English unless told otherwise.
// The service's own text catalogue and list types, for tests that check real texts.
const builtIn = (name) => JSON.parse(readFileSync(resolve(import.meta.dirname, '../../src/config/dev', name), 'utf8'))
export const builtInTexts = () => builtIn('le.json')
export const builtInTypes = () => builtIn('types.json')

export function testStore({ lang = 'en', withMenu = false } = {}) {
  const store = createStore()
  store.commit('base/lang', lang)
  store.commit('config/le', catalogue())
  store.commit('config/types', types())
  if (withMenu) store.commit('config/config', menu())
  return store
}

export function mountWith(component, { store = testStore(), propsData, attachTo, mocks } = {}) {
  const localVue = createLocalVue()
  localVue.use(Vuex)
  return mount(component, {
    localVue,
    store,
    vuetify: new Vuetify(),
    propsData,
    attachTo,
    mocks: { $wsSend: () => {}, ...mocks },
  })
}

export const flushPromises = () => new Promise((resolve) => setTimeout(resolve, 0))

// Waits until check() passes (views loaded on demand need more than a tick in tests).
export async function waitFor(check, timeoutMs = 3000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    try {
      return check()
    } catch (e) {
      if (Date.now() > end) throw e
      await new Promise((resolve) => setTimeout(resolve, 10))
    }
  }
}

// Answers the confirmation a view asked for; fails when none was asked.
export async function answerConfirm(store, agree = true) {
  await waitFor(() => {
    if (!store.state.base.confirm) throw new Error('no confirmation was asked')
  })
  const question = store.state.base.confirm
  await store.dispatch('base/answer', agree)
  await flushPromises()
  return question
}
