import { vi } from 'vitest'

// A WebSocket stand-in that records what is sent and lets a test play the service.
export class FakeSocket {
  static CONNECTING = 0
  static OPEN = 1
  static CLOSED = 3
  static all = []

  constructor(url) {
    this.url = url
    this.sent = []
    this.readyState = FakeSocket.CONNECTING
    this.close = vi.fn(() => (this.readyState = FakeSocket.CLOSED))
    FakeSocket.all.push(this)
  }
  send(text) {
    this.sent.push(JSON.parse(text))
  }
  open() {
    this.readyState = FakeSocket.OPEN
    this.onopen?.({})
  }
  receive(record) {
    this.onmessage?.({ data: typeof record === 'string' ? record : JSON.stringify(record) })
  }
  drop() {
    this.readyState = FakeSocket.CLOSED
    this.onerror?.({})
    this.onclose?.({})
  }
}
