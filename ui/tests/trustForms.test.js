// The forms as an engineer can trust them: nothing invalid or unasked reaches the device, nothing
// is sent without a link, and what is shown is what the device holds.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { answerConfirm, flushPromises, mountWith, testStore, waitFor } from './helpers.js'
import { isEqual } from '../src/lib/isEqual.js'
import { dateTimeFormat } from '../src/lib/dateTimeFormat.js'
import { rest } from '../src/api/link.js'
import DevAddr from '../src/components/forms/DevAddr.vue'
import DevMode from '../src/components/forms/DevMode.vue'
import DateTime from '../src/components/forms/DateTime.vue'
import Schedule from '../src/components/forms/Schedule.vue'
import DeviceTable from '../src/components/forms/DeviceTable.vue'
import DevResults from '../src/components/forms/DevResults.vue'
import ImageTransfer from '../src/components/forms/ImageTransfer.vue'
import Restart from '../src/components/forms/Restart.vue'
import MenuDrawer from '../src/components/MenuDrawer.vue'
import ConnectDialog from '../src/components/ConnectDialog.vue'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn(), upload: vi.fn() }))

const obj = (id, flags = {}) => ({ id, set: null, get: null, action: null, clear: null, buttons: null, data: null, request: null, ...flags })

// One menu holding every view these tests mount, so the store's values reach them as in the page.
function pageStore({ connected = true } = {}) {
  const store = testStore()
  store.commit('config/config', [
    {
      le: 'Config',
      form: 'menu',
      c: [
        { le: 'DevAddr', form: 'DevAddr', object: obj(9, { get: true, set: true }) },
        { le: 'DevMode', form: 'DevMode', object: obj(3, { get: true, set: true }) },
        { le: 'DateTime', form: 'DateTime', object: obj(12, { get: true, set: true, buttons: ['setSystemTime'] }) },
        { le: 'Schedule', form: 'Schedule', object: obj(8, { get: true, set: true }) },
        { le: 'DevRestart', form: 'restart', object: obj(4, { action: true }) },
        { le: 'ImageTransfer', form: 'ImageTransfer', object: obj(13) },
      ],
    },
    {
      le: 'Devices',
      form: 'menu',
      c: [
        { le: 'DeviceTable', form: 'DeviceTable', object: obj(6, { get: true, action: 'rebuild', clear: true }) },
        { le: 'Results', form: 'Results', object: obj(7, { get: true }) },
      ],
    },
  ])
  store.commit('base/connected', connected)
  return store
}

function mountEntry(component, name, { store = pageStore(), data, attachTo } = {}) {
  const item = store.getters['config/findObject'](name)
  if (data !== undefined) store.commit('config/data', { id: item.object.id, data })
  const send = vi.fn()
  const wrapper = mountWith(component, {
    store,
    attachTo,
    propsData: { object: item },
    mocks: { $wsSend: send, $isEqual: isEqual, $DateTimeFormat: dateTimeFormat, $rest: rest },
  })
  const sent = (key) => send.mock.calls.filter(([k]) => k === key).map(([, v]) => v)
  return { store, wrapper, send, sent, item }
}

const disabled = (wrapper, selector) => wrapper.find(selector).attributes('disabled') === 'disabled'

const clock = { year: 2026, month: 12, day_of_month: 15, day_of_week: 2, hour: 10, minute: 20, second: 30, hundredths: 7, deviation: -120, status: 0 }

const meters = () => [
  { primary_addr: '5', secondary_addr: [120, 86, 52, 18], man_id: [182, 105], conf: [4, 3], version: '6', device_type: '7', flat: '15' },
  { primary_addr: '9', secondary_addr: [1, 0, 0, 0], man_id: [67, 4], conf: [0, 1], version: '2', device_type: '4', flat: '' },
]

beforeEach(() => {
  vi.clearAllMocks()
  localStorage.clear()
})

describe('without a linked device', () => {
  it.each([
    [DevAddr, 'DevAddr', '.addr-field input'],
    [DevMode, 'DevMode', '.mode-select input'],
    [DateTime, 'DateTime', '.year input'],
    [Schedule, 'Schedule', '.every input'],
  ])('%o shown after a disconnect sends nothing, has its controls disabled, and reads once linked', async (component, name, control) => {
    const store = pageStore({ connected: false })
    const data = name === 'DateTime' ? clock : name === 'Schedule' ? { every: 2, date_time: { ...clock, minute: 5 } } : 3
    const { wrapper, send, sent } = mountEntry(component, name, { store, data })
    await wrapper.vm.$nextTick()
    expect(send).not.toHaveBeenCalled()
    expect(disabled(wrapper, control)).toBe(true)
    expect(disabled(wrapper, '.action-get')).toBe(true)
    store.commit('base/connected', true)
    await wrapper.vm.$nextTick()
    expect(sent('getObject').map((d) => d.id)).toEqual([wrapper.vm.id])
  })

  it('the meter table, the firmware form and the identification panel send nothing', async () => {
    const store = pageStore({ connected: false })
    const table = mountEntry(DeviceTable, 'DeviceTable', { store, data: meters() })
    const image = mountEntry(ImageTransfer, 'ImageTransfer', { store })
    store.commit('config/config', [{ le: 'Identification', form: 'menuDevice', c: [{ le: 'DevSerialNumber', object: obj(1, { get: true }) }] }])
    const drawer = mountWith(MenuDrawer, { store })
    await waitFor(() => expect(drawer.find('.menu-device').exists()).toBe(true))
    await flushPromises()
    expect(table.send).not.toHaveBeenCalled()
    expect(image.send).not.toHaveBeenCalled()
    expect(rest).not.toHaveBeenCalled()
    expect(disabled(table.wrapper, '.add-meter')).toBe(true)
    expect(disabled(table.wrapper, 'tr.meter .flat input')).toBe(true)
    expect(table.wrapper.find('.empty-table').exists()).toBe(false)
  })
})

describe('only valid values are written', () => {
  it.each([
    ['999', false],
    ['-1', false],
    ['1.5', false],
    ['255', true],
    ['0', true],
  ])('device address %s: writable %s', async (typed, writable) => {
    const { wrapper, sent } = mountEntry(DevAddr, 'DevAddr', { data: 7 })
    await wrapper.find('.addr-field input').setValue(typed)
    expect(disabled(wrapper, '.action-set')).toBe(!writable)
    wrapper.vm.onAction('set')
    expect(sent('setObject')).toHaveLength(writable ? 1 : 0)
  })

  it.each([
    ['.day-of-month input', '32'],
    ['.day-of-month input', '31', { month: 2 }],
    ['.hour input', '25'],
    ['.hour input', '24'],
    ['.minute input', '62'],
    ['.second input', '60'],
    ['.year input', '1999'],
  ])('a clock with %s = %s is not written', async (field, typed, data = {}) => {
    const { wrapper, sent } = mountEntry(DateTime, 'DateTime', { data: { ...clock, ...data } })
    await wrapper.vm.$nextTick()
    expect(disabled(wrapper, '.action-set')).toBe(false)
    await wrapper.find(field).setValue(typed)
    expect(disabled(wrapper, '.action-set')).toBe(true)
    wrapper.vm.onAction('set')
    expect(sent('setObject')).toEqual([])
  })

  it('a changed date is written with its own day of week', async () => {
    const { wrapper, sent } = mountEntry(DateTime, 'DateTime', { data: clock })
    await wrapper.vm.$nextTick()
    await wrapper.find('.day-of-month input').setValue('20') // Sunday, 20 December 2026
    await wrapper.find('.action-set').trigger('click')
    expect(sent('setObject')[0].request).toMatchObject({ day_of_month: 20, day_of_week: 7 })
  })

  it('a reading in the background never overwrites a field being edited; a reading asked for does', async () => {
    const { store, wrapper } = mountEntry(DateTime, 'DateTime', { data: clock })
    await wrapper.vm.$nextTick()
    await wrapper.find('.hour input').setValue('11')
    store.commit('config/data', { id: 12, data: { ...clock, minute: 21 } })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.hour input').element.value).toBe('11')
    expect(wrapper.find('.minute input').element.value).toBe('21')
    await wrapper.find('.action-get').trigger('click')
    store.commit('config/data', { id: 12, data: { ...clock, minute: 22 } })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.hour input').element.value).toBe('10')
  })

  it('a schedule minute of 0 is marked and not written', async () => {
    const { wrapper, sent } = mountEntry(Schedule, 'Schedule', { data: { every: 2, date_time: { ...clock, minute: 5 } } })
    await wrapper.vm.$nextTick()
    await wrapper.find('.minute input').setValue('0')
    expect(disabled(wrapper, '.action-set')).toBe(true)
    wrapper.vm.onAction('set')
    expect(sent('setObject')).toEqual([])
    await wrapper.find('.minute input').setValue('15')
    await wrapper.find('.action-set').trigger('click')
    expect(sent('setObject').map((m) => m.request.date_time.minute)).toEqual([15])
  })
})

describe('the meter table shows the device\'s truth', () => {
  async function table(store = pageStore()) {
    const view = mountEntry(DeviceTable, 'DeviceTable', { store, data: meters() })
    await view.wrapper.vm.$nextTick()
    view.send.mockClear()
    return view
  }
  const order = (send) => send.mock.calls.map(([key]) => key)

  it('adding a meter reads the table again', async () => {
    const { wrapper, send } = await table()
    wrapper.vm.onNewDevice(true, { primary_addr: '0', secondaryAddr: '12345679' })
    expect(order(send)).toEqual(['setObject', 'getDeviceTable'])
  })

  it.each([
    ['clear', 'clearObject', 'ui.confirmClear'],
    ['action', 'actionObject', 'ui.confirmRebuild'],
  ])('%s asks first, then changes the device and reads the table again; a refusal sends nothing', async (button, message, question) => {
    const { store, wrapper, send } = await table()
    await wrapper.find('.action-' + button).trigger('click')
    expect((await answerConfirm(store, false)).text).toBe(question)
    expect(send).not.toHaveBeenCalled()
    await wrapper.find('.action-' + button).trigger('click')
    await answerConfirm(store, true)
    expect(order(send)).toEqual([message, 'getDeviceTable'])
  })

  it('a typed flat survives the rows being rebuilt from the table', async () => {
    const { store, wrapper } = await table()
    wrapper.vm.setFlat(wrapper.vm.lines[0].row, '12a')
    // Any later report of the table rebuilds the rows from the stored value.
    store.commit('config/data', { id: 6, data: [...store.state.config.model[6].data] })
    await wrapper.vm.$nextTick()
    expect(wrapper.vm.lines[0].row.flat).toBe('12a')
  })

  it('an empty table says why it is empty', async () => {
    const { store, wrapper } = await table()
    store.commit('config/le', { ui: { emptyTable: { en: 'empty, rebuild' } } })
    store.commit('config/data', { id: 6, data: [] })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.empty-table').text()).toBe('empty, rebuild')
  })
})

describe('double-click in the meter table', () => {
  it('in the flat field selects text and stays; on the row opens the meter\'s results, one meter, read at once', async () => {
    const store = pageStore()
    const { wrapper } = mountEntry(DeviceTable, 'DeviceTable', { store, data: meters() })
    await wrapper.vm.$nextTick()
    await wrapper.find('tr.meter .flat input').trigger('dblclick')
    expect(store.state.config.currentObject).toEqual({})
    const results = mountEntry(DevResults, 'Results', { store })
    results.wrapper.vm.request.allDevices = true
    await wrapper.find('tr.meter td.address').trigger('dblclick')
    await results.wrapper.vm.$nextTick()
    expect(store.state.config.currentObject.le).toBe('Results')
    expect(results.wrapper.vm.request.allDevices).toBe(false)
    const [descriptor] = results.sent('readFlash')
    expect(JSON.parse(descriptor.request).dev_id.secondary_addr).toEqual([120, 86, 52, 18])
  })
})

describe('destructive steps ask first', () => {
  it('restart: a refusal posts nothing', async () => {
    const { store, wrapper } = mountEntry(Restart, 'DevRestart')
    await wrapper.find('.restart-button').trigger('click')
    expect((await answerConfirm(store, false)).title).toBe('ui.confirmRestartTitle')
    expect(rest).not.toHaveBeenCalled()
  })

  it('firmware: a refusal sends no transfer; a verification failure after a transfer is an error', async () => {
    const { store, wrapper, sent } = mountEntry(ImageTransfer, 'ImageTransfer')
    wrapper.findComponent({ name: 'v-file-input' }).vm.$emit('change', new File([new Uint8Array([1, 2])], 'fw.bin'))
    await waitFor(() => expect(sent('imageTransfer')).toHaveLength(2))
    await wrapper.find('.transfer-button').trigger('click')
    await answerConfirm(store, false)
    expect(sent('imageTransfer').filter((m) => m.action)).toEqual([])
    await wrapper.find('.transfer-button').trigger('click')
    await answerConfirm(store, true)
    expect(sent('imageTransfer').filter((m) => m.action)).toHaveLength(1)
    for (const status of [1, 2, 4]) store.commit('state/ImageTransferStatus', status)
    await wrapper.vm.$nextTick()
    expect(store.state.base.errorText).toBe('ui.imageVerificationFailed')
  })
})

describe('connect dialog', () => {
  async function openDialog(settings) {
    localStorage.setItem('connSettings', JSON.stringify({ protocol: 'net', netHost: '10.0.0.5', netPort: 4041, ...settings }))
    const store = testStore()
    const wsSend = vi.fn()
    const wrapper = mountWith(ConnectDialog, { store, mocks: { $wsSend: wsSend }, attachTo: document.body })
    store.commit('base/connectDialog', true)
    await wrapper.vm.$nextTick()
    return { store, wrapper, wsSend }
  }

  it.each([
    [{ netHost: ' ' }, '.net-host'],
    [{ netPort: 0 }, '.net-port'],
    [{ netPort: 65536 }, '.net-port'],
    [{ timeout: '0' }, '.timeout'],
  ])('refuses %o in the dialog with a message', async (settings, field) => {
    const { wrapper } = await openDialog(settings)
    await wrapper.find('.connect-dialog .agree').trigger('click')
    await flushPromises()
    expect(rest).not.toHaveBeenCalled()
    expect(wrapper.find('.connect-refusal').text()).toBe('ui.connectRefused')
    expect(wrapper.find(field + ' .v-messages').text()).toMatch(/^ui\.invalid_/)
    wrapper.destroy()
  })

  it('names the time-out\'s unit, asks for ports on keyboard focus, and takes the keyboard back after an error', async () => {
    localStorage.setItem('connSettings', JSON.stringify({ protocol: 'serial' }))
    const store = testStore()
    store.commit('config/le', { ui: { seconds: { en: 's' } } })
    const wsSend = vi.fn()
    const wrapper = mountWith(ConnectDialog, { store, mocks: { $wsSend: wsSend }, attachTo: document.body })
    store.commit('base/connectDialog', true)
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.timeout .v-text-field__suffix').text()).toBe('s')
    wsSend.mockClear()
    await wrapper.find('.com-port input').trigger('focus')
    expect(wsSend).toHaveBeenCalledWith('ports', 'get')
    store.commit('base/errorText', 'ui.EOF')
    await wrapper.vm.$nextTick()
    document.activeElement?.blur()
    store.commit('base/errorText', '')
    await wrapper.vm.$nextTick()
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.connect-dialog').element.contains(document.activeElement)).toBe(true)
    wrapper.destroy()
  })

  it('Enter while an error is shown over it does not connect again', async () => {
    const { store, wrapper } = await openDialog({})
    store.commit('base/errorText', 'ui.timeout')
    await wrapper.find('.connect-dialog').trigger('keydown', { key: 'Enter' })
    expect(rest).not.toHaveBeenCalled()
    wrapper.destroy()
  })
})

describe('layout in a narrow window', () => {
  it('the device-mode form wraps its select and description instead of squeezing them', async () => {
    const { wrapper } = mountEntry(DevMode, 'DevMode', { data: 3 })
    await wrapper.vm.$nextTick()
    const row = wrapper.find('.mode-select').element.parentElement
    expect(row.classList.contains('flex-wrap')).toBe(true)
    expect(row.classList.contains('flex-nowrap')).toBe(false)
    for (const part of ['.mode-select', '.mode-description']) expect(wrapper.find(part).element.style.minWidth).toBe('260px')
  })
})
