import { beforeEach, describe, expect, it, vi } from 'vitest'
import { handleMessage } from '../src/store/messages.js'
import { decodeLine, trafficCap } from '../src/lib/traffic.js'
import TrafficPanel from '../src/components/TrafficPanel.vue'
import { builtInTexts, flushPromises, mountWith, testStore } from './helpers.js'


vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

const sent = (id, kind = 0) => `<-- 1A 06 00 ${hex(kind)} ${hex(id)} CD A6`
const hex = (n) => n.toString(16).toUpperCase().padStart(2, '0')
const log = (store, line) => handleMessage(store, { code: 'log', data: line })

describe('decoding a log line', () => {
  it.each([
    ['<-- 1A 06 00 00 01 CD A6', { dir: 'tx', id: 1, kind: 'Get', hex: '1A 06 00 00 01 CD A6' }],
    ['<-- 1A 06 00 10 06 11 22', { dir: 'tx', id: 6, kind: 'Continue' }],
    ['<-- 1A 06 00 07 06 11 22', { dir: 'tx', id: 6, kind: 'request 7' }],
    ['--> 1A 06 00 00 01 CD A6', { dir: 'rx', id: 1, kind: 'status 0' }],
    ['--> 1A 06 00', { dir: 'rx', id: null, kind: '', hex: '1A 06 00' }],
    ['--> 1A 06 00 00 ZZ CD A6', { dir: 'rx', id: null, kind: '' }],
    ['timeout', { dir: 'error', id: null, text: 'timeout' }],
    ['EOF', { dir: 'error', id: null, text: 'EOF' }],
  ])('%s', (line, expected) => {
    expect(decodeLine(line)).toMatchObject(expected)
  })
})

describe('the traffic store', () => {
  it('keeps the console line and the newest 5,000 lines, oldest dropped first', () => {
    const store = testStore()
    for (let i = 0; i < trafficCap + 3; i++) log(store, `line ${i}`)
    const lines = store.state.traffic.lines
    expect(lines).toHaveLength(trafficCap)
    expect(lines[0].text).toBe('line 3')
    expect(lines[trafficCap - 1].text).toBe(`line ${trafficCap + 2}`)
    expect(console.log).toHaveBeenCalledWith(`line ${trafficCap + 2}`)
  })

  it('while paused keeps and counts what arrives, and shows it on resume', () => {
    const store = testStore()
    log(store, 'before')
    store.commit('traffic/pause', true)
    log(store, 'during 1')
    log(store, 'during 2')
    expect(store.state.traffic.lines.map((l) => l.text)).toEqual(['before'])
    expect(store.getters['traffic/heldCount']).toBe(2)
    store.commit('traffic/pause', false)
    expect(store.state.traffic.lines.map((l) => l.text)).toEqual(['before', 'during 1', 'during 2'])
    expect(store.getters['traffic/heldCount']).toBe(0)
  })

  it('resuming after more than 5,000 held lines still holds only the newest 5,000', () => {
    const store = testStore()
    log(store, 'old')
    store.commit('traffic/pause', true)
    for (let i = 0; i < trafficCap + 1; i++) log(store, `held ${i}`)
    expect(store.getters['traffic/heldCount']).toBe(trafficCap + 1)
    store.commit('traffic/pause', false)
    expect(store.state.traffic.lines).toHaveLength(trafficCap)
    expect(store.state.traffic.lines[0].text).toBe('held 1')
  })

  it('the panel is closed on a first visit and stays as the user left it', async () => {
    expect(testStore().getters['traffic/open']).toBe(false)
    await testStore().dispatch('traffic/setOpen', true)
    expect(testStore().getters['traffic/open']).toBe(true)
  })
})

describe('the traffic panel', () => {
  async function panelWith(lines, { withMenu = true } = {}) {
    const store = testStore({ withMenu })
    store.commit('traffic/open', true)
    lines.forEach((line) => log(store, line))
    const wrapper = mountWith(TrafficPanel, { store })
    await flushPromises()
    return { store, wrapper }
  }
  const shown = (wrapper) => wrapper.findAll('.traffic-line').wrappers.map((w) => w.text())

  it('names the object of a frame from the menu and filters on the shown text', async () => {
    const { wrapper, store } = await panelWith([sent(1), '--> 1A 06 00 00 06 CD A6', 'timeout'])
    expect(shown(wrapper)[0]).toMatch(/<-- #1 \S.* Get \| 1A 06 00 00 01 CD A6$/)
    store.commit('traffic/filter', 'TIMEOUT')
    await flushPromises()
    expect(shown(wrapper)).toHaveLength(1)
    expect(shown(wrapper)[0]).toMatch(/ timeout$/)
    store.commit('traffic/filter', 'status 0')
    await flushPromises()
    expect(shown(wrapper)).toEqual([expect.stringMatching(/--> #6 .* status 0 \|/)])
  })

  it('puts only the visible rows of 5,000 lines into the page', async () => {
    const { wrapper } = await panelWith(Array.from({ length: trafficCap }, (_, i) => sent(i % 256)))
    const rendered = shown(wrapper).length
    expect(rendered).toBeGreaterThan(0)
    expect(rendered).toBeLessThan(60)
  })

  it.each([
    ['no line has come yet', [], '', 'No frames yet'],
    ['the filter matches no line', [sent(1), 'timeout'], 'nothing like this', 'No line matches the filter.'],
  ])('says so when %s, instead of an empty panel', async (_, lines, filter, said) => {
    const { wrapper, store } = await panelWith(lines)
    store.commit('config/le', builtInTexts())
    store.commit('traffic/filter', filter)
    await flushPromises()
    expect(shown(wrapper)).toEqual([])
    expect(wrapper.find('.traffic-empty').text()).toContain(said)
    store.commit('traffic/filter', '')
    log(store, 'timeout')
    await flushPromises()
    expect(wrapper.find('.traffic-empty').exists()).toBe(false)
    expect(shown(wrapper).length).toBeGreaterThan(0)
  })

  it('copies the shown lines also where the browser offers no clipboard API (plain HTTP)', async () => {
    const { wrapper, store } = await panelWith([sent(1), 'timeout'])
    store.commit('traffic/filter', 'timeout')
    await flushPromises()
    expect(navigator.clipboard).toBeUndefined()
    let copied = null
    document.execCommand = vi.fn((command) => {
      copied = command === 'copy' ? document.activeElement?.value ?? document.querySelector('textarea')?.value : null
      return true
    })
    try {
      await wrapper.find('.traffic-copy').trigger('click')
      await flushPromises()
      expect(document.execCommand).toHaveBeenCalledWith('copy')
      expect(copied).toMatch(/^\d\d:\d\d:\d\d\.\d{3} timeout\n$/)
      expect(document.querySelector('textarea')).toBeNull()
    } finally {
      delete document.execCommand
    }
  })

  it('the pause button shows how many lines wait', async () => {
    const { wrapper, store } = await panelWith(['a'])
    await wrapper.find('.traffic-pause').trigger('click')
    log(store, 'b')
    log(store, 'c')
    await flushPromises()
    expect(wrapper.find('.traffic-pause').text()).toContain('(2)')
    expect(shown(wrapper)).toHaveLength(1)
  })
})
