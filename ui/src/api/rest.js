import { storage } from '../lib/storage.js'

// POST to the service. Resolves with the parsed reply; rejects with a record whose `error` holds the
// service's error text, the status text of a reply that is not JSON, or the network failure.
export async function rest(base, path, method = 'POST', query = null, headers = {}, body = null) {
  const search = query ? '?' + new URLSearchParams(query).toString() : ''
  let response
  try {
    response = await fetch(base + path + search, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + storage.token(), ...headers },
      body: body === null || body === undefined ? undefined : JSON.stringify(body),
    })
  } catch (e) {
    throw { error: e.message }
  }
  const text = await response.text()
  let reply
  try {
    reply = JSON.parse(text)
  } catch {
    if (response.ok) throw { error: 'reply is not JSON' }
    throw { error: response.statusText }
  }
  if (!response.ok) throw reply && typeof reply === 'object' ? reply : { error: String(reply) }
  return reply
}
