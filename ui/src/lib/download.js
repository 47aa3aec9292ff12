export const workbookType = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'

// Offers bytes the service sent as base64 as a file download.
export function saveBase64(base64, fileName, type = workbookType) {
  const text = atob(base64 || '')
  const bytes = new Uint8Array(text.length)
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i)
  saveBlob(new Blob([bytes], { type }), fileName)
}

// Offers a text made in the page as a file download.
export function saveText(text, fileName, type = 'text/plain;charset=utf-8') {
  saveBlob(new Blob([text], { type }), fileName)
}

function saveBlob(blob, fileName) {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  document.body.appendChild(link)
  link.click()
  link.remove()
  // The browser reads the address after the click returns; release it once the download started.
  setTimeout(() => URL.revokeObjectURL(url), 10000)
}
