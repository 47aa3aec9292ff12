import { beforeEach, describe, expect, it, vi } from 'vitest'
import { restorePreferences } from '../src/startup.js'
import { dateTimeFormat } from '../src/lib/dateTimeFormat.js'
import { testStore } from './helpers.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))

beforeEach(() => localStorage.clear())

describe('start-up preferences', () => {
  it.each([
    ['first visit', {}, 'ua', true],
    ['light theme and Polish kept', { lang: 'pl', dark: 'false' }, 'pl', false],
    ['dark kept', { lang: 'en', dark: 'true' }, 'en', true],
    ['unreadable theme falls back to dark', { dark: '{' }, 'ua', true],
  ])('%s', (_, stored, lang, dark) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v)
    const store = testStore({ lang: '' })
    restorePreferences(store)
    expect([store.state.base.lang, store.state.base.dark]).toEqual([lang, dark])
    expect([localStorage.getItem('lang'), localStorage.getItem('dark')]).toEqual([lang, String(dark)])
  })
})

describe('date and time format', () => {
  it('shows a time value numerically, in local time or in UTC when asked', () => {
    const zone = process.env.TZ
    process.env.TZ = 'Asia/Tokyo' // UTC+9, no summer time
    try {
      const value = Date.UTC(2024, 0, 2, 1, 4, 5)
      expect(dateTimeFormat(value, true)).toMatch(/01\D04\D05/)
      expect(dateTimeFormat(value, true)).toMatch(/2024/)
      expect(dateTimeFormat(value)).toMatch(/10\D04\D05/)
    } finally {
      if (zone === undefined) delete process.env.TZ
      else process.env.TZ = zone
    }
  })
})
