import { afterEach, describe, expect, it, vi } from 'vitest'
import { durationText, progressFigures } from '../src/lib/progress.js'
import ProgressDialog from '../src/components/ProgressDialog.vue'
import { flushPromises, mountWith, testStore } from './helpers.js'

afterEach(() => vi.useRealTimers())

describe('counted progress', () => {
  it.each([
    ['no counts', { text: 'x' }, null],
    ['a total of 0', { done: 0, total: 0 }, null],
    ['counts that are not numbers', { done: 'a', total: 10 }, null],
    ['nothing done yet: no estimate', { done: 0, total: 12 }, { percent: 0, leftSeconds: null }],
    ['a quarter after 10 s: 30 s left', { done: 3, total: 12 }, { percent: 25, leftSeconds: 30 }],
    ['more done than the total', { done: 13, total: 12 }, { percent: 100, leftSeconds: null }],
  ])('%s', (_, progress, expected) => {
    expect(progressFigures(progress, 0, 10000)).toEqual(expected)
  })

  it.each([
    ['resumed at 4 of 12, two more in 10 s: 30 s left', 6, 4, { percent: 50, leftSeconds: 30 }],
    ['resumed and nothing more done yet: no estimate', 4, 4, { percent: 33, leftSeconds: null }],
  ])('%s', (_, done, doneAtStart, expected) => {
    expect(progressFigures({ done, total: 12 }, 0, 10000, doneAtStart)).toEqual(expected)
  })

  it.each([
    [5, '0:05'],
    [65, '1:05'],
    [3723, '1:02:03'],
  ])('%i s reads %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text)
  })

  it('the window shows a rising percentage and the time left, timed from the operation\'s start', async () => {
    vi.useFakeTimers({ now: 0, toFake: ['Date'] })
    const store = testStore()
    store.commit('config/le', { ui: { timeLeft: { en: '{time} left' } } })
    const wrapper = mountWith(ProgressDialog, { store })
    store.commit('base/progress', { text: 'ui.getObject', done: 0, total: 4 })
    await flushPromises()
    expect(wrapper.find('.progress-count').text()).toBe('0%')
    vi.setSystemTime(20000)
    store.commit('base/progress', { text: 'ui.getObject', done: 1, total: 4 })
    await flushPromises()
    expect(wrapper.find('.progress-count').text()).toBe('25% · 1:00 left')
    store.commit('base/progress', { text: 'ui.getObject' })
    await flushPromises()
    expect(wrapper.find('.progress-count').exists()).toBe(false)
  })
  it('times a resumed operation from its first count', async () => {
    vi.useFakeTimers({ now: 0, toFake: ['Date'] })
    const store = testStore()
    store.commit('config/le', { ui: { timeLeft: { en: '{time} left' } } })
    const wrapper = mountWith(ProgressDialog, { store })
    store.commit('base/progress', { text: 'ui.setObject' })
    await flushPromises()
    vi.setSystemTime(5000) // the status reads before the blocks are not counted
    store.commit('base/progress', { text: 'ui.setObject', done: 30, total: 40 })
    await flushPromises()
    vi.setSystemTime(15000)
    store.commit('base/progress', { text: 'ui.setObject', done: 35, total: 40 })
    await flushPromises()
    expect(wrapper.find('.progress-count').text()).toBe('88% · 0:10 left')
  })

  it('a counted operation can be cancelled once; an endless one offers no cancel', async () => {
    const store = testStore()
    store.commit('config/le', { ui: { cancel: { en: 'Cancel' } } })
    const sent = []
    const wrapper = mountWith(ProgressDialog, { store, mocks: { $wsSend: (name, value) => sent.push({ [name]: value }) } })
    store.commit('base/progress', { text: 'ui.getObject' })
    await flushPromises()
    expect(wrapper.find('.progress-cancel').exists()).toBe(false)
    store.commit('base/progress', { text: 'ui.getObject', done: 1, total: 3, unit: 'months' })
    await flushPromises()
    const button = wrapper.find('.progress-cancel')
    expect(button.text()).toBe('Cancel')
    await button.trigger('click')
    await flushPromises()
    expect(sent).toEqual([{ cancel: true }])
    expect(wrapper.find('.progress-cancel').attributes('disabled')).toBe('disabled')
    // The next operation can be cancelled again.
    store.commit('base/progress', null)
    await flushPromises()
    store.commit('base/progress', { text: 'ui.getObject', done: 0, total: 8, unit: 'meters' })
    await flushPromises()
    expect(wrapper.find('.progress-cancel').attributes('disabled')).toBeUndefined()
  })
})
