import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { answerConfirm, flushPromises, mountWith, testStore, waitFor } from './helpers.js'
import { catalogue, types } from './fixtures.js'
import { isEqual } from '../src/lib/isEqual.js'
import { dateTimeFormat } from '../src/lib/dateTimeFormat.js'
import { rest } from '../src/api/link.js'
import Actions from '../src/components/forms/Actions.vue'
import DevSerial from '../src/components/forms/DevSerial.vue'
import DevMode from '../src/components/forms/DevMode.vue'
import DevAddr from '../src/components/forms/DevAddr.vue'
import DevAddrMode from '../src/components/forms/DevAddrMode.vue'
import DstEnable from '../src/components/forms/DstEnable.vue'
import DateTime from '../src/components/forms/DateTime.vue'
import DateTimeWildcard from '../src/components/forms/DateTimeWildcard.vue'
import Schedule from '../src/components/forms/Schedule.vue'
import ImageTransfer from '../src/components/forms/ImageTransfer.vue'
import Restart from '../src/components/forms/Restart.vue'
import Test from '../src/components/forms/Test.vue'
import ValuesGrid from '../src/components/forms/ValuesGrid.vue'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

const le = (en) => ({ en, ru: en, ua: en, pl: en })
const list = (names) => Object.fromEntries(Object.entries(names).map(([k, v]) => [k, le(v)]))

// The test catalogue plus the lists and labels the setting forms use.
function formStore({ connected = true } = {}) {
  const store = testStore()
  const texts = catalogue()
  Object.assign(texts.ui, { get: le('read'), set: le('write'), scheduleRead: le('read immediately'), setSystemTime: le('set system time') })
  Object.assign(texts.items, {
    dev_mode: list({ 1: 'transparent', 3: 'master', 4: 'extension' }),
    date_time_every: list({ 0: 'never', 1: 'every second', 2: 'every minute', 3: 'every hour', 4: 'every sec. min. hour' }),
    days_of_week: list({ 1: 'Mon', 2: 'Tue', 3: 'Wed', 4: 'Thu', 5: 'Fri', 6: 'Sat', 7: 'Sun', 255: 'FF' }),
  })
  const lists = types()
  for (const name of ['dev_mode', 'date_time_every', 'days_of_week']) lists[name] = { type: 'list', items: name }
  store.commit('config/le', texts)
  store.commit('config/types', lists)
  store.commit('base/connected', connected)
  return store
}

const descriptor = (id, flags = {}) => ({ id, set: null, get: null, action: null, clear: null, buttons: null, data: null, request: null, ...flags })

// Mounts a form on a one-entry menu, so the store's data and request reach it as in the application.
function mountForm(component, object, { store = formStore(), data, form = 'X' } = {}) {
  const item = { le: 'Entry', form, object }
  store.commit('config/config', [item])
  if (data !== undefined) store.commit('config/data', { id: object.id, data })
  const send = vi.fn()
  const wrapper = mountWith(component, {
    store,
    propsData: { object: store.state.config.config[0] },
    mocks: { $wsSend: send, $isEqual: isEqual, $DateTimeFormat: dateTimeFormat },
  })
  return { store, wrapper, send, sent: (key) => send.mock.calls.filter(([k]) => k === key).map(([, v]) => v) }
}

const clock = {
  year: 2026,
  month: 12,
  day_of_month: 15,
  day_of_week: 2,
  hour: 10,
  minute: 20,
  second: 30,
  hundredths: 7,
  deviation: -120,
  status: 0,
}

beforeEach(() => {
  vi.clearAllMocks()
})

afterEach(() => {
  vi.useRealTimers()
})

describe('button bar', () => {
  const buttonState = (wrapper) =>
    wrapper.findAll('button').wrappers.map((b) => [b.text(), b.attributes('disabled') === undefined])

  it.each([
    ['read only', descriptor(1, { get: true }), [['read', true]]],
    ['read and write', descriptor(3, { get: true, set: true }), [['read', true], ['write', false]]],
    ['a named action', descriptor(8, { action: 'scheduleRead' }), [['read immediately', true]]],
    ['a plain action and clear', descriptor(6, { action: true, clear: true }), [['ui.action', true], ['ui.clear', true]]],
    ['an extra button', descriptor(12, { buttons: ['setSystemTime'] }), [['set system time', false]]],
    ['no flags', descriptor(13), []],
  ])('%s: shows the flagged buttons', (_, object, expected) => {
    const wrapper = mountWith(Actions, { store: formStore(), propsData: { descriptor: object, modified: false } })
    expect(buttonState(wrapper)).toEqual(expected)
  })

  it.each([
    ['not connected', false, false, [false, false, false, false]],
    ['connected, nothing to write', true, false, [true, false, true, false]],
    ['connected and modified', true, true, [true, true, true, true]],
  ])('%s: read and action follow the link, write and extras follow the change', (_, connected, modified, enabled) => {
    const object = descriptor(12, { get: true, set: true, action: true, buttons: ['setSystemTime'] })
    const wrapper = mountWith(Actions, { store: formStore({ connected }), propsData: { descriptor: object, modified } })
    expect(buttonState(wrapper).map(([, on]) => on)).toEqual(enabled)
  })

  it('write is enabled only while the pending value differs from the one read and a device is linked', async () => {
    const { store, wrapper } = mountForm(DevAddr, descriptor(9, { get: true, set: true }))
    store.commit('config/data', { id: 9, data: 5 })
    await wrapper.vm.$nextTick()
    const write = () => wrapper.find('.action-set')
    expect(write().attributes('disabled')).toBe('disabled')
    store.commit('config/request', { id: 9, request: 6 })
    await wrapper.vm.$nextTick()
    expect(write().attributes('disabled')).toBeUndefined()
    store.commit('config/request', { id: 9, request: '5' })
    await wrapper.vm.$nextTick()
    expect(write().attributes('disabled')).toBe('disabled')
    store.commit('config/request', { id: 9, request: 7 })
    store.commit('base/connected', false)
    await wrapper.vm.$nextTick()
    expect(write().attributes('disabled')).toBe('disabled')
  })
})

describe('reading', () => {
  it.each([
    ['DevSerial', DevSerial, 1, 'old', true],
    ['DevMode', DevMode, 3, 3, true],
    ['DevAddr', DevAddr, 9, 5, true],
    ['DevAddrMode', DevAddrMode, 11, 1, true],
    ['DstEnable', DstEnable, 17, true, false],
    ['DateTime', DateTime, 12, clock, false],
    ['Schedule', Schedule, 8, { every: 1, date_time: clock }, false],
  ])('%s reads when shown; blanks the old value first: %s', (_, component, id, old, blanks) => {
    const { store, sent } = mountForm(component, descriptor(id, { get: true }), { data: old })
    expect(sent('getObject')).toEqual([expect.objectContaining({ id })])
    expect(sent('getObject')[0].background).toBeUndefined()
    expect(store.getters['config/model'](id)).toEqual(blanks ? null : old)
  })

  it('reads again when the form is given another entry', async () => {
    const { wrapper, sent } = mountForm(DevAddr, descriptor(9, { get: true }))
    await wrapper.setProps({ object: { le: 'Other', form: 'DevAddr', object: descriptor(9, { get: true }) } })
    expect(sent('getObject')).toHaveLength(2)
  })
})

describe('simple value forms', () => {
  it('the serial number is written as typed, with the whole description', async () => {
    const { wrapper, sent } = mountForm(DevSerial, descriptor(1, { get: true, set: true }))
    await wrapper.find('.serial-field input').setValue('12345678901234567890')
    await wrapper.find('.action-set').trigger('click')
    expect(sent('setObject')).toEqual([expect.objectContaining({ id: 1, request: '12345678901234567890', set: true })])
  })

  it.each([
    ['a typed address is a number', DevAddr, 9, '.addr-field input', (w) => w.setValue('17'), 17],
    ['an emptied address leaves nothing to write', DevAddr, 9, '.addr-field input', (w) => w.setValue(''), null],
    ['ticking the addressing switch', DevAddrMode, 11, '.addr-mode-box input', (w) => w.setChecked(true), 1],
    ['unticking it', DevAddrMode, 11, '.addr-mode-box input', (w) => w.setChecked(false), 0],
  ])('%s', async (_, component, id, selector, act, request) => {
    const { store, wrapper } = mountForm(component, descriptor(id, { get: true, set: true }))
    store.commit('config/data', { id, data: id === 11 ? (request === 1 ? 0 : 1) : 5 })
    await wrapper.vm.$nextTick()
    await act(wrapper.find(selector))
    expect(store.state.config.model[id].request).toBe(request)
  })

  it.each([
    [1, true, 'img/master2_bl.svg'],
    [3, true, 'img/transfer2_bl.svg'],
    [4, false, 'img/expansion2_wt.svg'],
    [2, true, null],
  ])('mode %s (dark %s) shows %s', async (mode, dark, picture) => {
    const store = formStore()
    store.commit('base/dark', dark)
    const { wrapper } = mountForm(DevMode, descriptor(3, { get: true }), { store })
    store.commit('config/data', { id: 3, data: mode })
    await wrapper.vm.$nextTick()
    const img = wrapper.find('.mode-picture')
    expect(img.exists() ? img.attributes('src') : null).toBe(picture)
    expect(wrapper.find('.mode-description textarea').element.value !== '').toBe(picture !== null)
  })

  it('a pending mode is described and pictured over the one read', async () => {
    const { store, wrapper } = mountForm(DevMode, descriptor(3, { get: true, set: true }))
    store.commit('config/data', { id: 3, data: 1 })
    store.commit('config/request', { id: 3, request: 4 })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.mode-picture').attributes('src')).toBe('img/expansion2_bl.svg')
  })
})

describe('daylight-saving switch', () => {
  it('takes the value read, and writes through "dstEnable", never "setObject"', async () => {
    const { store, wrapper, send, sent } = mountForm(DstEnable, descriptor(17, { get: true, set: true }))
    store.commit('config/data', { id: 17, data: true })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.dst-box input').element.checked).toBe(true)
    expect(store.state.config.model[17].request).toBe(true)
    await wrapper.find('.dst-box input').setChecked(false)
    expect(store.state.config.model[17].request).toBe(false)
    await wrapper.find('.action-set').trigger('click')
    expect(sent('dstEnable')).toEqual([false])
    expect(send.mock.calls.map(([k]) => k)).not.toContain('setObject')
  })
})

describe('clock', () => {
  const zone = process.env.TZ
  afterEach(() => {
    process.env.TZ = zone
  })

  it.each([
    ['a Sunday in summer, two hours east', 'Europe/Kyiv', '2026-07-05T09:08:07.456Z', { day_of_week: 0, hour: 12, deviation: -180, status: 128 }],
    ['a Monday in winter there', 'Europe/Kyiv', '2026-01-05T09:08:07.456Z', { day_of_week: 1, hour: 11, deviation: -120, status: 0 }],
    ['a Sunday in a zone without summer time', 'UTC', '2026-07-05T09:08:07.456Z', { day_of_week: 0, hour: 9, deviation: 0, status: 0 }],
    ['a Saturday west of UTC in summer', 'America/New_York', '2026-07-04T09:08:07.456Z', { day_of_week: 6, hour: 5, deviation: 240, status: 128 }],
  ])('set system time on %s sends the browser clock', async (_, tz, instant, expected) => {
    process.env.TZ = tz
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(instant))
    const { wrapper, sent } = mountForm(DateTime, descriptor(12, { get: true, set: true, buttons: ['setSystemTime'] }), { data: clock })
    await wrapper.vm.$nextTick()
    await wrapper.find('.action-setSystemTime').trigger('click')
    const [write] = sent('setObject')
    expect(write.id).toBe(12)
    expect(write.request).toEqual({
      year: 2026,
      month: Number(instant.slice(5, 7)),
      day_of_month: Number(instant.slice(8, 10)),
      minute: 8,
      second: 7,
      hundredths: 45,
      ...expected,
    })
  })

  it('arriving data fills the fields and offers the browser time, so write is enabled', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date('2026-12-15T10:00:00Z'))
    const { store, wrapper } = mountForm(DateTime, descriptor(12, { get: true, set: true }))
    expect(wrapper.find('.year').exists()).toBe(false)
    store.commit('config/data', { id: 12, data: clock })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.year input').element.value).toBe('2026')
    expect(store.state.config.model[12].request).toMatchObject({ year: 2026, month: 12, day_of_month: 15, minute: 0 })
    expect(wrapper.find('.action-set').attributes('disabled')).toBeUndefined()
  })

  it('write sends the fields as shown, as numbers, with hundredths, deviation and status as read', async () => {
    const { wrapper, sent } = mountForm(DateTime, descriptor(12, { get: true, set: true }), { data: clock })
    await wrapper.vm.$nextTick()
    await wrapper.find('.hour input').setValue('23')
    await wrapper.find('.year input').setValue('2027')
    await wrapper.find('.action-set').trigger('click')
    // 15 December 2027 is a Wednesday: the day of week follows the date.
    expect(sent('setObject')).toEqual([{ id: 12, request: { ...clock, hour: 23, year: 2027, day_of_week: 3 } }])
  })

  it('shows the device time in the browser zone (its fields plus the deviation are UTC), not the edited fields', async () => {
    process.env.TZ = 'UTC'
    const { wrapper } = mountForm(DateTime, descriptor(12, { get: true }), { data: { ...clock, hour: 3, minute: 0, second: 0, deviation: -180 } })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.local-time input').element.value).toBe(dateTimeFormat(Date.UTC(2026, 11, 15, 0, 0, 0)))
    expect(wrapper.find('.local-time label').text()).toBe('ui.local_time (0)')
    await wrapper.find('.hour input').setValue('9')
    expect(wrapper.find('.local-time input').element.value).toBe(dateTimeFormat(Date.UTC(2026, 11, 15, 0, 0, 0)))
  })

  it('online reads at once and every second in the background, until unticked or the link is lost, and not without a link', async () => {
    vi.useFakeTimers()
    const { store, wrapper, sent } = mountForm(DateTime, descriptor(12, { get: true }), { data: clock })
    await wrapper.vm.$nextTick()
    const reads = () => sent('getObject').filter((d) => d.background === true).length
    await wrapper.find('.online input').setChecked(true)
    expect(reads()).toBe(1)
    vi.advanceTimersByTime(3000)
    expect(reads()).toBe(4)
    await wrapper.find('.online input').setChecked(false)
    vi.advanceTimersByTime(3000)
    expect(reads()).toBe(4)
    await wrapper.find('.online input').setChecked(true)
    store.commit('base/connected', false)
    await wrapper.vm.$nextTick()
    vi.advanceTimersByTime(3000)
    expect(reads()).toBe(5)
    expect(wrapper.find('.online input').element.checked).toBe(false)
    expect(wrapper.find('.online input').attributes('disabled')).toBe('disabled')
    wrapper.vm.online = true
    await wrapper.vm.$nextTick()
    vi.advanceTimersByTime(3000)
    expect(reads()).toBe(5)
    expect(sent('getObject').filter((d) => d.background !== true)).toHaveLength(1)
  })
})

describe('daylight-saving rule', () => {
  const rule = { year: 65535, month: 3, day_of_month: 254, day_of_week: 7, hour: 3, minute: 0, second: 0, hundredths: 0, deviation: 0, status: 0 }

  it('shows any year as "FFFF" and sends it back as 65535, with wildcards as their codes', async () => {
    const { wrapper, sent } = mountForm(DateTimeWildcard, descriptor(18, { get: true, set: true }), { data: rule })
    await wrapper.vm.$nextTick()
    expect(wrapper.vm.fields.year).toBe('FFFF')
    wrapper.vm.fields.month = 255
    wrapper.vm.fields.day_of_month = 'FD'
    wrapper.vm.fields.hour = '4'
    await wrapper.vm.$nextTick()
    await wrapper.find('.action-set').trigger('click')
    expect(sent('setObject')).toEqual([{ id: 18, request: { ...rule, month: 255, day_of_month: 253, hour: 4 } }])
  })

  it('a year typed as text is sent as a number; an unchanged rule leaves write disabled', async () => {
    const { store, wrapper } = mountForm(DateTimeWildcard, descriptor(19, { get: true, set: true }), { data: rule })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.action-set').attributes('disabled')).toBe('disabled')
    wrapper.vm.fields.year = '2030'
    await wrapper.vm.$nextTick()
    expect(store.state.config.model[19].request.year).toBe(2030)
    expect(wrapper.find('.action-set').attributes('disabled')).toBeUndefined()
  })

  it('an entry without an object description shows nothing and sends nothing', () => {
    const store = formStore()
    const { wrapper, send } = mountForm(DateTimeWildcard, undefined, { store })
    expect(wrapper.find('input').exists()).toBe(false)
    expect(send).not.toHaveBeenCalled()
  })
})

describe('schedule', () => {
  const never = { every: 0, date_time: { ...clock, hour: 255, minute: 255, second: 255 } }
  const fieldsShown = (wrapper) => ['hour', 'minute', 'second'].filter((k) => wrapper.find('.' + k).exists())

  it.each([
    [2, ['minute'], { hour: 255, minute: 60, second: 255 }],
    [1, ['second'], { hour: 255, minute: 255, second: 60 }],
    [3, ['hour'], { hour: 24, minute: 255, second: 255 }],
    [4, ['hour', 'minute', 'second'], { hour: 24, minute: 60, second: 60 }],
  ])('choosing %s after "never" shows %j, limited; the others hold 255', async (every, shown, time) => {
    const { store, wrapper, sent } = mountForm(Schedule, descriptor(8, { get: true, set: true }), { data: never })
    await wrapper.vm.$nextTick()
    expect(fieldsShown(wrapper)).toEqual([])
    wrapper.findComponent({ name: 'v-select' }).vm.$emit('change', every)
    await wrapper.vm.$nextTick()
    expect(fieldsShown(wrapper)).toEqual(shown)
    const request = { every, date_time: { ...never.date_time, ...time } }
    expect(store.state.config.model[8].request).toEqual(request)
    await wrapper.find('.action-set').trigger('click')
    expect(sent('setObject')).toEqual([{ id: 8, request }])
  })

  it('a choice keeps the values that fit and hides the fields of other periods', async () => {
    const { store, wrapper } = mountForm(Schedule, descriptor(8, { get: true, set: true }), {
      data: { every: 4, date_time: { ...clock, hour: 2, minute: 30, second: 15 } },
    })
    await wrapper.vm.$nextTick()
    expect(store.state.config.model[8].request).toBe(null)
    wrapper.findComponent({ name: 'v-select' }).vm.$emit('change', 2)
    await wrapper.vm.$nextTick()
    expect(store.state.config.model[8].request.date_time).toMatchObject({ hour: 255, minute: 30, second: 255 })
  })

  it('"read immediately" sends the action with the description', async () => {
    const { wrapper, sent } = mountForm(Schedule, descriptor(8, { get: true, action: 'scheduleRead' }), { data: never })
    await wrapper.find('.action-action').trigger('click')
    expect(sent('actionObject')).toEqual([expect.objectContaining({ id: 8 })])
  })
})

describe('firmware transfer', () => {
  const file = () => new File([new Uint8Array([0, 1, 2, 250])], 'fw.bin')

  it('announces on show and on a chosen file; only the button transfers', async () => {
    const { store, wrapper, sent } = mountForm(ImageTransfer, descriptor(13), { form: 'ImageTransfer' })
    expect(sent('imageTransfer')).toEqual([{ image: null }])
    expect(wrapper.find('.transfer-button').attributes('disabled')).toBe('disabled')
    wrapper.findComponent({ name: 'v-file-input' }).vm.$emit('change', file())
    await waitFor(() => expect(sent('imageTransfer')).toEqual([{ image: null }, { image: 'AAEC+g==' }]))
    await wrapper.find('.transfer-button').trigger('click')
    await answerConfirm(store)
    // Counted in the progress window, where it can be cancelled.
    expect(sent('imageTransfer').slice(2)).toEqual([{ image: 'AAEC+g==', action: 1, background: false }])
    wrapper.findComponent({ name: 'v-file-input' }).vm.$emit('change', null)
    await flushPromises()
    expect(sent('imageTransfer').slice(3)).toEqual([{ image: [] }])
    expect(wrapper.find('.transfer-button').attributes('disabled')).toBe('disabled')
  })

  it('names the reported status, and none while it is unknown', async () => {
    const { store, wrapper } = mountForm(ImageTransfer, descriptor(13))
    expect(wrapper.find('.image-status .v-select__selection').exists()).toBe(false)
    store.commit('state/ImageTransferStatus', 3)
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.image-status .v-select__selection').text()).toBe('IMAGE_TRANSFER_STATUS_VERIFICATION_SUCCESSFUL')
  })
})

describe('restart', () => {
  it('runs the action, then closes the link', async () => {
    rest.mockImplementation(async (path, method, query, headers, body) => (path === '/action' ? true : { connect: false }))
    const { store, wrapper } = mountForm(Restart, descriptor(4))
    await wrapper.find('.restart-button').trigger('click')
    await answerConfirm(store)
    expect(rest.mock.calls.map(([path, , , , body]) => [path, body])).toEqual([
      ['/action', expect.objectContaining({ id: 4 })],
      ['/connect', { connect: false }],
    ])
    expect(store.state.base.connected).toBe(false)
  })

  it('a failed action shows its error and keeps the link', async () => {
    rest.mockRejectedValue({ error: 'timeout' })
    const { store, wrapper } = mountForm(Restart, descriptor(4))
    await wrapper.find('.restart-button').trigger('click')
    await answerConfirm(store)
    expect(rest.mock.calls.map(([path]) => path)).toEqual(['/action'])
    expect(store.state.base.errorText).toBe('ui.timeout')
  })

  it('the identification entry, which carries no description, restarts object 4; no link, no button', async () => {
    rest.mockResolvedValue(true)
    const { store, wrapper } = mountForm(Restart, undefined)
    await wrapper.find('.restart-button').trigger('click')
    await answerConfirm(store)
    expect(rest.mock.calls[0].slice(0, 1).concat(rest.mock.calls[0][4])).toEqual(['/action', { id: 4 }])
    const offline = mountForm(Restart, descriptor(4), { store: formStore({ connected: false }) })
    expect(offline.wrapper.find('.restart-button').attributes('disabled')).toBe('disabled')
  })
})

describe('value views by OBIS code', () => {
  const mountView = (component, item) => {
    const send = vi.fn()
    const wrapper = mountWith(component, { store: formStore(), propsData: { object: item }, mocks: { $wsSend: send } })
    return { wrapper, send }
  }

  it('the test view asks for its OBIS description only when it has one', () => {
    const obis = { code: '1.0.1.8.0.255' }
    expect(mountView(Test, { le: 'DevMode', form: 'Test', obis }).send.mock.calls).toEqual([['getObis', obis]])
    const plain = mountView(Test, { le: 'DevMode', form: 'Test' })
    expect(plain.send).not.toHaveBeenCalled()
    expect(plain.wrapper.find('.test-title').text()).toBe('Device mode')
    expect(plain.wrapper.findAll('tbody tr')).toHaveLength(100)
  })

  it('the grid titles its columns from the groups, one row per channel, and reads what it lacks', async () => {
    const value = (code, data) => ({ obis: { code }, data })
    const item = {
      le: 'Grid',
      form: 'ValuesGrid',
      items: [
        { le: ['ui.timeout', 'DevMode'], attr: { title: '$0 / $1 $2', header: 'ui.light' }, items: [value('a1', 5), value('a2')] },
        { le: 'ui.dark', attr: { header: 'ui.light' }, items: [value('b1', 7)] },
        { le: 'ui.agree', items: [value('c1'), value('c2', 9)] },
      ],
    }
    const { wrapper, send } = mountView(ValuesGrid, item)
    const texts = (selector) => wrapper.findAll(selector).wrappers.map((w) => w.text())
    expect(texts('.column-titles th')).toEqual(['ui.channel', 'time out / DevMode $2', 'Dark', 'agree'])
    expect(wrapper.findAll('.upper-header th').wrappers.map((w) => [w.text(), w.attributes('colspan')])).toEqual([
      ['', undefined],
      ['Light', '2'],
      ['', '1'],
    ])
    expect(wrapper.findAll('tbody tr').wrappers.map((r) => r.findAll('td').wrappers.map((c) => c.text()))).toEqual([
      ['1', '5', '7', ''],
      ['2', '', '', '9'],
    ])
    expect(send.mock.calls).toEqual([['getObisList', [{ code: 'a2' }, { code: 'c1' }]]])
    await wrapper.find('.refresh').trigger('click')
    expect(send.mock.calls[1]).toEqual(['getObisList', ['a1', 'a2', 'b1', 'c1', 'c2'].map((code) => ({ code }))])
  })
})
