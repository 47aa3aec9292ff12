import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { wsConnector } from '../src/api/wsConnector.js'
import { FakeSocket } from './fakeSocket.js'

beforeEach(() => {
  FakeSocket.all = []
  vi.stubGlobal('WebSocket', FakeSocket)
  sessionStorage.clear()
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

function connect(request = { point: '/ws' }) {
  const onMessage = vi.fn()
  const onError = vi.fn()
  const link = wsConnector('ws://host:8080', request, onMessage, onError)
  return { link, onMessage, onError, socket: FakeSocket.all.at(-1) }
}

describe('wsConnector', () => {
  it('opens base + point and sends point and a null token first on a first visit', () => {
    const { socket } = connect()
    expect(socket.url).toBe('ws://host:8080/ws')
    expect(socket.sent).toEqual([])
    socket.open()
    expect(socket.sent).toEqual([{ point: '/ws', token: null }])
  })

  it('sends the tab\'s stored token on a later link', () => {
    sessionStorage.setItem('token', '1700000000')
    const { socket } = connect()
    socket.open()
    expect(socket.sent[0].token).toBe('1700000000')
  })

  it('passes parsed messages on and skips texts that are not JSON', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { socket, onMessage } = connect()
    socket.open()
    socket.receive({ code: 'connected', data: false })
    socket.receive('not json')
    expect(onMessage.mock.calls).toEqual([[{ code: 'connected', data: false }]])
    warn.mockRestore()
  })

  it('reports the end once, for an error followed by a close', () => {
    const { socket, onError, onMessage } = connect()
    socket.open()
    socket.drop()
    socket.receive({ code: 'late' })
    expect(onError).toHaveBeenCalledTimes(1)
    expect(onMessage).not.toHaveBeenCalled()
  })

  it('close() ends the link silently', () => {
    const { socket, link, onError, onMessage } = connect()
    socket.open()
    link.close()
    expect(socket.close).toHaveBeenCalled()
    socket.receive({ code: 'x' })
    socket.drop()
    link.Send('ports', 'get')
    expect(onError).not.toHaveBeenCalled()
    expect(onMessage).not.toHaveBeenCalled()
    expect(socket.sent).toHaveLength(1)
  })

  it('Send wraps the value in a record named by the request', () => {
    const { socket, link } = connect()
    link.Send('ports', 'get') // before the link is open: dropped
    socket.open()
    link.Send('ports', 'get')
    link.sendJson({ getObject: { id: 12 } })
    expect(socket.sent.slice(1)).toEqual([{ ports: 'get' }, { getObject: { id: 12 } }])
  })

  it('with a heartbeat, silence of twice its period ends the link with "heartbeat"', () => {
    vi.useFakeTimers()
    const { socket, onError } = connect({ point: '/ws', heartbeat: 1000 })
    socket.open()
    vi.advanceTimersByTime(1900)
    socket.receive({ code: 'heartbeat', data: 1 })
    vi.advanceTimersByTime(1900)
    expect(onError).not.toHaveBeenCalled()
    vi.advanceTimersByTime(200)
    expect(onError).toHaveBeenCalledWith('heartbeat')
  })
})
