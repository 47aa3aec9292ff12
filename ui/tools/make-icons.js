// Draws the page icons (a white "V" on a blue rounded square) into public/ as 32x32 ICO files.
// Run by hand when the drawing changes: node tools/make-icons.js
import { writeFileSync } from 'node:fs'

const size = 32

function pixel(x, y) {
  const r = 6 // corner radius
  const cx = Math.min(Math.max(x, r), size - 1 - r)
  const cy = Math.min(Math.max(y, r), size - 1 - r)
  if ((x - cx) ** 2 + (y - cy) ** 2 > r * r) return [0, 0, 0, 0]
  // Two strokes from the top corners meeting at the bottom middle.
  const t = (y - 7) / 18
  const inV = t >= 0 && t <= 1 && [7 + 9 * t, 24 - 9 * t].some((sx) => Math.abs(x + 0.5 - sx) < 2.2)
  return inV ? [255, 255, 255, 255] : [0xc0, 0x76, 0x19, 255] // BGRA: #1976c0
}

function ico() {
  const header = Buffer.alloc(6 + 16)
  header.writeUInt16LE(1, 2) // type: icon
  header.writeUInt16LE(1, 4) // one image
  const info = Buffer.alloc(40)
  info.writeUInt32LE(40, 0)
  info.writeInt32LE(size, 4)
  info.writeInt32LE(size * 2, 8) // colour rows plus mask rows
  info.writeUInt16LE(1, 12)
  info.writeUInt16LE(32, 14)
  const pixels = Buffer.alloc(size * size * 4)
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) Buffer.from(pixel(x, y)).copy(pixels, ((size - 1 - y) * size + x) * 4)
  const mask = Buffer.alloc((size / 8) * size) // all shown; alpha does the shaping
  const image = Buffer.concat([info, pixels, mask])
  header.writeUInt8(size, 6)
  header.writeUInt8(size, 7)
  header.writeUInt16LE(1, 10)
  header.writeUInt16LE(32, 12)
  header.writeUInt32LE(image.length, 14)
  header.writeUInt32LE(header.length, 18)
  return Buffer.concat([header, image])
}

const icon = ico()
for (const name of ['favicon.ico', 'icons-02.ico', 'VETRA.ico']) writeFileSync(new URL(`../public/${name}`, import.meta.url), icon)
