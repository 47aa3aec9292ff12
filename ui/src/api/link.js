import { wsConnector } from './wsConnector.js'
import axios from 'axios'
import { rest as restTo } from './rest.js'

// The page's one link to the service: the WebSocket (reopened 5 s after it is lost, for as long as
// the page is open) and the POST helper. Addresses come from the page's `data.api`, which the service
// rewrites to its configured address.
export const reconnectDelayMs = 5000

let ws = null
let reconnectTimer = null

function api() {
  return window.data?.api || {}
}

// Starts the link; onMessage gets every message record, onLost is told each time the link drops.
export function openLink(onMessage, onLost) {
  clearTimeout(reconnectTimer)
  let current = null
  current = wsConnector(api().ws, { point: '/ws' }, onMessage, () => {
    if (ws !== current) return
    onLost()
    reconnectTimer = setTimeout(() => {
      if (ws === current) openLink(onMessage, onLost)
    }, reconnectDelayMs)
  })
  ws = current
  return current
}

// A further link to the service's WebSocket, for views that need one of their own.
export function wsConnect(request, onMessage, onError) {
  return wsConnector(api().ws, request, onMessage, onError)
}

// Told of every message sent, so that an error can name the operation that failed.
let sendObserver = null

export function observeSends(observer) {
  sendObserver = observer
}

export function wsSend(name, value) {
  sendObserver?.(name, value)
  ws?.Send(name, value)
}

export function wsClose() {
  clearTimeout(reconnectTimer)
  const link = ws
  ws = null
  link?.close()
}

export function rest(path, method, query, headers, body) {
  return restTo(api().rest, path, method, query, headers, body)
}

// Posts a multipart form (file uploads). The report endpoint needs no session, so no
// "Authorization" header is sent; the browser sets the content type with its boundary.
export async function upload(path, form) {
  const reply = await axios.post(api().rest + path, form, { headers: { 'Content-Type': 'multipart/form-data' } })
  return reply.data
}

// GETs a JSON reply. Sent without an "Authorization" header, so that a browser logged in with
// HTTP Basic sends its login.
export async function getJson(path) {
  let response
  try {
    response = await fetch(api().rest + path)
  } catch (e) {
    throw { error: e.message }
  }
  if (!response.ok) throw { error: response.statusText || String(response.status) }
  return response.json()
}
