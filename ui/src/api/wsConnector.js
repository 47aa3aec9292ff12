import { storage } from '../lib/storage.js'

// Opens one WebSocket to `base` + request.point and sends the request record, with the tab's session
// token, as its first message. onError is called once, whether the link closes or fails; after that,
// and after close(), the link is silent.
export function wsConnector(base, request, onMessage, onError) {
  const socket = new WebSocket(base + request.point)
  let ended = false
  let watchdog = null

  const end = (reason) => {
    if (ended) return
    ended = true
    clearTimeout(watchdog)
    onError(reason)
  }
  // Optional: the application itself leaves `heartbeat` unset, the service's heartbeats suffice.
  const armWatchdog = () => {
    if (!request.heartbeat) return
    clearTimeout(watchdog)
    watchdog = setTimeout(() => end('heartbeat'), 2 * request.heartbeat)
  }

  socket.onopen = () => {
    if (ended) return
    request.token = storage.token()
    socket.send(JSON.stringify(request))
    armWatchdog()
  }
  socket.onmessage = (event) => {
    if (ended || socket.readyState !== WebSocket.OPEN) return
    armWatchdog()
    let message
    try {
      message = JSON.parse(event.data)
    } catch (e) {
      console.warn('ws: message is not JSON', e)
      return
    }
    onMessage(message)
  }
  socket.onclose = (event) => end(event)
  socket.onerror = (event) => end(event)

  const link = {
    close() {
      ended = true
      clearTimeout(watchdog)
      socket.close()
    },
    sendJson(record) {
      if (ended || socket.readyState !== WebSocket.OPEN) return
      socket.send(JSON.stringify(record))
    },
    Send(name, value) {
      link.sendJson({ [name]: value })
    },
  }
  return link
}
