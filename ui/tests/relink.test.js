import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { rest } from '../src/api/link.js'
import { handleMessage } from '../src/store/messages.js'
import { retryDelay } from '../src/store/relink.js'
import { testStore } from './helpers.js'
import { menu } from './fixtures.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

const settings = { protocol: 'net', comPort: '', baudRate: 115200, netHost: 'dev.local', netPort: 4041, timeout: '2', repeat: '2' }

beforeEach(() => {
  vi.clearAllMocks()
  vi.useFakeTimers()
  localStorage.clear()
  sessionStorage.clear()
  localStorage.setItem('connSettings', JSON.stringify(settings))
})
afterEach(() => vi.useRealTimers())

const connectCalls = () => rest.mock.calls.filter((call) => call[0] === '/connect')
const serviceSays = (store, connected) => handleMessage(store, { code: 'connected', data: connected })

async function linkedStore() {
  const store = testStore()
  rest.mockResolvedValueOnce({ connect: true, config: menu() })
  await store.dispatch('base/closeConnectDialog', { wish: true, settings })
  rest.mockClear()
  return store
}

// Moves the clock by ms and lets the attempts it started finish.
async function after(ms) {
  await vi.advanceTimersByTimeAsync(ms)
}

describe('relinking by itself', () => {
  it.each([
    [0, 1000],
    [1, 2000],
    [2, 5000],
    [3, 10000],
    [4, 30000],
    [9, 30000],
  ])('attempt %i waits %i ms', (attempt, ms) => {
    expect(retryDelay(attempt)).toBe(ms)
  })

  it('a lost link shows its target and retries after 1, 2, 5, 10, then every 30 s until it is back', async () => {
    const store = await linkedStore()
    expect(store.getters['relink/target']).toBe('dev.local:4041')
    rest.mockRejectedValue({ error: 'dial tcp: connection refused' })
    serviceSays(store, false)
    expect(store.getters['relink/lost']).toMatchObject({ target: 'dev.local:4041' })
    expect(store.getters['relink/target']).toBe('')
    const times = []
    let clock = 0
    for (const step of [999, 1, 1999, 1, 4999, 1, 9999, 1, 29999, 1, 29999, 1]) {
      await after(step)
      clock += step
      if (connectCalls().length > times.length) times.push(clock)
    }
    expect(times).toEqual([1000, 3000, 8000, 18000, 48000, 78000])
    expect(connectCalls()[0][4]).toEqual({ connect: true, settings })
    expect(store.state.base.errorText).toBe('')
    rest.mockResolvedValue({ connect: true, config: menu() })
    await after(30000)
    expect(store.state.base.connected).toBe(true)
    expect(store.getters['relink/lost']).toBeNull()
    expect(store.getters['relink/target']).toBe('dev.local:4041')
    await after(120000)
    expect(connectCalls()).toHaveLength(7)
  })

  it('a reload relinks: the greeting says not linked to a tab that had its link', async () => {
    sessionStorage.setItem('linkWanted', 'true')
    const store = testStore()
    rest.mockResolvedValue({ connect: true, config: menu() })
    serviceSays(store, false)
    await after(1000)
    expect(connectCalls()).toHaveLength(1)
    expect(store.state.base.connected).toBe(true)
  })

  it('a fresh tab with remembered settings does not link by itself', async () => {
    const store = testStore()
    serviceSays(store, false)
    await after(60000)
    expect(rest).not.toHaveBeenCalled()
    expect(store.getters['relink/lost']).toBeNull()
  })

  it('a disconnect the user asked for never relinks', async () => {
    const store = await linkedStore()
    rest.mockResolvedValueOnce({ connect: false, config: null })
    await store.dispatch('base/plug')
    serviceSays(store, false)
    await after(120000)
    expect(connectCalls()).toEqual([[expect.anything(), 'POST', null, {}, { connect: false }]])
    expect(store.getters['relink/lost']).toBeNull()
  })

  it('switched off, a loss shows but nothing is tried until Reconnect; the switch is remembered', async () => {
    const store = await linkedStore()
    await store.dispatch('relink/setEnabled', false)
    expect(localStorage.getItem('autoRelink')).toBe('false')
    expect(testStore().getters['relink/enabled']).toBe(false)
    serviceSays(store, false)
    await after(120000)
    expect(connectCalls()).toHaveLength(0)
    expect(store.getters['relink/lost']).not.toBeNull()
    rest.mockResolvedValue({ connect: true, config: menu() })
    await store.dispatch('relink/attempt')
    expect(connectCalls()).toHaveLength(1)
    expect(store.state.base.connected).toBe(true)
  })

  it('switching it off during the back-off stops the retries, on again resumes them', async () => {
    const store = await linkedStore()
    rest.mockRejectedValue({ error: 'timeout' })
    serviceSays(store, false)
    await after(1000)
    expect(connectCalls()).toHaveLength(1)
    await store.dispatch('relink/setEnabled', false)
    await after(60000)
    expect(connectCalls()).toHaveLength(1)
    await store.dispatch('relink/setEnabled', true)
    await after(2000)
    expect(connectCalls()).toHaveLength(2)
  })
})

describe('the banner and the top bar', () => {
  it('names the lost target, counts down, and Reconnect tries at once', async () => {
    const { mountWith } = await import('./helpers.js')
    const RelinkBanner = (await import('../src/components/RelinkBanner.vue')).default
    const TopBar = (await import('../src/components/TopBar.vue')).default
    const store = await linkedStore()
    const bar = mountWith(TopBar, { store })
    expect(bar.find('.link-target').text()).toBe('dev.local:4041')
    const banner = mountWith(RelinkBanner, { store })
    expect(banner.find('.relink-banner').exists()).toBe(false)
    rest.mockRejectedValue({ error: 'timeout' })
    serviceSays(store, false)
    await after(600)
    store.commit('config/le', { ui: { linkLost: { en: 'Lost {target} at {time}' }, nextAttempt: { en: 'again in {seconds} s' } } })
    await after(0)
    expect(banner.find('.relink-lost').text()).toMatch(/^Lost dev\.local:4041 at \d\d:\d\d:\d\d$/)
    expect(banner.find('.relink-next').text()).toBe('again in 1 s')
    expect(bar.find('.link-target').exists()).toBe(false)
    rest.mockResolvedValue({ connect: true, config: menu() })
    await banner.find('.relink-now').trigger('click')
    await after(0)
    expect(connectCalls()).toHaveLength(1)
    expect(banner.find('.relink-banner').exists()).toBe(false)
  })
})
