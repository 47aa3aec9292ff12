// Deep equality as the forms use it to tell a pending write from the value last read: a missing or
// false-like side never equals anything, plain values compare loosely ("5" equals 5), and records
// compare member by member.
export function isEqual(a, b) {
  if (!a || !b) return false
  if (typeof a === 'object' && typeof b === 'object') return sameRecord(a, b)
  return a == b // eslint-disable-line eqeqeq
}

function sameRecord(a, b) {
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every((k) => {
    const x = a[k]
    const y = b[k]
    if (x && y && typeof x === 'object' && typeof y === 'object') return sameRecord(x, y)
    return x === y
  })
}
