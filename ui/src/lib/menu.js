// The device menu: items {le, form, attr, c, items, object}, where "c" are entries of the parent's
// menu and "items" are shown together on the item's own page.

// Every object descriptor of the menu by its id. The descriptors are the menu's own records, so a
// value written through the map is seen by every view of the item; a later id wins.
export function buildModel(items) {
  const model = {}
  const walk = (list) => {
    for (const item of list || []) {
      if (item?.object) model[item.object.id] = item.object
      walk(item?.c)
      walk(item?.items)
    }
  }
  walk(items)
  return model
}

// Depth-first through the "c" lists only.
export function findItem(items, name) {
  for (const item of items || []) {
    if (item?.le === name) return item
    const found = findItem(item?.c, name)
    if (found) return found
  }
  return undefined
}

// The first item, through "c" and "items", that shows the object of this id.
export function itemOfObject(items, id) {
  for (const item of items || []) {
    if (item?.object && item.object.id === id) return item
    const found = itemOfObject(item?.c, id) || itemOfObject(item?.items, id)
    if (found) return found
  }
  return undefined
}
