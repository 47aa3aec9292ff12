import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { rest } from '../src/api/rest.js'

function reply(status, body, statusText = 'Internal Server Error') {
  return { ok: status >= 200 && status < 300, status, statusText, text: async () => body }
}

let fetchMock
beforeEach(() => {
  fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
  sessionStorage.setItem('token', 'tok1')
})
afterEach(() => vi.unstubAllGlobals())

describe('rest', () => {
  it('posts JSON with the bearer token and the query', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"connect":true,"config":null}'))
    const result = await rest('http://h:1', '/connect', 'POST', { a: '1', b: 'x y' }, { 'X-Extra': 'e' }, { connect: true })
    expect(result).toEqual({ connect: true, config: null })
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://h:1/connect?a=1&b=x+y')
    expect(init.method).toBe('POST')
    expect(init.headers.Authorization).toBe('Bearer tok1')
    expect(init.headers['X-Extra']).toBe('e')
    expect(JSON.parse(init.body)).toEqual({ connect: true })
  })

  it.each([
    ['the envelope of a failure', reply(500, '{"error":"TokenExpired"}'), { error: 'TokenExpired' }],
    ['the status text of a reply that is not JSON', reply(405, '', 'Method Not Allowed'), { error: 'Method Not Allowed' }],
    ['a success that is not JSON', reply(200, '<html>'), { error: 'reply is not JSON' }],
  ])('rejects with %s', async (_, response, expected) => {
    fetchMock.mockResolvedValue(response)
    await expect(rest('', '/get', 'POST', null, {}, { id: 1 })).rejects.toEqual(expected)
  })

  it('rejects a network failure with its message', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))
    await expect(rest('', '/get', 'POST', null, {}, {})).rejects.toEqual({ error: 'Failed to fetch' })
  })

  it('resolves a reply of false rather than leaving the caller waiting', async () => {
    fetchMock.mockResolvedValue(reply(200, 'false'))
    await expect(rest('', '/action', 'POST', null, {}, {})).resolves.toBe(false)
  })
})
