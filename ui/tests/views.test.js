import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, waitFor } from './helpers.js'
import FormView from '../src/components/FormView.vue'
import MenuDrawer from '../src/components/MenuDrawer.vue'
import WorkArea from '../src/components/WorkArea.vue'
import TopBar from '../src/components/TopBar.vue'
import ErrorDialog from '../src/components/ErrorDialog.vue'
import ProgressDialog from '../src/components/ProgressDialog.vue'
import { rest } from '../src/api/link.js'
import { mountWith, testStore } from './helpers.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

beforeEach(() => {
  vi.clearAllMocks()
  localStorage.clear()
})

// Async views resolve over a few ticks.
async function settle(wrapper) {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await wrapper.vm.$nextTick()
  }
}

describe('form dispatcher', () => {
  it.each([
    ['an unknown form name', { le: 'Mystery', form: 'NoSuchForm' }, 'Mystery'],
    ['no form name', { le: 'DevFwVersion' }, 'DevFwVersion'],
    ['letter case matters', { le: 'Lower', form: 'objects', items: [{ le: 'Inner' }] }, 'Lower'],
    ['a name close to a view\'s', { le: 'Result', form: 'Result' }, 'Result'],
  ])('%s shows the default view with the name', async (_, item, text) => {
    const wrapper = mountWith(FormView, { propsData: { object: item } })
    await settle(wrapper)
    expect(wrapper.find('.default-view').text()).toBe(text)
  })

  it.each([
    ['DeviceTable', '.device-table'],
    ['Results', '.dev-results'],
  ])('"%s" shows the meter view, without warnings before the list types arrive', async (form, selector) => {
    const warnings = vi.spyOn(console, 'error')
    const wrapper = mountWith(FormView, { propsData: { object: { le: form, form, object: { id: 6, get: true } } } })
    await waitFor(() => expect(wrapper.find(selector).exists()).toBe(true))
    expect(warnings).not.toHaveBeenCalled()
    warnings.mockRestore()
  })

  it('"Objects" shows one form per sub-item, each chosen the same way', async () => {
    const item = { le: 'DateTime', form: 'Objects', items: [{ le: 'A' }, { le: 'B', form: 'Objects', items: [{ le: 'C' }] }] }
    const wrapper = mountWith(FormView, { propsData: { object: item } })
    await waitFor(() => expect(wrapper.findAll('.default-view').wrappers.map((w) => w.text())).toEqual(['A', 'C']))
  })
})

describe('menu drawer', () => {
  async function drawer({ connected = true, lang = 'en' } = {}) {
    const store = testStore({ withMenu: true, lang })
    store.commit('base/connected', connected)
    const wrapper = mountWith(MenuDrawer, { store })
    await waitFor(() => expect(wrapper.findAll('.v-expansion-panel-header')).toHaveLength(3))
    await settle(wrapper)
    return { store, wrapper }
  }

  it('reads the identification one object after another and shows the serial number in the closed header', async () => {
    const order = []
    rest.mockImplementation(async (path, method, query, headers, body) => {
      order.push(body.id)
      return { id: body.id, data: body.id === 1 ? '00112233' : '1.2.3' }
    })
    const { wrapper } = await drawer()
    expect(order).toEqual([1, 2])
    expect(wrapper.find('.menu-device .panel-values').text()).toBe('00112233')
    await wrapper.find('.menu-device .v-expansion-panel-header').trigger('click')
    await settle(wrapper)
    expect(wrapper.findAll('.object-line input').wrappers.map((w) => w.element.value)).toEqual(['00112233', '1.2.3'])
  })

  it('shows the item text while the device panel is open', async () => {
    rest.mockImplementation(async (path, method, query, headers, body) => ({ id: body.id, data: 'v' + body.id }))
    const { wrapper } = await drawer()
    await wrapper.find('.menu-device .v-expansion-panel-header').trigger('click')
    await settle(wrapper)
    expect(wrapper.find('.menu-device .panel-title').text()).toBe('Identification')
  })

  it('stops reading at the first failure and reads again when the device is connected again', async () => {
    rest.mockRejectedValue({ error: 'timeout' })
    const { store } = await drawer()
    expect(rest).toHaveBeenCalledTimes(1)
    expect(store.state.base.errorText).toBe('ui.timeout')
    rest.mockReset()
    rest.mockImplementation(async (path, method, query, headers, body) => ({ id: body.id, data: 'x' }))
    store.commit('base/connected', false)
    await flushPromises()
    store.commit('base/connected', true)
    await flushPromises()
    await flushPromises()
    expect(rest.mock.calls.map((c) => c[4].id)).toEqual([1, 2])
  })

  it('menu panels list their entries; a click makes the entry current and highlights it', async () => {
    rest.mockResolvedValue({ id: 1, data: 'x' })
    const { store, wrapper } = await drawer()
    const config = wrapper.findAll('.menu-panel').at(0)
    await config.find('.v-expansion-panel-header').trigger('click')
    await settle(wrapper)
    expect(config.findAll('.menu-node').wrappers.map((w) => w.text())).toEqual(['Device mode', 'Schedule'])
    await config.find('.node-2').trigger('click')
    await settle(wrapper)
    expect(store.state.config.currentObject).toBe(store.getters['config/findObject']('Schedule'))
    expect(config.find('.v-treeview-node--active').text()).toBe('Schedule')
    // Changed from elsewhere: the panel follows.
    store.commit('config/currentObject', store.getters['config/findObject']('DevMode'))
    await settle(wrapper)
    expect(config.find('.v-treeview-node--active').text()).toBe('Device mode')
  })

  it('the device panel shows its name until a header value has been read', async () => {
    rest.mockRejectedValue({ error: 'timeout' })
    const { wrapper } = await drawer()
    expect(wrapper.find('.menu-device .panel-title').text()).toBe('Identification')
  })

  it('switching the language changes every label at once, the menu included', async () => {
    rest.mockRejectedValue({ error: 'timeout' })
    const { store, wrapper } = await drawer({ connected: false })
    const titles = () => wrapper.findAll('.v-expansion-panel-header').wrappers.map((w) => w.text())
    expect(titles()).toEqual(['Identification', 'Configuration', 'Devices'])
    store.commit('base/lang', 'ua')
    await settle(wrapper)
    expect(titles()).toEqual(['Ідентифікація', 'Configuration-ua', 'Devices-ua'])
  })
})

describe('work area', () => {
  it('shows only the current entry and keeps the others alive', async () => {
    const store = testStore({ withMenu: true })
    const wrapper = mountWith(WorkArea, { store })
    const choose = async (name) => {
      store.commit('config/currentObject', store.getters['config/findObject'](name))
      await settle(wrapper)
    }
    // A default view by its text, a setting form by its class.
    const name = (w) => (w.classes('default-view') ? w.text() : w.classes()[0])
    const visible = () => wrapper.findAll('.work-area-forms > *').wrappers.filter((w) => w.isVisible()).map(name)
    await choose('DevFwVersion')
    const first = wrapper.findAll('.default-view').at(0).vm
    await choose('Schedule')
    await waitFor(() => expect(visible()).toEqual(['schedule']))
    await choose('DevFwVersion')
    expect(visible()).toEqual(['DevFwVersion'])
    expect(wrapper.findAll('.default-view').at(0).vm).toBe(first)
    // A new menu: nothing is current, so nothing shows.
    store.commit('config/config', store.state.config.config)
    await settle(wrapper)
    expect(visible()).toEqual([])
  })
})

describe('top bar and dialogs', () => {
  it('the plug icon follows the connection and the theme entry names the other theme', async () => {
    const store = testStore()
    const wrapper = mountWith(TopBar, { store })
    expect(wrapper.find('.plug .v-icon').classes()).toContain('mdi-power-plug-off-outline')
    store.commit('base/connected', true)
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.plug .v-icon').classes()).toContain('mdi-power-plug-outline')
    await wrapper.find('.settings').trigger('click')
    await settle(wrapper)
    expect(wrapper.find('.theme-switch').text()).toBe('Light')
    await wrapper.find('.theme-switch').trigger('click')
    await settle(wrapper)
    expect(store.state.base.dark).toBe(false)
    expect(localStorage.getItem('dark')).toBe('false')
    expect(wrapper.find('.theme-switch').text()).toBe('Dark')
  })

  it('the language menu offers the four languages and switches', async () => {
    const store = testStore()
    store.commit('base/lang', 'ua')
    const wrapper = mountWith(TopBar, { store, attachTo: document.body })
    expect(wrapper.find('.lang').text()).toBe('ua')
    await wrapper.find('.lang').trigger('click')
    await settle(wrapper)
    // The open menu lives at the page's overlay root.
    const entries = [...document.querySelectorAll('.lang-list .v-list-item')]
    expect(entries.map((e) => e.textContent.trim())).toEqual(['en', 'ru', 'ua', 'pl'])
    entries[3].click()
    expect(store.state.base.lang).toBe('pl')
    expect(localStorage.getItem('lang')).toBe('pl')
    wrapper.destroy()
  })

  it('the error dialog shows the text for the key, or the text itself, and Enter closes it', async () => {
    const store = testStore()
    const wrapper = mountWith(ErrorDialog, { store })
    store.commit('base/errorText', 'ui.timeout')
    await settle(wrapper)
    expect(wrapper.find('.error-dialog').text()).toContain('time out')
    store.commit('base/errorText', 'Failed to fetch')
    await settle(wrapper)
    expect(wrapper.find('.error-dialog').text()).toContain('Failed to fetch')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    expect(store.state.base.errorText).toBe('')
    store.commit('base/errorText', 'ui.timeout')
    await settle(wrapper)
    await wrapper.find('.error-dialog .error-close').trigger('click')
    expect(store.state.base.errorText).toBe('')
  })

  it('the progress window shows the key\'s text, or the key', async () => {
    const store = testStore({ lang: 'ua' })
    const wrapper = mountWith(ProgressDialog, { store })
    store.commit('base/progress', { text: 'ui.connecting' })
    await settle(wrapper)
    expect(wrapper.find('.progress-dialog').text()).toBe('підключення')
    store.commit('base/progress', { text: 'ui.getObject' })
    await settle(wrapper)
    expect(wrapper.find('.progress-dialog').text()).toBe('ui.getObject')
  })
})
