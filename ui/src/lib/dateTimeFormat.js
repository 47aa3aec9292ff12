// A time value (Date, milliseconds or a date text) as numeric date and time in the browser's locale.
export function dateTimeFormat(value, utc = false) {
  const options = { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' }
  if (utc) options.timeZone = 'UTC'
  return new Intl.DateTimeFormat(undefined, options).format(new Date(value))
}
