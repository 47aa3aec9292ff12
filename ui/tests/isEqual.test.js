import { describe, expect, it } from 'vitest'
import { isEqual } from '../src/lib/isEqual.js'

describe('isEqual', () => {
  it.each([
    ['false-like left side', 0, 0, false],
    ['null sides', null, null, false],
    ['empty texts', '', '', false],
    ['false-like right side', 5, undefined, false],
    ['loose plain values', '5', 5, true],
    ['different plain values', 5, 6, false],
    ['equal records', { a: 1, b: 'x' }, { b: 'x', a: 1 }, true],
    ['members compare strictly', { a: 1 }, { a: '1' }, false],
    ['zero members are equal', { a: 0 }, { a: 0 }, true],
    ['extra member', { a: 1 }, { a: 1, b: 2 }, false],
    ['nested records', { dt: { year: 2024, month: 5 }, every: 2 }, { dt: { year: 2024, month: 5 }, every: 2 }, true],
    ['nested difference', { dt: { year: 2024, month: 5 } }, { dt: { year: 2024, month: 6 } }, false],
    ['lists', [1, 2, 3], [1, 2, 3], true],
    ['lists of different length', [1, 2], [1, 2, 3], false],
    ['record against plain value', { a: 1 }, 'x', false],
  ])('%s', (_, a, b, expected) => {
    expect(isEqual(a, b)).toBe(expected)
  })
})
