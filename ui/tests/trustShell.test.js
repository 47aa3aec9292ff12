// The shell's dialogs as an engineer meets them: errors that always show and close, questions
// before destructive steps, and the invitation to connect.
import { readdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import ErrorDialog from '../src/components/ErrorDialog.vue'
import ConfirmDialog from '../src/components/ConfirmDialog.vue'
import MenuDrawer from '../src/components/MenuDrawer.vue'
import { rest } from '../src/api/link.js'
import { mount, createLocalVue } from '@vue/test-utils'
import { builtInTexts, flushPromises, mountWith, testStore } from './helpers.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

const builtIn = builtInTexts

function shellStore(lang = 'en') {
  const store = testStore({ lang, withMenu: true })
  store.commit('config/le', builtIn())
  return store
}

async function settle(wrapper) {
  for (let i = 0; i < 3; i++) {
    await flushPromises()
    await wrapper.vm.$nextTick()
  }
}

const alertVisible = (wrapper) => wrapper.find('.error-dialog').exists() && wrapper.find('.error-dialog').element.style.display !== 'none'

beforeEach(() => {
  vi.clearAllMocks()
})

describe('error dialog', () => {
  it.each([
    ['the X', (w) => w.find('.error-close').trigger('click')],
    ['Enter', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
  ])('after one error is closed with %s, the next one is shown and closes too', async (_, closeIt) => {
    const store = shellStore()
    const wrapper = mountWith(ErrorDialog, { store, attachTo: document.body })
    for (const error of ['ui.EOF', 'ui.timeout', 'ui.Serial port busy']) {
      store.commit('base/errorText', error)
      await settle(wrapper)
      expect(alertVisible(wrapper)).toBe(true)
      await closeIt(wrapper)
      await settle(wrapper)
      expect(store.state.base.errorText).toBe('')
    }
    wrapper.destroy()
  })

  it.each([
    ['ui.EOF', 'en', 'connection to the device was lost', 'EOF'],
    ['dial tcp 127.0.0.1:1: Connection refused', 'en', 'could not be reached', 'dial tcp 127.0.0.1:1: Connection refused'],
    ['ui.write tcp: Broken pipe', 'pl', 'Połączenie z urządzeniem zostało przerwane', 'write tcp: Broken pipe'],
    ['ui.Serial port busy', 'ru', 'занят', 'Serial port busy'],
    ['ui.Serial port not found', 'ua', 'не знайдено', 'Serial port not found'],
    ['ui.Failed to fetch', 'en', 'service', 'Failed to fetch'],
    ['ui.json: cannot read string into field timeout', 'en', 'value', 'json: cannot read string into field timeout'],
    ['ui.needMasterMode', 'en', '“master” mode', ''],
    ['superseded', 'ru', 'Другое подключение', 'superseded'],
    ['ui.notConnected', 'pl', 'nie jest podłączone', 'notConnected'],
  ])('%s in %s is a sentence with the technical text underneath', async (error, lang, words, detail) => {
    const store = shellStore(lang)
    const wrapper = mountWith(ErrorDialog, { store })
    store.commit('base/errorText', error)
    await settle(wrapper)
    expect(wrapper.find('.error-message').text()).toContain(words)
    expect(wrapper.find('.error-message').text()).not.toMatch(/ui\./)
    expect(wrapper.find('.error-detail').exists() ? wrapper.find('.error-detail').text() : '').toBe(detail)
  })

  it('a device time-out names the object and the operation that timed out', async () => {
    const store = shellStore()
    const wrapper = mountWith(ErrorDialog, { store })
    store.commit('base/operation', { name: 'getObject', id: 9 })
    store.commit('base/errorText', 'ui.timeout')
    await settle(wrapper)
    expect(wrapper.find('.error-message').text()).toContain('reading “Device address”')
    store.commit('base/errorText', '')
    store.commit('base/operation', { name: 'setObject', id: 8 })
    store.commit('base/lang', 'ua')
    store.commit('base/errorText', 'ui.timeout')
    await settle(wrapper)
    expect(wrapper.find('.error-message').text()).toContain('запису «Розклад опитування»')
  })
})

describe('confirmation', () => {
  it('asks in the user\'s language and resolves with the answer; a second question refuses the first', async () => {
    const store = shellStore('ru')
    const wrapper = mountWith(ConfirmDialog, { store })
    const first = store.dispatch('base/ask', { title: 'ui.confirmClearTitle', text: 'ui.confirmClear' })
    await settle(wrapper)
    expect(wrapper.find('.confirm-title').text()).toBe(builtIn().ui.confirmClearTitle.ru)
    expect(wrapper.find('.confirm-text').text()).toBe(builtIn().ui.confirmClear.ru)
    const second = store.dispatch('base/ask', { title: 'ui.confirmRestartTitle', text: 'ui.confirmRestart' })
    expect(await first).toBe(false)
    await settle(wrapper)
    await wrapper.find('.confirm-yes').trigger('click')
    expect(await second).toBe(true)
    expect(store.state.base.confirm).toBe(null)
  })
})

describe('first visit', () => {
  it('invites the user to connect, and the button opens the connect dialog', async () => {
    const store = testStore()
    store.commit('config/le', builtIn())
    const wrapper = mountWith(MenuDrawer, { store })
    await settle(wrapper)
    expect(wrapper.find('.first-visit').text()).toContain(builtIn().ui.welcome.en)
    await wrapper.find('.first-connect').trigger('click')
    expect(store.state.base.connectDialog).toBe(true)
    expect(rest).not.toHaveBeenCalled()
  })
})

describe('built-in texts', () => {
  // Keys written out in the views, plus those they build (mode descriptions, rule messages, button
  // names of the menu) and those the service sends (progress texts and errors that are keys).
  function usedKeys() {
    const keys = new Set()
    const walk = (dir) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name)
        if (entry.isDirectory()) walk(path)
        else for (const [, key] of readFileSync(path, 'utf8').matchAll(/'((?:ui|device)\.[A-Za-z0-9_-]+)'/g)) keys.add(key)
      }
    }
    walk(resolve(import.meta.dirname, '../src'))
    for (const key of [...keys]) if (key.endsWith('_')) keys.delete(key)
    const built = ['mode_1', 'mode_3', 'mode_4', 'invalid_hour', 'invalid_minute', 'invalid_second', 'rebuild', 'scheduleRead', 'setSystemTime']
    const service = ['connecting', 'getObject', 'setObject', 'actionObject', 'clearObject', 'timeout', 'notConnected', 'badRequest', 'superseded']
    for (const key of [...built, ...service]) keys.add('ui.' + key)
    return [...keys].sort()
  }

  it('has every key a view or the service uses, in all four languages', () => {
    const texts = builtIn()
    const missing = usedKeys().filter((key) => {
      const [group, name] = key.split('.')
      const entry = texts[group]?.[name]
      return !entry || ['en', 'ru', 'ua', 'pl'].some((lang) => !String(entry[lang] ?? '').trim())
    })
    expect(missing).toEqual([])
  })

  it('has every error family and operation, and the placeholders each language needs', () => {
    const { ui } = builtIn()
    for (const [key, entry] of Object.entries(ui)) {
      const places = (text) => [...String(text).matchAll(/\{\w+\}/g)].map((m) => m[0]).sort()
      for (const lang of ['ru', 'ua', 'pl']) expect(places(entry[lang]), `${key}.${lang}`).toEqual(places(entry.en))
    }
    expect(Object.keys(ui).filter((k) => k.startsWith('err')).length).toBeGreaterThanOrEqual(15)
  })

  it('no text that is English or Ukrainian whatever the language is left', () => {
    const texts = builtIn()
    const sameEverywhere = []
    const technical = /^[A-Z0-9_.\s-]+$|^(FF|FE|FD|FFFF|OK|Vetra|\d+|s|No\.?|№)$/
    for (const group of ['device', 'ui']) {
      for (const [key, entry] of Object.entries(texts[group])) {
        if (technical.test(entry.en)) continue
        if (entry.en === entry.ru && entry.en === entry.pl) sameEverywhere.push(`${group}.${key}`)
        if (entry.ua === entry.en && entry.ua === entry.pl && entry.ua === entry.ru) sameEverywhere.push(`${group}.${key}`)
      }
    }
    for (const list of ['dev_mode', 'date_time_every', 'days_of_week', 'months', 'protocols', 'deviceTypes']) {
      for (const [value, entry] of Object.entries(texts.items[list])) {
        if (!technical.test(entry.en) && entry.en === entry.ru && entry.ru === entry.pl) sameEverywhere.push(`items.${list}.${value}`)
      }
    }
    expect([...new Set(sameEverywhere)]).toEqual([])
  })
})

describe('the component library speaks the chosen language', () => {
  it.each([
    ['en', 'Rows per page:'],
    ['ru', 'Строк на странице:'],
    ['ua', 'Рядків на сторінці:'],
    ['pl', 'Wierszy na stronie:'],
  ])('%s: its table footer reads %s', async (lang, text) => {
    const { createVuetify } = await import('../src/plugins/vuetify.js')
    const vuetify = createVuetify()
    const store = testStore({ lang })
    const { default: App } = await import('../src/App.vue')
    const wrapper = mount(App, { localVue: createLocalVue(), store, vuetify, stubs: ['TopBar', 'MenuDrawer', 'WorkArea', 'ConnectDialog', 'ProgressDialog', 'ConfirmDialog', 'ErrorDialog'] })
    await wrapper.vm.$nextTick()
    expect(vuetify.framework.lang.t('$vuetify.dataTable.itemsPerPageText')).toBe(text)
    wrapper.destroy()
  })
})

describe('work area', () => {
  it('with a menu but no entry chosen, says to choose one; an entry chosen hides the hint', async () => {
    const { default: WorkArea } = await import('../src/components/WorkArea.vue')
    const store = shellStore('pl')
    const wrapper = mountWith(WorkArea, { store })
    await settle(wrapper)
    expect(wrapper.find('.work-area-hint').text()).toBe(builtIn().ui.chooseEntry.pl)
    store.commit('config/currentObject', store.getters['config/findObject']('Schedule'))
    await settle(wrapper)
    expect(wrapper.find('.work-area-hint').exists()).toBe(false)
  })
})
