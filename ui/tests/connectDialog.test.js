import { beforeEach, describe, expect, it, vi } from 'vitest'
import ConnectDialog from '../src/components/ConnectDialog.vue'
import { rest } from '../src/api/link.js'
import { mountWith, testStore } from './helpers.js'
import { restoreSettings, settingsRecord } from '../src/lib/connSettings.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

beforeEach(() => {
  vi.clearAllMocks()
  localStorage.clear()
})

async function openDialog(store = testStore()) {
  const wsSend = vi.fn()
  const wrapper = mountWith(ConnectDialog, { store, mocks: { $wsSend: wsSend } })
  store.commit('base/connectDialog', true)
  await wrapper.vm.$nextTick()
  return { wrapper, store, wsSend }
}

const shown = (wrapper) => ['protocol', 'com-port', 'baud-rate', 'net-host', 'net-port', 'timeout', 'repeat'].filter((c) => wrapper.find('.' + c).exists())

describe('connect dialog', () => {
  it('starts from the defaults and asks for the ports each time it opens', async () => {
    const { wrapper, store, wsSend } = await openDialog()
    expect(wrapper.vm.settings).toEqual({ protocol: 'serial', comPort: '', baudRate: 115200, netHost: '', netPort: 4041, timeout: '2', repeat: '2' })
    expect(shown(wrapper)).toEqual(['protocol', 'com-port', 'baud-rate', 'timeout', 'repeat'])
    expect(wsSend).toHaveBeenCalledWith('ports', 'get')
    store.commit('base/connectDialog', false)
    await wrapper.vm.$nextTick()
    store.commit('base/connectDialog', true)
    await wrapper.vm.$nextTick()
    expect(wsSend).toHaveBeenCalledTimes(2)
  })

  it('lays stored settings over the defaults', async () => {
    localStorage.setItem('connSettings', JSON.stringify({ protocol: 'net', netHost: '10.0.0.5', extra: 1 }))
    const { wrapper } = await openDialog()
    expect(wrapper.vm.settings).toEqual({ protocol: 'net', comPort: '', baudRate: 115200, netHost: '10.0.0.5', netPort: 4041, timeout: '2', repeat: '2' })
  })

  it('"net" shows host and port, and still sends port and baud rate, with numbers and texts as the service needs', async () => {
    const { wrapper } = await openDialog()
    wrapper.vm.settings.protocol = 'net'
    await wrapper.vm.$nextTick()
    expect(shown(wrapper)).toEqual(['protocol', 'net-host', 'net-port', 'timeout', 'repeat'])
    await wrapper.find('.net-host input').setValue('127.0.0.1')
    await wrapper.find('.net-port input').setValue('4050')
    await wrapper.find('.timeout input').setValue('5')
    rest.mockResolvedValue({ connect: true, config: [] })
    await wrapper.find('.v-dialog__content').trigger('keydown', { key: 'Enter' })
    expect(rest).toHaveBeenCalledTimes(1)
    const body = rest.mock.calls[0][4]
    expect(body).toEqual({
      connect: true,
      settings: { protocol: 'net', comPort: '', baudRate: 115200, netHost: '127.0.0.1', netPort: 4050, timeout: '5', repeat: '2' },
    })
    expect(JSON.parse(localStorage.getItem('connSettings')).netPort).toBe(4050)
  })

  it('Enter and Escape inside an open drop-down list leave the dialog alone', async () => {
    const { wrapper, store } = await openDialog()
    const protocol = wrapper.find('.protocol')
    protocol.element.classList.add('v-select--is-menu-active')
    await protocol.find('input').trigger('keydown', { key: 'Enter' })
    await protocol.find('input').trigger('keydown', { key: 'Escape' })
    expect(rest).not.toHaveBeenCalled()
    expect(store.state.base.connectDialog).toBe(true)
  })

  it('Escape while not connected closes without sending', async () => {
    const { wrapper, store } = await openDialog()
    await wrapper.find('.v-dialog__content').trigger('keydown', { key: 'Escape' })
    await wrapper.vm.$nextTick()
    expect(rest).not.toHaveBeenCalled()
    expect(store.state.base.connectDialog).toBe(false)
    expect(localStorage.getItem('connSettings')).not.toBeNull()
  })

  it('shows the protocols of the list type and the labels in the current language', async () => {
    const store = testStore({ lang: 'ru' })
    const { wrapper } = await openDialog(store)
    expect(wrapper.vm.protocols).toEqual([
      { value: 'net', text: 'Net-ru' },
      { value: 'serial', text: 'Serial-ru' },
    ])
    expect(wrapper.find('.protocol').text()).toContain('Select a protocol-ru')
    expect(wrapper.find('.agree').text()).toBe('agree-ru')
  })
})

describe('settings record', () => {
  it.each([
    ['texts from number fields', { netPort: '4041', baudRate: '9600', timeout: '2', repeat: '3' }, { netPort: 4041, baudRate: 9600, timeout: '2', repeat: '3' }],
    ['numbers from older stored settings', { netPort: 4041, baudRate: 115200, timeout: 2, repeat: 0 }, { netPort: 4041, baudRate: 115200, timeout: '2', repeat: '0' }],
  ])('%s', (_, given, expected) => {
    const record = settingsRecord({ ...restoreSettings(null), ...given })
    expect(record).toMatchObject(expected)
    expect(Object.keys(record)).toHaveLength(7)
  })
})
