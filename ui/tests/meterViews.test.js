import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { answerConfirm, flushPromises, mountWith, testStore } from './helpers.js'
import { catalogue, menu, types } from './fixtures.js'
import { isEqual } from '../src/lib/isEqual.js'
import { upload } from '../src/api/link.js'
import { saveBase64 } from '../src/lib/download.js'
import DeviceTable from '../src/components/forms/DeviceTable.vue'
import NewDevice from '../src/components/forms/NewDevice.vue'
import DevResults from '../src/components/forms/DevResults.vue'
import SdReport from '../src/components/SdReport.vue'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn(), upload: vi.fn() }))
vi.mock('../src/lib/download.js', () => ({ saveBase64: vi.fn() }))

const le = (en, ua = en + '-ua') => ({ en, ru: en, ua, pl: en })
const list = (names) => Object.fromEntries(Object.entries(names).map(([k, v]) => [k, le(v, v + '-ua')]))

// The test catalogue with the meter views' lists, and a menu whose "Devices" holds both views.
function meterStore() {
  const store = testStore()
  const texts = catalogue()
  Object.assign(texts.ui, { flat: le('apartment number'), needMasterMode: le('master mode needed'), close: le('close'), noData: le('no data') })
  Object.assign(texts.device, { secondary_addr: le('secondary address') })
  Object.assign(texts.items, {
    deviceTypes: list({ 4: 'Heat', 7: 'Water' }),
    result_from: list({ 0: 'FLASH', 1: 'SDCARD' }),
    result_format: list({ 0: 'BIN', 1: 'CSV' }),
  })
  const lists = types()
  for (const name of ['deviceTypes', 'result_from', 'result_format']) lists[name] = { type: 'list', items: name }
  store.commit('config/le', texts)
  store.commit('config/types', lists)
  const items = menu()
  const table = items[2].c[0]
  table.object = { ...table.object, action: 'rebuild', clear: true }
  items[2].c.push({ le: 'Results', form: 'Results', object: { id: 7, get: true, data: null, request: null } })
  store.commit('config/config', items)
  store.commit('base/connected', true)
  return store
}

const entries = () => [
  { primary_addr: '5', secondary_addr: [120, 86, 52, 18], man_id: [182, 105], conf: [4, 3], version: '6', device_type: '7', flat: '15' },
  { primary_addr: '9', secondary_addr: [1, 0, 0, 0], man_id: [67, 4], conf: [0, 1], version: '2', device_type: '4', flat: '' },
]

function mountView(component, entryName, { store = meterStore(), rest = vi.fn() } = {}) {
  const item = store.getters['config/findObject'](entryName)
  const send = vi.fn()
  const wrapper = mountWith(component, { store, propsData: { object: item }, mocks: { $wsSend: send, $rest: rest, $isEqual: isEqual } })
  const sent = (key) => send.mock.calls.filter(([k]) => k === key).map(([, v]) => v)
  return { store, wrapper, send, sent, item, rest }
}

async function withTable(store = meterStore()) {
  const view = mountView(DeviceTable, 'DeviceTable', { store })
  store.commit('config/data', { id: 6, data: entries() })
  await view.wrapper.vm.$nextTick()
  return view
}

const cells = (row) => row.findAll('td').wrappers.slice(1, 6).map((td) => td.text())

beforeEach(() => {
  vi.clearAllMocks()
})

describe('meter table', () => {
  it.each([
    ['serial number read', '00112233'],
    ['serial number not read', undefined],
  ])('when shown, reads the mode and then the table (%s)', (_, serial) => {
    const store = meterStore()
    if (serial) store.commit('config/data', { id: 1, data: serial })
    const { send, item } = mountView(DeviceTable, 'DeviceTable', { store })
    expect(send.mock.calls).toEqual([
      ['getObject', { id: 3 }],
      ['getDeviceTable', { serialNumber: serial, object: item.object }],
    ])
  })

  it('reads the table again on the read button and for another entry; rebuild and clear send the descriptor', async () => {
    const { store, wrapper, sent, item } = await withTable()
    await wrapper.find('.action-get').trigger('click')
    await wrapper.setProps({ object: { ...item } })
    expect(sent('getDeviceTable')).toHaveLength(3)
    expect(wrapper.find('.action-action').text()).toBe('ui.rebuild')
    await wrapper.find('.action-action').trigger('click')
    await answerConfirm(store)
    await wrapper.find('.action-clear').trigger('click')
    await answerConfirm(store)
    expect(sent('actionObject')).toEqual([item.object])
    expect(sent('clearObject')).toEqual([item.object])
  })

  it('shows each meter in table order with its flat, address, maker, configuration, version and type', async () => {
    const { store, wrapper } = await withTable()
    const rows = wrapper.findAll('tr.meter')
    expect(rows.wrappers.map(cells)).toEqual([
      ['12345678', 'ZMV', '0304', '6', 'Water'],
      ['00000001', 'ABC', '0100', '2', 'Heat'],
    ])
    expect(rows.wrappers.map((r) => r.find('.flat input').element.value)).toEqual(['15', ''])
    expect(rows.at(0).attributes('title')).toBe('ui.double_click_to_read')
    store.commit('base/lang', 'ua')
    await wrapper.vm.$nextTick()
    expect(wrapper.findAll('tr.meter td.type').wrappers.map((td) => td.text())).toEqual(['Water-ua', 'Heat-ua'])
  })

  it('an empty table (null) shows no rows', async () => {
    const { store, wrapper } = await withTable()
    store.commit('config/data', { id: 6, data: null })
    await wrapper.vm.$nextTick()
    expect(wrapper.findAll('tr.meter')).toHaveLength(0)
  })

  it('a changed flat is stored with the serial number and the meter', async () => {
    const store = meterStore()
    store.commit('config/data', { id: 1, data: '00112233' })
    const { wrapper, sent } = await withTable(store)
    const field = wrapper.findAll('tr.meter').at(1).find('.flat input')
    await field.setValue('42a')
    await field.trigger('keydown.enter')
    expect(sent('setFlat')).toEqual([
      {
        serialNumber: '00112233',
        flat: '42a',
        item: expect.objectContaining({ secondary_addr: [1, 0, 0, 0], primary_addr: '9', device_type: '4', flat: '42a' }),
      },
    ])
    expect(wrapper.findAll('tr.meter').at(1).find('.flat input').attributes('maxlength')).toBe('5')
  })

  it('a double-click opens the results view for the meter', async () => {
    const { store, wrapper } = await withTable()
    await wrapper.findAll('tr.meter').at(0).trigger('dblclick')
    expect(store.getters['config/currentObject'].le).toBe('Results')
    expect(store.getters['state/CurrentDevice']).toMatchObject({ secondaryAddr: '12345678', secondary_addr: [120, 86, 52, 18] })
  })

  it('opening a detail reads the meter from flash as CSV and shows "no data" until its results arrive', async () => {
    const { store, wrapper, sent } = await withTable()
    const toggle = () => wrapper.findAll('tr.meter').at(0).find('.toggle')
    expect(toggle().find('.v-icon').classes()).toContain('mdi-menu-down')
    await toggle().trigger('click')
    expect(toggle().find('.v-icon').classes()).toContain('mdi-menu-up')

    const [descriptor] = sent('readFlash')
    expect(descriptor.id).toBe(7)
    const request = JSON.parse(descriptor.request)
    expect(request).toMatchObject({ result_type: '0', result_from: '0', format: '1', year: '2022', month: '6', res_number: '1' })
    expect(request.dev_id).toMatchObject({ primary_addr: '5', secondary_addr: [120, 86, 52, 18], man_id: [182, 105], version: '6' })
    expect(wrapper.find('.meter-detail').text()).toBe('no data')

    store.commit('config/deviceData', {
      devId: [120, 86, 52, 18],
      data: [
        { status: '0', number: '1', data: '41 3B 42', nameData: null },
        { status: '0', number: '2', data: '2023-09-01;Energy;12.5', nameData: ['2023-09-01', 'Energy', '12.5'] },
      ],
    })
    await wrapper.vm.$nextTick()
    const lines = wrapper.findAll('.meter-detail .result-line')
    expect(lines.wrappers.map((l) => l.findAll('td').wrappers.map((td) => td.text()))).toEqual([['2', '2023-09-01', 'Energy', '12.5']])

    await toggle().trigger('click')
    expect(wrapper.find('.meter-detail').exists()).toBe(false)
    expect(sent('readFlash')).toHaveLength(1)
  })

  it.each([
    ['transparent mode', 1],
    ['mode not read', null],
  ])('the add button in %s shows the master-mode text and opens no dialog', async (_, mode) => {
    const { store, wrapper, send } = await withTable()
    store.commit('config/data', { id: 3, data: mode })
    send.mockClear()
    await wrapper.find('.add-meter').trigger('click')
    expect(store.getters['base/errorText']).toBe('ui.needMasterMode')
    expect(wrapper.findComponent(NewDevice).props('show')).toBe(false)
    expect(send).not.toHaveBeenCalled()
  })

  it('in master mode adds the typed meter with unknown maker, configuration, version and type', async () => {
    const { store, wrapper, sent } = await withTable()
    store.commit('config/data', { id: 3, data: 3 })
    await wrapper.find('.add-meter').trigger('click')
    const dialog = wrapper.findComponent(NewDevice)
    expect(dialog.props('show')).toBe(true)
    await dialog.find('.new-address input').setValue('12345678')
    await dialog.find('.agree').trigger('click')
    expect(sent('setObject')).toEqual([
      {
        id: 6,
        request: {
          primary_addr: '0',
          secondary_addr: [120, 86, 52, 18],
          secondaryAddr: '12345678',
          man_id: [255, 255],
          conf: [255, 255],
          version: '255',
          device_type: '255',
        },
      },
    ])
    expect(dialog.props('show')).toBe(false)
  })

  it('cancelling the new meter sends nothing and closes the dialog', async () => {
    const { store, wrapper, sent } = await withTable()
    store.commit('config/data', { id: 3, data: 3 })
    await wrapper.find('.add-meter').trigger('click')
    await wrapper.findComponent(NewDevice).vm.$emit('close', false, { secondaryAddr: '12345678' })
    expect(sent('setObject')).toEqual([])
    expect(wrapper.findComponent(NewDevice).props('show')).toBe(false)
  })
})

describe('new meter dialog', () => {
  it.each([
    ['', true],
    ['1234567', true],
    ['12345678', false],
    ['123456789', true],
    ['0000ABcd', false],
    ['1234567g', true],
  ])('address %j: agree disabled %s', async (text, disabled) => {
    const wrapper = mountWith(NewDevice, { store: meterStore(), propsData: { show: true } })
    await wrapper.find('.new-address input').setValue(text)
    expect(wrapper.find('.agree').attributes('disabled') !== undefined).toBe(disabled)
  })

  it('agree hands over the record; disagree and Escape close with false', async () => {
    const wrapper = mountWith(NewDevice, { store: meterStore(), propsData: { show: true } })
    await wrapper.find('.new-address input').setValue('0000abcd')
    await wrapper.find('.agree').trigger('click')
    await wrapper.find('.disagree').trigger('click')
    await wrapper.find('.new-device').trigger('keydown.esc')
    const closes = wrapper.emitted('close')
    expect(closes[0]).toEqual([true, { primary_addr: '0', secondaryAddr: '0000abcd', man: 'ZOR', conf2: '0000', version: '1', device_type: '0' }])
    expect(closes.slice(1).map(([agree]) => agree)).toEqual([false, false])
  })
})

describe('results view', () => {
  const meter = { primary_addr: '5', secondary_addr: [120, 86, 52, 18], man_id: [182, 105], conf: [4, 3], version: '6', device_type: '7' }
  const record = (fields) => ({ status: '0', number: '1', data: 'x', nameData: null, dev_id: meter, month: '0001-01-01T00:00:00Z', ...fields })
  const tableCells = (wrapper) =>
    wrapper.findAll('.results-table tbody tr').wrappers.map((tr) => tr.findAll('td').wrappers.map((td) => td.text()))

  function withMeter(store = meterStore()) {
    store.commit('state/CurrentDevice', { ...meter, secondaryAddr: '12345678', flat: '15' })
    return mountView(DevResults, 'Results', { store })
  }

  it('takes the chosen meter and reads its results with the request as JSON text', async () => {
    const { wrapper, sent } = withMeter()
    expect(wrapper.find('.meter-address input').element.value).toBe('12345678')
    await wrapper.find('.action-get').trigger('click')
    const [descriptor] = sent('readFlash')
    expect(descriptor.id).toBe(7)
    expect(JSON.parse(descriptor.request)).toEqual({
      result_type: '0',
      result_from: '0',
      dev_id: expect.objectContaining(meter),
      format: '1',
      requestFrom: '2023-09',
      requestTo: '2023-09',
      res_number: '1',
      allDevices: false,
      resultLast: false,
    })
  })

  it('a typed address becomes the request\'s address bytes; another chosen meter replaces it', async () => {
    const { store, wrapper, sent } = withMeter()
    await wrapper.find('.meter-address input').setValue('0a0b0c0d')
    await wrapper.find('.action-get').trigger('click')
    expect(JSON.parse(sent('readFlash')[0].request).dev_id.secondary_addr).toEqual([13, 12, 11, 10])
    store.commit('state/CurrentDevice', { ...meter, secondary_addr: [1, 0, 0, 0], secondaryAddr: '00000001' })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.meter-address input').element.value).toBe('00000001')
  })

  it('shows the records of its meter with address and status names, BIN records too', async () => {
    const { store, wrapper } = withMeter()
    store.commit('config/deviceData', { devId: [9, 9, 9, 9], data: [record({ number: '99' })] })
    store.commit('config/deviceData', {
      devId: [120, 86, 52, 18],
      data: [record({ number: '1', status: '2', data: '41 3B 42' }), record({ number: '2', status: '7', data: 'a;b;c', nameData: ['a', 'b', 'c'] })],
    })
    await flushPromises()
    expect(tableCells(wrapper)).toEqual([
      ['1', '12345678', 'INVALID_MEMORY_TYPE', '41 3B 42'],
      ['2', '12345678', 'DATA_READ_ERROR', 'a;b;c'],
    ])
  })

  it('with all devices on, shows the reading of all meters and asks for the last or a number of records', async () => {
    const { store, wrapper } = withMeter()
    store.commit('config/deviceData', { devId: [255, 255, 255, 255], data: [record({ number: '4' })] })
    await wrapper.find('.all-devices input').setChecked(true)
    await flushPromises()
    expect(tableCells(wrapper)).toEqual([['4', '12345678', 'TRANSACTION_OK', 'x']])
    expect(wrapper.find('.meter-address').exists()).toBe(false)
    expect(wrapper.find('.result-from').exists()).toBe(false)
    expect(wrapper.find('.result-number').exists()).toBe(true)
    await wrapper.find('.result-last input').setChecked(true)
    expect(wrapper.find('.result-number').exists()).toBe(false)
  })

  it('memory-card results are grouped under their month', async () => {
    const { store, wrapper } = withMeter()
    expect(wrapper.find('.request-from').exists()).toBe(false)
    wrapper.vm.request.result_from = '1'
    store.commit('config/deviceData', {
      devId: [120, 86, 52, 18],
      data: [
        record({ number: '1', month: '2023-09-01T00:00:00Z' }),
        record({ number: '1', month: '2023-10-01T00:00:00Z' }),
        record({ number: '2', month: '2023-10-01T00:00:00Z' }),
      ],
    })
    await flushPromises()
    expect(wrapper.find('.request-from input').attributes('type')).toBe('month')
    expect(wrapper.findAll('.month-title').wrappers.map((td) => td.text())).toEqual(['September 2023', 'October 2023'])
    expect(tableCells(wrapper).filter((cells) => cells.length === 4)).toHaveLength(3)
  })

  it('exports the records as the service sent them and saves the workbook', async () => {
    const store = meterStore()
    const records = [record({ status: '2', number: '-1', data: '01 02' })]
    store.commit('config/deviceData', { devId: [120, 86, 52, 18], data: records })
    const rest = vi.fn().mockResolvedValue({ file: 'UEsDBA==' })
    store.commit('state/CurrentDevice', { ...meter, secondaryAddr: '12345678' })
    const { wrapper } = mountView(DevResults, 'Results', { store, rest })
    await wrapper.find('.export').trigger('click')
    await flushPromises()
    expect(rest).toHaveBeenCalledWith('/excel', 'POST', null, {}, {
      header: ['secondary address', 'number', 'status', 'data'],
      width: [20, 0, 0, 70],
      data: records,
    })
    expect(saveBase64).toHaveBeenCalledWith('UEsDBA==', 'data.xlsx')
    expect(store.getters['base/errorText']).toBe('')
  })

  it('a failed export shows the service\'s error and saves nothing', async () => {
    const rest = vi.fn().mockRejectedValue({ error: 'TokenExpired' })
    const { store, wrapper } = mountView(DevResults, 'Results', { rest })
    await wrapper.find('.export').trigger('click')
    await flushPromises()
    expect(store.getters['base/errorText']).toBe('TokenExpired')
    expect(saveBase64).not.toHaveBeenCalled()
  })
})

describe('archive report dialog', () => {
  let consoleError
  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => consoleError.mockRestore())

  const files = () => [new File(['a\n'], '12345678_2023.csv'), new File(['b\n'], '87654321_2023.csv')]

  async function openReport() {
    const store = meterStore()
    const wrapper = mountWith(SdReport, { store })
    store.commit('base/sdDialog', true)
    await wrapper.vm.$nextTick()
    return { store, wrapper }
  }

  it.each([
    ['nothing chosen', '', '', [], true],
    ['no files', '2023-09-01', '2023-09-30', [], true],
    ['no end date', '2023-09-01', '', files(), true],
    ['dates and files', '2023-09-01', '2023-09-30', files(), false],
  ])('report button with %s', async (_, from, to, chosen, disabled) => {
    const { wrapper } = await openReport()
    Object.assign(wrapper.vm, { from, to, files: chosen })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.make-report').attributes('disabled') !== undefined).toBe(disabled)
  })

  it('posts dates and files, closes at once and saves the report when it arrives', async () => {
    let answer
    upload.mockReturnValue(new Promise((ok) => (answer = ok)))
    const { store, wrapper } = await openReport()
    await wrapper.find('.report-from input').setValue('2023-09-01')
    await wrapper.find('.report-to input').setValue('2023-09-30')
    wrapper.vm.files = files()
    await wrapper.vm.$nextTick()
    await wrapper.find('.make-report').trigger('click')
    expect(store.getters['base/sdDialog']).toBe(false)

    const [[path, form]] = upload.mock.calls
    expect(path).toBe('/sd')
    expect([...form.keys()]).toEqual(['from', 'to', '12345678_2023.csv', '87654321_2023.csv'])
    expect(form.get('from')).toBe('2023-09-01')
    expect(form.get('to')).toBe('2023-09-30')
    expect(form.get('87654321_2023.csv').name).toBe('87654321_2023.csv')
    expect(saveBase64).not.toHaveBeenCalled()

    answer({ file: 'UEsDBA==' })
    await flushPromises()
    expect(saveBase64).toHaveBeenCalledWith('UEsDBA==', 'report.xlsx')
    // The choices stay for the next report.
    expect([wrapper.vm.from, wrapper.vm.to, wrapper.vm.files.length]).toEqual(['2023-09-01', '2023-09-30', 2])
  })

  it.each([
    ['the service\'s error', { response: { data: { error: 'multipart: NextPart: EOF' } } }, 'ui.multipart: NextPart: EOF'],
    ['the service down', { message: 'Network Error' }, 'ui.Network Error'],
    ['no meter in the files', null, 'ui.noReadings'],
  ])('a failed report is shown to the user: %s', async (_, failure, shown) => {
    if (failure) upload.mockRejectedValue(failure)
    else upload.mockResolvedValue({ file: 'UEsDBA==', meters: 0 })
    const { store, wrapper } = await openReport()
    Object.assign(wrapper.vm, { from: '2023-09-01', to: '2023-09-30', files: files() })
    await wrapper.vm.$nextTick()
    await wrapper.find('.make-report').trigger('click')
    await flushPromises()
    expect(store.getters['base/errorText']).toBe(shown)
    expect(saveBase64).not.toHaveBeenCalled()
  })

  it('refuses a period whose end comes before its start', async () => {
    const { wrapper } = await openReport()
    Object.assign(wrapper.vm, { from: '2023-09-30', to: '2023-09-01', files: files() })
    await wrapper.vm.$nextTick()
    expect(wrapper.find('.make-report').attributes('disabled')).toBe('disabled')
    await wrapper.vm.makeReport()
    expect(upload).not.toHaveBeenCalled()
    expect(wrapper.find('.report-to .v-messages').text()).toBe('ui.invalid_period')
  })

  it('the close button closes the dialog', async () => {
    const { store, wrapper } = await openReport()
    await wrapper.find('.close-report').trigger('click')
    expect(store.getters['base/sdDialog']).toBe(false)
  })
})
