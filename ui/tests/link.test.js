import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { openLink, reconnectDelayMs, wsClose, wsSend } from '../src/api/link.js'
import { FakeSocket } from './fakeSocket.js'

beforeEach(() => {
  FakeSocket.all = []
  vi.stubGlobal('WebSocket', FakeSocket)
  window.data = { api: { ws: 'ws://svc:8080', rest: 'http://svc:8080' } }
  vi.useFakeTimers()
})
afterEach(() => {
  wsClose()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('page link', () => {
  it('marks the link lost and reopens it after 5 s, for as long as the page is open', () => {
    const onLost = vi.fn()
    openLink(() => {}, onLost)
    FakeSocket.all[0].open()
    FakeSocket.all[0].drop()
    expect(onLost).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(reconnectDelayMs - 1)
    expect(FakeSocket.all).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(FakeSocket.all).toHaveLength(2)
    expect(FakeSocket.all[1].url).toBe('ws://svc:8080/ws')
    FakeSocket.all[1].drop() // the service is still down
    vi.advanceTimersByTime(reconnectDelayMs)
    expect(FakeSocket.all).toHaveLength(3)
    expect(onLost).toHaveBeenCalledTimes(2)
  })

  it('sends on the current link only', () => {
    openLink(() => {}, () => {})
    FakeSocket.all[0].open()
    FakeSocket.all[0].drop()
    vi.advanceTimersByTime(reconnectDelayMs)
    FakeSocket.all[1].open()
    wsSend('ports', 'get')
    expect(FakeSocket.all[0].sent).toHaveLength(1)
    expect(FakeSocket.all[1].sent.at(-1)).toEqual({ ports: 'get' })
  })

  it('does not reopen a link the page closed', () => {
    const onLost = vi.fn()
    openLink(() => {}, onLost)
    FakeSocket.all[0].open()
    wsClose()
    FakeSocket.all[0].drop()
    vi.advanceTimersByTime(3 * reconnectDelayMs)
    expect(FakeSocket.all).toHaveLength(1)
    expect(onLost).not.toHaveBeenCalled()
  })
})
