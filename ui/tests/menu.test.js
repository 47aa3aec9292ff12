import { describe, expect, it } from 'vitest'
import { buildModel, findItem } from '../src/lib/menu.js'
import { menu } from './fixtures.js'

describe('menu model', () => {
  it('enters every object of children and sub-items by id, as the menu\'s own records', () => {
    const items = menu()
    const model = buildModel(items)
    expect(Object.keys(model).map(Number).sort((a, b) => a - b)).toEqual([1, 2, 3, 6, 8, 9])
    expect(model[9]).toBe(items[1].c[0].items[1].object)
  })

  it('lets a later object with the same id replace an earlier one', () => {
    const first = { id: 4, get: true }
    const second = { id: 4, action: true }
    const model = buildModel([{ le: 'A', object: first, c: [{ le: 'B', items: [{ le: 'C', object: second }] }] }])
    expect(model[4]).toBe(second)
  })

  it('walks an item\'s object, then "c", then "items"', () => {
    const order = []
    const track = (id) => new Proxy({ id }, { get: (t, k) => (k === 'id' && order.push(id), t[k]) })
    buildModel([{ object: track(1), c: [{ object: track(2) }], items: [{ object: track(3), c: [{ object: track(4) }] }] }])
    expect(order).toEqual([1, 2, 3, 4])
  })

  it('finds the first item by name through "c" lists only', () => {
    const items = menu()
    expect(findItem(items, 'Schedule')).toBe(items[1].c[1])
    // The first "DevMode" is the "c" entry, not its sub-item of the same name.
    expect(findItem(items, 'DevMode')).toBe(items[1].c[0])
    expect(findItem(items, 'DevAddr')).toBeUndefined()
    expect(findItem([], 'Config')).toBeUndefined()
  })
})
