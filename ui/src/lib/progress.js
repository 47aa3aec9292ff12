// How far a counted operation is: the "progress" record may carry `done` and `total`. Without a
// usable total there is nothing to count and the window shows its endless bar. `doneAtStart` is
// what was done when the clock started (a resumed transfer starts with the device's blocks).
export function progressFigures(progress, startedAt, now = Date.now(), doneAtStart = 0) {
  const done = Number(progress?.done)
  const total = Number(progress?.total)
  if (!Number.isFinite(done) || !Number.isFinite(total) || total <= 0 || done < 0) return null
  const share = Math.min(done, total) / total
  // The time per unit so far, times the units left; unknown until the first unit is done.
  const elapsed = Math.max(0, now - startedAt)
  const since = done - doneAtStart
  const leftSeconds = since > 0 && done < total ? Math.round((elapsed / since) * (total - done) / 1000) : null
  return { percent: Math.round(share * 100), leftSeconds }
}

// "1:05" for 65 seconds, "1:02:03" past an hour.
export function durationText(seconds) {
  const two = (n) => String(n).padStart(2, '0')
  const h = Math.floor(seconds / 3600)
  const m = Math.floor((seconds % 3600) / 60)
  const s = seconds % 60
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`
}
