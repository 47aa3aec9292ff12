import { beforeEach, describe, expect, it, vi } from 'vitest'
import { handleMessage } from '../src/store/messages.js'
import { rest, wsSend } from '../src/api/link.js'
import { testStore } from './helpers.js'
import { menu } from './fixtures.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

beforeEach(() => {
  vi.clearAllMocks()
  localStorage.clear()
  sessionStorage.clear()
})

describe('inbound messages', () => {
  it.each([
    ['connected', true, (s) => s.state.base.connected, true],
    ['ports', ['COM1', 'COM3'], (s) => s.state.base.ports, ['COM1', 'COM3']],
    ['progress', { text: 'ui.connecting' }, (s) => s.state.base.progress, { text: 'ui.connecting' }],
    ['errorText', 'ui.timeout', (s) => s.state.base.errorText, 'ui.timeout'],
    ['types', { a: { type: 'list', items: 'a' } }, (s) => s.state.config.types, { a: { type: 'list', items: 'a' } }],
    ['ImageSize', 1024, (s) => s.state.state.ImageSize, 1024],
    ['ImageTransferStatus', 1, (s) => s.state.state.ImageTransferStatus, 1],
    ['TransferredSize', 512, (s) => s.state.state.TransferredSize, 512],
  ])('"%s" sets its field', (code, data, read, expected) => {
    const store = testStore()
    handleMessage(store, { code, data })
    expect(read(store)).toEqual(expected)
  })

  it('"le" replaces the catalogue, so lookups change', () => {
    const store = testStore()
    handleMessage(store, { code: 'le', data: { ui: { connecting: { en: 'linking' } } } })
    expect(store.getters['config/le']('ui.connecting')).toBe('linking')
    expect(store.getters['config/le']('device.Config')).toBe('device.Config')
  })

  it('"token" is kept for this tab only', () => {
    handleMessage(testStore(), { code: 'token', data: '1700000000' })
    expect(sessionStorage.getItem('token')).toBe('1700000000')
    expect(localStorage.getItem('token')).toBeNull()
  })

  it('"heartbeat" is answered at once with the same value', () => {
    handleMessage(testStore(), { code: 'heartbeat', data: 1700000123 })
    expect(wsSend).toHaveBeenCalledWith('heartbeat', 1700000123)
  })

  it('"log" goes to the console', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    handleMessage(testStore(), { code: 'log', data: '<-- 1a 02' })
    expect(log).toHaveBeenCalledWith('<-- 1a 02')
    log.mockRestore()
  })

  it('"deviceData" is filed under its devId', () => {
    const store = testStore()
    const record = { devId: [1, 2, 3, 4], data: [{ n: 1 }] }
    handleMessage(store, { code: 'deviceData', data: record })
    expect(store.state.config.deviceData['1,2,3,4']).toEqual(record)
  })

  it('"config" replaces the menu, rebuilds the model and clears the current entry', () => {
    const store = testStore()
    store.commit('config/currentObject', { le: 'Old' })
    handleMessage(store, { code: 'config', data: menu() })
    expect(store.state.config.currentObject).toEqual({})
    expect(Object.keys(store.state.config.model)).toHaveLength(6)
    expect(store.getters['config/findObject']('DeviceTable').object.id).toBe(6)
  })

  it.each([['unknown'], ['constructor'], ['toString'], [undefined]])('code %s changes nothing', (code) => {
    const store = testStore({ withMenu: true })
    const before = JSON.stringify(store.state)
    handleMessage(store, { code, data: 'x' })
    expect(JSON.stringify(store.state)).toBe(before)
    expect(wsSend).not.toHaveBeenCalled()
  })
})

describe('object values', () => {
  it('a "data" message reaches the menu item itself and clears its pending request', () => {
    const store = testStore({ withMenu: true })
    const serial = store.state.config.config[0].c[0]
    store.commit('config/request', { id: 1, request: 'new' })
    expect(serial.object.request).toBe('new')
    handleMessage(store, { code: 'data', data: { id: 1, data: '00112233', get: null } })
    expect(store.getters['config/data'](serial)).toBe('00112233')
    expect(store.getters['config/model'](1)).toBe('00112233')
    expect(serial.object.request).toBeNull()
  })

  it('ignores values and requests for ids the menu does not have', () => {
    const store = testStore({ withMenu: true })
    store.commit('config/data', { id: 77, data: 1 })
    store.commit('config/request', { id: 77, request: 1 })
    expect(store.state.config.model[77]).toBeUndefined()
  })

  it('keeps each entry made current by its name', () => {
    const store = testStore({ withMenu: true })
    const schedule = store.getters['config/findObject']('Schedule')
    store.commit('config/currentObject', schedule)
    store.commit('config/currentObject', store.getters['config/findObject']('DevMode'))
    expect(Object.keys(store.state.config.objects)).toEqual(['Schedule', 'DevMode'])
    expect(store.state.config.objects.Schedule).toBe(schedule)
  })
})

describe('get and action', () => {
  it('get shows progress, empties the value, stores the reply', async () => {
    const store = testStore({ withMenu: true })
    const serial = store.state.config.config[0].c[0]
    store.commit('config/data', { id: 1, data: 'old' })
    let progressDuring
    rest.mockImplementation(async (path, method, query, headers, body) => {
      progressDuring = store.state.base.progress
      expect(store.getters['config/data'](serial)).toBeNull()
      expect([path, method, body]).toEqual(['/get', 'POST', serial.object])
      return { id: 1, data: '12345678' }
    })
    await store.dispatch('config/get', serial)
    expect(progressDuring).toEqual({ text: 'ui.getObject' })
    expect(store.state.base.progress).toBeNull()
    expect(store.getters['config/data'](serial)).toBe('12345678')
  })

  it('get failure closes progress, shows "ui." + the error and rejects', async () => {
    const store = testStore({ withMenu: true })
    rest.mockRejectedValue({ error: 'timeout' })
    await expect(store.dispatch('config/get', store.state.config.config[0].c[0])).rejects.toEqual({ error: 'timeout' })
    expect(store.state.base.progress).toBeNull()
    expect(store.state.base.errorText).toBe('ui.timeout')
  })

  it('action posts the descriptor and reports failures the same way', async () => {
    const store = testStore({ withMenu: true })
    const schedule = store.getters['config/findObject']('Schedule')
    rest.mockResolvedValueOnce(true)
    await expect(store.dispatch('config/action', schedule)).resolves.toBe(true)
    expect(rest).toHaveBeenCalledWith('/action', 'POST', null, {}, schedule.object)
    rest.mockRejectedValueOnce({ error: 'missing method Action' })
    await expect(store.dispatch('config/action', schedule)).rejects.toBeTruthy()
    expect(store.state.base.errorText).toBe('ui.missing method Action')
  })
})

describe('connecting', () => {
  const settings = { protocol: 'net', comPort: '', baudRate: 115200, netHost: 'h', netPort: '4041', timeout: 2, repeat: '3' }

  it('connects, takes the menu from the reply and closes the dialog', async () => {
    const store = testStore()
    store.commit('base/connectDialog', true)
    rest.mockResolvedValue({ connect: true, config: menu() })
    await store.dispatch('base/closeConnectDialog', { wish: true, settings })
    expect(rest).toHaveBeenCalledWith('/connect', 'POST', null, {}, {
      connect: true,
      settings: { ...settings, netPort: 4041, timeout: '2' },
    })
    expect(store.state.base.connected).toBe(true)
    expect(store.state.base.connectDialog).toBe(false)
    expect(store.state.config.config).toHaveLength(3)
  })

  it('a failed connect keeps the dialog open and shows the error as a key', async () => {
    const store = testStore()
    store.commit('base/connectDialog', true)
    rest.mockRejectedValue({ error: 'timeout' })
    await store.dispatch('base/closeConnectDialog', { wish: true, settings })
    expect(store.state.base.connectDialog).toBe(true)
    expect(store.state.base.errorText).toBe('timeout')
    expect(store.state.base.connected).toBe(false)
  })

  it('cancelling while not connected only closes the dialog', async () => {
    const store = testStore()
    store.commit('base/connectDialog', true)
    await store.dispatch('base/closeConnectDialog', { wish: false, settings })
    expect(rest).not.toHaveBeenCalled()
    expect(store.state.base.connectDialog).toBe(false)
  })

  it('the plug button disconnects when connected and keeps the menu', async () => {
    const store = testStore({ withMenu: true })
    store.commit('base/connected', true)
    rest.mockResolvedValue({ connect: false, config: null })
    await store.dispatch('base/plug')
    expect(rest).toHaveBeenCalledWith('/connect', 'POST', null, {}, { connect: false })
    expect(store.state.base.connected).toBe(false)
    expect(store.state.config.config).toHaveLength(3)
  })

  it('the plug button opens the dialog when not connected', async () => {
    const store = testStore()
    await store.dispatch('base/plug')
    expect(store.state.base.connectDialog).toBe(true)
    expect(rest).not.toHaveBeenCalled()
  })

  it('language and theme are kept across visits', async () => {
    const store = testStore()
    await store.dispatch('base/setLang', 'pl')
    await store.dispatch('base/setDark', false)
    expect([localStorage.getItem('lang'), localStorage.getItem('dark')]).toEqual(['pl', 'false'])
    expect(store.getters['config/le']('ui.connecting')).toBe('connecting-pl')
  })
})
