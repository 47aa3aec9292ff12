// Puts a text on the clipboard. Browsers offer the clipboard API only to secure pages, and the
// service is often reached over plain HTTP on a workstation's address: there the page copies
// through a selected text area instead. Resolves false when the browser refused both ways.
export async function copyText(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text)
      return true
    } catch {
      // Refused (no permission, page not focused): the selection way may still work.
    }
  }
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.select()
  try {
    return Boolean(document.execCommand?.('copy'))
  } finally {
    area.remove()
  }
}
