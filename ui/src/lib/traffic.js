// The link traffic the service sends as "log" lines ("<-- 1A 06 00 00 01 CD A6" sent, "--> ..."
// received, anything else an error), decoded for the traffic panel.

export const trafficCap = 5000

// Request kinds of sent frames; received frames carry a status byte instead.
const requestKinds = { 0: 'Get', 1: 'Set', 2: 'Clear', 3: 'Action', 16: 'Continue' }
const arrows = { '<--': 'tx', '-->': 'rx' }

// Byte 3 is the request (sent) or status (received), byte 4 the object id; a frame too short to
// hold them keeps its hex without a decoding.
export function decodeLine(line, time = new Date()) {
  const text = String(line ?? '')
  const dir = arrows[text.slice(0, 3)]
  if (!dir) return Object.freeze({ time, dir: 'error', id: null, kind: '', hex: '', text })
  const hex = text.slice(4).trim()
  const bytes = hex ? hex.split(/\s+/).map((b) => parseInt(b, 16)) : []
  const whole = bytes.length >= 7 && bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)
  let kind = ''
  if (whole) kind = dir === 'tx' ? requestKinds[bytes[3]] || `request ${bytes[3]}` : `status ${bytes[3]}`
  return Object.freeze({ time, dir, id: whole ? bytes[4] : null, kind, hex, text })
}

const two = (n) => String(n).padStart(2, '0')

export function clockTime(time) {
  return `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}.${String(time.getMilliseconds()).padStart(3, '0')}`
}

// One line as the panel shows, copies and downloads it; `name` names the object id when known.
export function lineText(entry, name = '') {
  const arrow = { tx: '<--', rx: '-->' }[entry.dir]
  if (!arrow) return `${clockTime(entry.time)} ${entry.text}`
  const object = entry.id === null ? '' : ` #${entry.id}${name ? ' ' + name : ''} ${entry.kind}`
  return `${clockTime(entry.time)} ${arrow}${object} | ${entry.hex}`
}

// Case-insensitive match on the shown text.
export function matches(shown, filter) {
  const wanted = String(filter ?? '').trim().toLowerCase()
  return !wanted || shown.toLowerCase().includes(wanted)
}

// Appends and keeps only the newest `cap` entries, in place.
export function appendCapped(list, entries, cap = trafficCap) {
  list.push(...entries)
  if (list.length > cap) list.splice(0, list.length - cap)
  return list
}
