// The device's ten-field date-time record as the forms edit and send it.
export const dateTimeKeys = [
  'year',
  'month',
  'day_of_month',
  'day_of_week',
  'hour',
  'minute',
  'second',
  'hundredths',
  'deviation',
  'status',
]

// Daylight saving time in force (bit 7 of "status").
export const summerTimeStatus = 128

// The browser's clock as a device record: day_of_week is the browser's own number (0 Sunday),
// deviation is UTC minus local time in minutes, and summer time is told by the offset differing
// from the one on 1 January.
export function browserDateTime(now = new Date()) {
  const deviation = now.getTimezoneOffset()
  const winter = new Date(now.getFullYear(), 0, 1).getTimezoneOffset()
  return {
    year: now.getFullYear(),
    month: now.getMonth() + 1,
    day_of_month: now.getDate(),
    day_of_week: now.getDay(),
    hour: now.getHours(),
    minute: now.getMinutes(),
    second: now.getSeconds(),
    hundredths: Math.floor(now.getMilliseconds() / 10),
    deviation,
    status: deviation !== winter ? summerTimeStatus : 0,
  }
}

// The device's fields are its local time; adding the deviation gives the moment in UTC.
export function deviceMoment(record) {
  const local = Date.UTC(record.year, record.month - 1, record.day_of_month, record.hour, record.minute, record.second)
  return local + Number(record.deviation || 0) * 60000
}

// A whole number from low to high, typed or stored; an empty field is none.
export function wholeNumberIn(v, low, high) {
  if (v === null || v === undefined || String(v).trim() === '') return false
  const n = Number(v)
  return Number.isInteger(n) && n >= low && n <= high
}

// A field rule: true inside the range, else the key of its message.
export const between = (low, high, message) => (v) => wholeNumberIn(v, low, high) || message

// The time fields of the clock and of its patterns, with their rules.
export const timeFields = [
  { key: 'hour', rule: between(0, 23, 'ui.invalid_hour') },
  { key: 'minute', rule: between(0, 59, 'ui.invalid_minute') },
  { key: 'second', rule: between(0, 59, 'ui.invalid_second') },
]

// The day of the month exists in that month of that year.
export function dateExists(year, month, day) {
  if (!wholeNumberIn(year, 2001, 2999) || !wholeNumberIn(month, 1, 12) || !wholeNumberIn(day, 1, 31)) return false
  return new Date(Number(year), Number(month) - 1, Number(day)).getDate() === Number(day)
}

// The day of week of a date as the device's list numbers it: 1 Monday to 7 Sunday.
export function dayOfWeek(year, month, day) {
  return new Date(Number(year), Number(month) - 1, Number(day)).getDay() || 7
}

// Wildcard texts of the date fields and the codes the device takes for them.
const wildcards = { FFFF: 65535, FF: 255, FE: 254, FD: 253 }

export function wildcardNumber(value) {
  const code = wildcards[String(value).trim().toUpperCase()]
  return code ?? Number(value)
}

// Every field as a number, as the device object decodes them.
export function numericRecord(fields, keys = dateTimeKeys) {
  return Object.fromEntries(keys.map((k) => [k, wildcardNumber(fields[k])]))
}

// The time fields each interview period uses; the others hold 255 and the device ignores them.
export const scheduleFieldsOf = { 0: [], 1: ['second'], 2: ['minute'], 3: ['hour'], 4: ['hour', 'minute', 'second'] }
