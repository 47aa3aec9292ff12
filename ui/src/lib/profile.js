// A settings profile: the writable settings of one device in a JSON file, to restore them or to
// copy them to another device. Never the clock, the meter table or the firmware.

import { scheduleFieldsOf } from './deviceTime.js'

export const profileFormat = 'vetra-settings'
export const profileVersion = 1

// The order the settings are written in: the mode first (it decides what the device accepts),
// then its addresses, the daylight-saving switch before its rules (switching it on writes fixed
// rules that the saved ones then replace), the interview schedule last.
export const profileIds = [3, 9, 11, 17, 18, 19, 8]
export const serialId = 1
export const firmwareId = 2

const two = (n) => String(n).padStart(2, '0')

export function profileFileName(serialNumber, time = new Date()) {
  const date = `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())}`
  const serial = String(serialNumber ?? '').replace(/[^0-9A-Za-z_-]/g, '') || 'device'
  return `settings-${serial}-${date}.json`
}

// values: id → value as read; only the ids of the profile that the device menu offers count.
export function makeProfile({ serialNumber, firmware, values, time = new Date() }) {
  return {
    format: profileFormat,
    version: profileVersion,
    serialNumber: serialNumber ?? null,
    firmware: firmware ?? null,
    savedAt: time.toISOString(),
    settings: profileIds.filter((id) => id in values).map((id) => ({ id, value: values[id] })),
  }
}

// The profile in a file's text, or an Error whose message is the text key of what is wrong.
export function parseProfile(text) {
  let record
  try {
    record = JSON.parse(text)
  } catch {
    return new Error('ui.profileNotJson')
  }
  const fits =
    record &&
    typeof record === 'object' &&
    record.format === profileFormat &&
    record.version === profileVersion &&
    Array.isArray(record.settings) &&
    record.settings.every((s) => s && typeof s === 'object' && profileIds.includes(s.id) && 'value' in s)
  if (!fits) return new Error('ui.profileInvalid')
  return record
}

// Same value, whatever the order of a record's members.
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical)
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]))
  }
  return value
}

export function sameValue(a, b) {
  return JSON.stringify(canonical(a)) === JSON.stringify(canonical(b))
}

// One row per saved setting in write order: saved and current value, and whether they differ.
export function profileDiff(profile, current) {
  const saved = new Map(profile.settings.map((s) => [s.id, s.value]))
  return profileIds
    .filter((id) => saved.has(id))
    .map((id) => {
      const now = id in current ? current[id] : null
      return { id, saved: saved.get(id), current: now, differs: !sameValue(saved.get(id), now) }
    })
}

// The writes for the ticked ids, in the fixed order whatever order they were ticked in.
export function writePlan(profile, ticked) {
  const wanted = new Set(ticked)
  return profileDiff(profile, {})
    .filter((row) => wanted.has(row.id))
    .map((row) => ({ id: row.id, request: row.saved }))
}

const modeId = 3
const addressingId = 11
const summerTimeId = 17
const summerRuleIds = [18, 19]
const scheduleId = 8

const wildcardDay = { 253: 'FD', 254: 'FE', 255: 'FF' }

// How a saved or current value reads in the diff, in the user's language: list values by name,
// switches as on or off, time patterns field by field as their forms show them. Anything else,
// and values of an unexpected shape, as compact JSON.
// texts: { le(key), listText(list, value) → name or null }
export function settingText(id, value, { le, listText }) {
  if (value === null || value === undefined) return '—'
  const named = (list, v) => listText(list, v) ?? String(v)
  const labelled = (key, text) => `${le('ui.' + key)} ${text}`
  const isRecord = value && typeof value === 'object' && !Array.isArray(value)
  if (id === modeId && !isRecord) return named('dev_mode', value)
  if ((id === addressingId || id === summerTimeId) && !isRecord) return le(Number(value) ? 'ui.profileOn' : 'ui.profileOff')
  if (summerRuleIds.includes(id) && isRecord) {
    const time = ['hour', 'minute', 'second'].map((k) => two(value[k])).join(':')
    return [
      // The month names are genitive: "day 25 of March".
      `${labelled('day_of_month', wildcardDay[value.day_of_month] ?? value.day_of_month)} ${named('months', value.month)}`,
      labelled('year', Number(value.year) === 65535 ? 'FFFF' : value.year),
      named('days_of_week', value.day_of_week),
      time,
    ].join(', ')
  }
  if (id === scheduleId && isRecord && 'every' in value) {
    const fields = (scheduleFieldsOf[value.every] || []).map((k) => labelled(k, value.date_time?.[k]))
    return [named('date_time_every', value.every), ...fields].join(', ')
  }
  return valueText(value)
}

// Records as JSON with a blank after each member, so that a long one wraps between members rather
// than inside a name or a number; the value itself otherwise.
export function valueText(value) {
  if (value === null || value === undefined) return '—'
  return typeof value === 'object' ? JSON.stringify(value, null, 1).replace(/\n\s*/g, ' ') : String(value)
}
