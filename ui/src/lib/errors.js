// Errors as an engineer should read them: a sentence in the chosen language saying what failed and
// what to try, with the technical text kept for support.

// The service's error texts by family, matched in order; each family has the text "ui." + key.
const families = [
  [/^timeout$/i, 'errTimeout'],
  [/^notConnected$/, 'errNotConnected'],
  [/^superseded$/, 'errSuperseded'],
  [/^(EOF|unexpected EOF)$|closed network connection|broken pipe|connection reset|^read (tcp|serial)|^write (tcp|serial)/i, 'errLinkLost'],
  [/connection refused|no route to host|network is unreachable|host is down|i\/o timeout|timed out/i, 'errUnreachable'],
  [/^dial tcp|missing port|invalid port|^lookup |name or service not known|IPv6 host/i, 'errAddress'],
  [/^Serial port busy$/i, 'errPortBusy'],
  [/^(Serial port not found|Invalid serial port|no ports)$/i, 'errPortNotFound'],
  [/^(json:|parsing ")|invalid syntax|value out of range/i, 'errBadValue'],
  [/failed to fetch|networkerror|^network error$|load failed/i, 'errServiceDown'],
  [/^(token expired|TokenExpired)$/, 'errSession'],
  [/^object \d+ not found$|^missing method/, 'errUnsupported'],
  [/^badRequest$/, 'errBadRequest'],
  [/^noReadings$/, 'errNoReadings'],
  [/^(upload larger|multipart|mime:|from and to are required)/i, 'errReportUpload'],
]

// The words for the operation that was running, by the message that started it.
const operationKeys = {
  getObject: 'ui.op_read',
  setObject: 'ui.op_write',
  actionObject: 'ui.op_action',
  clearObject: 'ui.op_clear',
  dstEnable: 'ui.op_write',
  getDeviceTable: 'ui.op_table',
  readFlash: 'ui.op_results',
  imageTransfer: 'ui.op_image',
  connect: 'ui.op_connect',
}

// The technical text of an error: the service sends "ui." + its error text.
export function technicalText(errorText) {
  const text = String(errorText ?? '')
  return text.startsWith('ui.') ? text.slice(3) : text
}

export function errorFamily(errorText) {
  const raw = technicalText(errorText)
  const found = families.find(([pattern]) => pattern.test(raw))
  return found ? 'ui.' + found[1] : null
}

// Fills "{name}" places of a text.
export function fillText(text, values) {
  return String(text).replace(/\{(\w+)\}/g, (all, name) => (values[name] === undefined ? all : values[name]))
}

// { message, detail } for the error dialog. `le(key, must)` is the text lookup; `operation` the
// last device operation {name, object} where `object` is the name of the device object, if known.
export function explainError(errorText, le, operation = null) {
  const family = errorFamily(errorText)
  if (family) {
    const message = le(family, true)
    if (message) return { message: fillText(message, { op: operationText(le, operation) }).trim(), detail: technicalText(errorText) }
  }
  // A key of the catalogue (such as "ui.needMasterMode") is a message of its own.
  const own = le(String(errorText), true)
  if (own) return { message: own, detail: '' }
  return { message: le('ui.errUnknown', true) || '', detail: technicalText(errorText) }
}

function operationText(le, operation) {
  const key = operation && operationKeys[operation.name]
  if (!key) return ''
  const words = le(key, true)
  if (!words) return ''
  const unknown = le('ui.op_object', true) || '{id}'
  const object = operation.object || (operation.id === undefined ? '' : fillText(unknown, { id: operation.id }))
  return fillText(words, { object })
}
