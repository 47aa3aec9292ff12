import { beforeEach, describe, expect, it, vi } from 'vitest'
import { rest, wsSend } from '../src/api/link.js'
import { saveText } from '../src/lib/download.js'
import { handleMessage } from '../src/store/messages.js'
import { makeProfile, parseProfile, profileDiff, profileFileName, settingText, writePlan } from '../src/lib/profile.js'
import { listText, lookupText } from '../src/lib/texts.js'
import ProfileDialog from '../src/components/ProfileDialog.vue'
import { builtInTexts, builtInTypes, flushPromises, mountWith, testStore } from './helpers.js'

vi.mock('../src/api/link.js', () => ({ rest: vi.fn(), wsSend: vi.fn(), wsClose: vi.fn(), openLink: vi.fn() }))
vi.mock('../src/lib/download.js', () => ({ saveText: vi.fn() }))

const schedule = { every: 2, date_time: { hour: 255, minute: 30, second: 255 } }
// What the simulated device holds: serial, firmware, mode, address, schedule (the test menu's objects).
let device
beforeEach(() => {
  vi.clearAllMocks()
  device = { 1: '00001234', 2: '1.2.3', 3: 1, 9: 17, 8: schedule, 6: [] }
  rest.mockImplementation(async (path, _m, _q, _h, object) => ({ id: object.id, data: device[object.id] }))
})

describe('the profile file', () => {
  it('holds serial, firmware, time and the writable settings in write order, never clock or table', () => {
    const time = new Date(2026, 11, 5, 10, 0, 0)
    const profile = makeProfile({ serialNumber: '00001234', firmware: '1.2.3', values: { 8: schedule, 12: {}, 6: [], 3: 1, 9: 17 }, time })
    expect(profile).toEqual({
      format: 'vetra-settings',
      version: 1,
      serialNumber: '00001234',
      firmware: '1.2.3',
      savedAt: time.toISOString(),
      settings: [
        { id: 3, value: 1 },
        { id: 9, value: 17 },
        { id: 8, value: schedule },
      ],
    })
    expect(profileFileName('00001234', time)).toBe('settings-00001234-2026-12-05.json')
    expect(profileFileName('../x y', time)).toBe('settings-xy-2026-12-05.json')
    expect(parseProfile(JSON.stringify(profile))).toEqual(profile)
  })

  it.each([
    ['not JSON', '{"format":', 'ui.profileNotJson'],
    ['another JSON file', '{"name": "vetra-ui", "version": "1.0.0"}', 'ui.profileInvalid'],
    ['a list', '[1, 2]', 'ui.profileInvalid'],
    ['a later version', '{"format":"vetra-settings","version":2,"settings":[]}', 'ui.profileInvalid'],
    ['the clock among the settings', '{"format":"vetra-settings","version":1,"settings":[{"id":12,"value":{}}]}', 'ui.profileInvalid'],
    ['a setting without value', '{"format":"vetra-settings","version":1,"settings":[{"id":3}]}', 'ui.profileInvalid'],
  ])('refuses %s', (_, text, key) => {
    const result = parseProfile(text)
    expect(result).toBeInstanceOf(Error)
    expect(result.message).toBe(key)
  })

  it('the diff marks what differs, records compared member by member whatever their order', () => {
    const profile = makeProfile({ values: { 3: 1, 9: 17, 8: schedule, 17: false } })
    const rows = profileDiff(profile, { 3: 1, 9: 18, 8: { date_time: { second: 255, minute: 30, hour: 255 }, every: 2 }, 17: true })
    expect(rows.map((r) => [r.id, r.differs])).toEqual([
      [3, false],
      [9, true],
      [17, true],
      [8, false],
    ])
  })

  it('writes in the fixed order, whatever order the settings were ticked in', () => {
    const profile = makeProfile({ values: { 8: schedule, 19: 'e', 18: 'b', 17: true, 11: 0, 9: 5, 3: 1 } })
    expect(writePlan(profile, [8, 18, 3, 17, 19]).map((w) => w.id)).toEqual([3, 17, 18, 19, 8])
    expect(writePlan(profile, [9])).toEqual([{ id: 9, request: 5 }])
  })
})

describe('a value in the diff', () => {
  const catalogue = builtInTexts()
  const types = builtInTypes()
  const textsIn = (lang) => ({
    le: (key) => lookupText(catalogue, lang, key),
    listText: (name, value) => listText(types, catalogue, lang, name, value),
  })
  const lastSundayOfMarch = { year: 65535, month: 3, day_of_month: 254, day_of_week: 7, hour: 3, minute: 0, second: 0, hundredths: 255, deviation: 0, status: 0 }
  const hourly = { every: 3, date_time: { year: 2026, month: 12, day_of_month: 18, day_of_week: 5, hour: 2, minute: 255, second: 255 } }

  it.each([
    ['a mode by its name', 3, 3, 'en', 'master'],
    ['an unknown mode by its number', 3, 9, 'en', '9'],
    ['the addressing switch', 11, 1, 'en', 'on'],
    ['the summer-time switch', 17, false, 'ua', 'вимкнено'],
    ['a summer-time rule with its wildcards', 18, lastSundayOfMarch, 'en', 'day FE of March, year FFFF, Sunday, 03:00:00'],
    ['the schedule with the fields its period uses', 8, hourly, 'en', 'every hour, hour 2'],
    ['the schedule in another language', 8, { every: 4, date_time: { hour: 1, minute: 2, second: 3 } }, 'pl', null],
    ['an address as it is', 9, 17, 'en', '17'],
    ['nothing read', 9, null, 'en', '—'],
    ['a record where a number belongs, as JSON', 3, { mode: 1 }, 'en', '{ "mode": 1 }'],
  ])('shows %s', (_, id, value, lang, expected) => {
    const text = settingText(id, value, textsIn(lang))
    if (expected !== null) expect(text).toBe(expected)
    else expect(text).not.toMatch(/ui\.|undefined|\{/)
  })
})

describe('saving and loading', () => {
  it('"Save settings" reads the offered settings and downloads them under the serial number', async () => {
    const store = testStore({ withMenu: true })
    const profile = await store.dispatch('profile/save')
    expect(rest.mock.calls.map((c) => c[4].id)).toEqual([1, 2, 3, 9, 8])
    expect(profile.settings).toEqual([
      { id: 3, value: 1 },
      { id: 9, value: 17 },
      { id: 8, value: schedule },
    ])
    const [text, name] = saveText.mock.calls[0]
    expect(JSON.parse(text)).toEqual(profile)
    expect(name).toMatch(/^settings-00001234-\d{4}-\d\d-\d\d\.json$/)
  })

  it('a file that is no profile is refused with its message and nothing is read', async () => {
    const store = testStore({ withMenu: true })
    expect(await store.dispatch('profile/open', '{"hello": 1}')).toBeNull()
    expect(store.state.base.errorText).toBe('ui.profileInvalid')
    expect(store.getters['profile/dialog']).toBeNull()
    expect(rest).not.toHaveBeenCalled()
  })

  // The service's answer to a "setObject": progress, an error for the address, progress null.
  function answerWrites(store, failing = {}) {
    wsSend.mockImplementation((name, value) => {
      if (name !== 'setObject') return
      setTimeout(() => {
        handleMessage(store, { code: 'progress', data: { text: 'ui.setObject' } })
        if (failing[value.id]) handleMessage(store, { code: 'errorText', data: failing[value.id] })
        else device[value.id] = value.request
        handleMessage(store, { code: 'progress', data: null })
      })
    })
  }

  it('another device\'s file: warns with both serials, ticks what differs, writes it in order with each result', async () => {
    const store = testStore({ withMenu: true })
    const saved = makeProfile({ serialNumber: '00009999', values: { 8: { ...schedule, every: 1 }, 9: 5, 3: 1 } })
    const rows = await store.dispatch('profile/open', JSON.stringify(saved))
    expect(rows.map((r) => [r.id, r.differs])).toEqual([
      [3, false],
      [9, true],
      [8, true],
    ])
    const dialog = store.getters['profile/dialog']
    expect(dialog.otherDevice).toEqual({ saved: '00009999', current: '00001234' })
    expect(dialog.ticked).toEqual([9, 8])

    const wrapper = mountWith(ProfileDialog, { store })
    await flushPromises()
    store.commit('config/le', { ...store.state.config.le, ui: { ...store.state.config.le.ui, profileOtherDevice: { en: 'from {saved}, here {current}' } } })
    await flushPromises()
    expect(document.querySelector('.profile-other').textContent.trim()).toBe('from 00009999, here 00001234')
    expect(document.querySelectorAll('.profile-row.differs')).toHaveLength(2)

    answerWrites(store, { 9: 'ui.timeout' })
    store.commit('profile/ticked', [8, 3, 9])
    await store.dispatch('profile/write')
    expect(wsSend.mock.calls.map(([, v]) => v.id)).toEqual([3, 9, 8])
    expect(store.getters['profile/dialog'].results).toEqual({ 3: 'ok', 9: 'ui.timeout', 8: 'ok' })
    expect(device[8]).toEqual({ ...schedule, every: 1 })
    expect(store.state.base.errorText).toBe('')
    await flushPromises()
    expect(document.querySelector('.profile-row:nth-child(2) .profile-result').textContent).toContain('time out')
    wrapper.destroy()
  })

  it('a file from the same device gives no warning', async () => {
    const store = testStore({ withMenu: true })
    await store.dispatch('profile/open', JSON.stringify(makeProfile({ serialNumber: '00001234', values: { 3: 2 } })))
    expect(store.getters['profile/dialog'].otherDevice).toBeNull()
    expect(store.getters['profile/dialog'].ticked).toEqual([3])
  })

  describe('the dialog', () => {
    async function dialogFor(values) {
      const store = testStore({ withMenu: true })
      await store.dispatch('profile/open', JSON.stringify(makeProfile({ serialNumber: '00001234', values })))
      const wrapper = mountWith(ProfileDialog, { store })
      await flushPromises()
      return { store, wrapper }
    }
    const escape = () => document.querySelector('.profile-dialog').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))

    it('ticks and unticks through real checkboxes the keyboard reaches', async () => {
      const { store, wrapper } = await dialogFor({ 3: 2, 9: 17 })
      const boxes = () => [...document.querySelectorAll('.profile-row .profile-tick input[type=checkbox]')]
      expect(boxes().map((b) => [b.getAttribute('aria-label'), b.checked])).toEqual([
        ['Device mode', true],
        ['DevAddr', false],
      ])
      boxes()[1].click()
      await flushPromises()
      expect(store.getters['profile/dialog'].ticked).toEqual([3, 9])
      boxes()[0].click()
      await flushPromises()
      expect(store.getters['profile/dialog'].ticked).toEqual([9])
      wrapper.destroy()
    })

    it.each([
      ['a setting differs', false, { 3: 2, 9: 17 }],
      ['every setting matches', true, { 3: 1, 9: 17 }],
    ])('when %s, the hint that there is nothing to write shows: %s', async (_, said, values) => {
      const { wrapper } = await dialogFor(values)
      expect(document.querySelector('.profile-same') !== null).toBe(said)
      wrapper.destroy()
    })

    it('Escape closes it, but not while the settings are being written', async () => {
      const { store, wrapper } = await dialogFor({ 3: 2 })
      store.commit('profile/writing', true)
      escape()
      await flushPromises()
      expect(store.getters['profile/dialog']).not.toBeNull()
      store.commit('profile/writing', false)
      escape()
      await flushPromises()
      expect(store.getters['profile/dialog']).toBeNull()
      wrapper.destroy()
    })
  })
})
