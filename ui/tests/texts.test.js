import { describe, expect, it } from 'vitest'
import { lookupText, listOptions, listText } from '../src/lib/texts.js'
import { catalogue, types } from './fixtures.js'

describe('text lookup', () => {
  const cat = catalogue()
  it.each([
    ['text key found', 'ua', 'ui.connecting', false, 'підключення'],
    ['text key missing shows the key', 'en', 'ui.getObject', false, 'ui.getObject'],
    ['text key missing with must', 'en', 'ui.getObject', true, undefined],
    ['unknown group', 'en', 'nothing.here', false, 'nothing.here'],
    ['key without dot', 'en', 'timeout', false, 'timeout'],
    ['too deep', 'en', 'ui.connecting.en.x', false, 'ui.connecting.en.x'],
    ['entry without the language gives nothing', 'ua', 'ui.onlyEnglish', false, null],
    ['menu item by device name', 'en', { le: 'DevMode' }, false, 'Device mode'],
    ['menu item without text shows its name', 'en', { le: 'DevAddr' }, false, 'DevAddr'],
    ['menu item without text with must', 'en', { le: 'DevAddr' }, true, undefined],
    ['menu item name is not a text key', 'en', { le: 'ui.connecting' }, false, 'ui.connecting'],
  ])('%s', (_, lang, key, must, expected) => {
    expect(lookupText(cat, lang, key, must)).toBe(expected)
  })

  it('an empty catalogue shows keys', () => {
    expect(lookupText({}, 'ua', 'ui.connecting')).toBe('ui.connecting')
    expect(lookupText({}, 'ua', { le: 'Config' })).toBe('Config')
  })
})

describe('list lookups', () => {
  const cat = catalogue()
  const ty = types()

  it('orders whole-number keys first, ascending, then the others in catalogue order', () => {
    expect(listOptions(ty, cat, 'en', 'months').map((o) => o.value)).toEqual([
      ...Array.from({ length: 12 }, (_, i) => String(i + 1)),
      '253',
      '254',
      '255',
    ])
    expect(listOptions(ty, cat, 'en', 'mixed').map((o) => o.value)).toEqual(['2', '10', 'b', 'a', '-1', '01'])
  })

  it('gives value and text in the current language', () => {
    expect(listOptions(ty, cat, 'pl', 'protocols')).toEqual([
      { value: 'net', text: 'Net-pl' },
      { value: 'serial', text: 'Serial-pl' },
    ])
  })

  it('passes a type of another kind on unchanged and gives an empty record for an absent one', () => {
    expect(listOptions(ty, cat, 'en', 'range')).toBe(ty.range)
    expect(listOptions(ty, cat, 'en', 'absent')).toEqual({})
  })

  it.each([
    ['number finds its text form', 'months', 3, 'm3'],
    ['text value', 'months', '255', 'FF'],
    ['non-numeric value', 'protocols', 'net', 'Net'],
    ['unknown value', 'months', 13, null],
    ['absent type', 'absent', 1, null],
    ['type of another kind', 'range', 1, null],
  ])('typesValue: %s', (_, name, value, expected) => {
    expect(listText(ty, cat, 'en', name, value)).toBe(expected)
  })
})
