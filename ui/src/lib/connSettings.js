// The connection settings of the connect dialog, as POST /connect reads them.

export const baudRates = [300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200]

export function defaultSettings() {
  return { protocol: 'serial', comPort: '', baudRate: 115200, netHost: '', netPort: 4041, timeout: '2', repeat: '2' }
}

// Stored settings laid over the defaults member by member; members we do not know are dropped.
export function restoreSettings(stored) {
  const settings = defaultSettings()
  if (stored && typeof stored === 'object') {
    for (const key of Object.keys(settings)) if (stored[key] !== undefined && stored[key] !== null) settings[key] = stored[key]
  }
  return settings
}

// The service requires the two port numbers as JSON numbers and time-out and repeat as texts; the
// number fields of the form give texts, and older stored settings may hold either.
export function settingsRecord(settings) {
  return {
    ...settings,
    netPort: Number(settings.netPort),
    baudRate: Number(settings.baudRate),
    timeout: String(settings.timeout),
    repeat: String(settings.repeat),
  }
}

const wholeIn = (v, low, high) => String(v ?? '').trim() !== '' && Number.isInteger(Number(v)) && Number(v) >= low && Number(v) <= high

// What is wrong with the settings, as the text key of each field's problem; empty when nothing is.
// Host and port count only for "net"; the serial fields are chosen from lists.
export function settingsProblems(settings) {
  const problems = {}
  if (settings.protocol === 'net') {
    if (!String(settings.netHost ?? '').trim()) problems.netHost = 'ui.invalid_host'
    if (!wholeIn(settings.netPort, 1, 65535)) problems.netPort = 'ui.invalid_port'
  }
  if (!wholeIn(settings.timeout, 1, 3600)) problems.timeout = 'ui.invalid_timeout'
  if (!wholeIn(settings.repeat, 0, 100)) problems.repeat = 'ui.invalid_repeat'
  return problems
}

// What the link reaches, as the top bar and the banner name it: host:port or the serial port.
export function settingsTarget(settings) {
  if (!settings) return ''
  return settings.protocol === 'net' ? `${settings.netHost}:${settings.netPort}` : String(settings.comPort ?? '')
}
