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
