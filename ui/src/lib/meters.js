// Meter entries of the device table as the views show them, and the results the device keeps.

const hex2 = (byte) => (Number(byte) & 255).toString(16).padStart(2, '0')

// The identification number as printed on the meter: the address bytes from the last to the first.
export function addressHex(bytes) {
  return Array.from(bytes || [])
    .slice(0, 4)
    .reverse()
    .map(hex2)
    .join('')
}

// The four address bytes, lowest first, of an identification number typed in hexadecimal.
export function addressBytes(text) {
  const s = parseInt(text, 16)
  return [s & 255, (s >> 8) & 255, (s >> 16) & 255, (s >>> 24) & 255]
}

// The three-letter M-Bus manufacturer code: three 5-bit letters in the 16-bit id, low byte first.
export function manufacturer(manId) {
  const m = (Number(manId?.[1]) || 0) * 256 + (Number(manId?.[0]) || 0)
  return [10, 5, 0].map((shift) => String.fromCharCode(((m >> shift) & 31) + 64)).join('')
}

// The configuration word as hexadecimal, high byte first.
export function configurationHex(conf) {
  return hex2(conf?.[1]) + hex2(conf?.[0])
}

// One row of the meter table; `typeText` names the entry's device type in the current language.
export function meterRow(entry, typeText) {
  return {
    flat: entry.flat ?? '',
    primary_addr: entry.primary_addr,
    secondary_addr: entry.secondary_addr,
    man_id: entry.man_id,
    conf: entry.conf,
    version: entry.version,
    device_type: entry.device_type,
    secondaryAddr: addressHex(entry.secondary_addr),
    man: manufacturer(entry.man_id),
    conf2: configurationHex(entry.conf),
    deviceType: typeText,
    showData: false,
  }
}

// The key under which the store files a "deviceData" message: its four address bytes.
export function deviceDataKey(addressBytesList) {
  return String(addressBytesList || [])
}

export const allMetersKey = deviceDataKey([255, 255, 255, 255])

// The device's answer states, by status value.
export const statusNames = [
  'TRANSACTION_OK',
  'INVALID_REQUEST_TYPE',
  'INVALID_MEMORY_TYPE',
  'INVALID_DATA_FORMAT',
  'INVALID_DATETIME',
  'DEVICE_NOT_FOUND',
  'DATA_PARCE_ERROR',
  'DATA_READ_ERROR',
]

export function statusName(status) {
  return statusNames[Number(status)] ?? String(status)
}

// The long month name and year of a reading's month in the browser's locale. The month is
// midnight UTC of its first day, so it is read in UTC: west of Greenwich it would fall in the
// month before. Readings of the last record carry the zero time (year 1) instead of a month:
// they are titled `lastTitle`.
export function monthTitle(month, lastTitle = '') {
  const date = new Date(month)
  if (Number.isNaN(date.getTime())) return String(month ?? '')
  if (date.getUTCFullYear() <= 1) return lastTitle
  return date.toLocaleDateString(undefined, { month: 'long', year: 'numeric', timeZone: 'UTC' })
}

// The lines of a meter's result detail: the CSV records (more than two fields) with their place in
// the list, counted from 1; null while no results of that meter have arrived.
export function detailLines(message) {
  if (!message) return null
  return (message.data || [])
    .map((record, index) => ({ position: index + 1, fields: record?.nameData || [] }))
    .filter((line) => line.fields.length > 2)
}
