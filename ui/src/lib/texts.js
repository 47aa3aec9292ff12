// Lookups in the text catalogue {device, ui, unit, items}, each text being {en, ru, ua, pl}.

// A menu item is named by "device." + its "le"; a text key walks the catalogue group by group.
// Without a text the key itself is shown, unless the caller must have a real text.
export function lookupText(catalogue, lang, key, must = false) {
  if (key && typeof key === 'object') {
    const text = textAt(catalogue, ['device', String(key.le)], lang)
    if (text !== undefined) return text
    return must ? undefined : key.le
  }
  const text = textAt(catalogue, String(key).split('.'), lang)
  if (text !== undefined) return text
  return must ? undefined : key
}

function textAt(catalogue, path, lang) {
  let node = catalogue
  for (const step of path) {
    if (!node || typeof node !== 'object' || !Object.prototype.hasOwnProperty.call(node, step)) return undefined
    node = node[step]
  }
  // An entry found but without this language gives nothing rather than the key.
  return node && typeof node === 'object' ? (node[lang] ?? null) : undefined
}

// The choices of a list type as [{value, text}]. Object key order is what orders them: whole-number
// keys ascending first, then the others as the catalogue lists them, which is what the lists need
// (months 1..12, then the wildcards 253..255).
export function listOptions(types, catalogue, lang, name) {
  const type = types?.[name]
  if (!type) return {}
  if (type.type !== 'list') return type
  const values = catalogue?.items?.[type.items] || {}
  return Object.keys(values).map((value) => ({ value, text: values[value]?.[lang] }))
}

// The label of one value of a list type; the number 5 finds the key "5".
export function listText(types, catalogue, lang, name, value) {
  const options = listOptions(types, catalogue, lang, name)
  if (!Array.isArray(options)) return null
  const found = options.find((o) => o.value == value) // eslint-disable-line eqeqeq
  return found ? found.text : null
}
