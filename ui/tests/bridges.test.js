import { beforeEach, describe, expect, it, vi } from 'vitest'
import { getJson } from '../src/api/link.js'
import BridgesView from '../src/components/BridgesView.vue'
import { builtInTexts, flushPromises, mountWith, testStore } from './helpers.js'

vi.mock('../src/api/link.js', () => ({ getJson: vi.fn(), rest: vi.fn(), wsSend: vi.fn() }))


beforeEach(() => vi.clearAllMocks())

const bridge = {
  tcp_port: '127.0.0.1:7001',
  listening: '127.0.0.1:7001',
  serial_ports: ['/dev/ttyS1'],
  open: '',
  line: { baud: 9600, data_bits: 8, parity: 'even', stop_bits: 1, flow: 'none' },
  rfc2217: false,
  error: '',
  clients: [],
}

describe('the bridges view', () => {
  async function viewWith(answer) {
    if (answer instanceof Error) getJson.mockRejectedValue({ error: answer.message })
    else getJson.mockResolvedValue(answer)
    const store = testStore()
    store.commit('config/le', builtInTexts())
    const wrapper = mountWith(BridgesView, { store, propsData: { value: true } })
    await flushPromises()
    return wrapper
  }
  const card = () => document.querySelector('.bridges-view')

  it.each([
    ['no mapping', [], '.bridges-empty', 'No bridges are configured'],
    ['one mapping', [bridge], '.bridge-line', '9600 8E1'],
    // The browser's own words when the service is gone are not shown as they are.
    ['the service down', new Error('Failed to fetch'), '.bridges-failed', 'The configurator service does not answer.'],
  ])('with %s', async (_, answer, selector, said) => {
    const wrapper = await viewWith(answer)
    expect(card().querySelector(selector).textContent).toContain(said)
    wrapper.destroy()
  })
})
