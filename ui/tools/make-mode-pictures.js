// Draws the three device-mode pictures into public/img, each in a variant for the dark theme
// ("_bl": light lines) and one for the light theme ("_wt": dark lines).
// Run by hand when a drawing changes: node tools/make-mode-pictures.js
import { writeFileSync } from 'node:fs'

const box = (x, y, w, h, label) =>
  `<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="6"/><text x="${x + w / 2}" y="${y + h / 2 + 5}">${label}</text>`
const arrow = (x1, y1, x2, y2) => `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" marker-end="url(#a)"/>`
const meters = (x, y) => [0, 1, 2].map((i) => `<circle cx="${x + i * 40}" cy="${y}" r="14"/><text x="${x + i * 40}" y="${y + 5}">M</text>`).join('')

// The controller passes the user's requests through to the meters (transparent mode).
const transparent =
  box(10, 20, 80, 40, 'PC') + box(130, 20, 100, 40, 'Vetra') + arrow(90, 35, 128, 35) + arrow(128, 48, 92, 48) +
  arrow(180, 60, 180, 98) + meters(140, 120) + `<text x="180" y="170" class="s">RS-485 ⇄ M-Bus</text>`

// The controller finds the meters, polls them on its schedule and stores the results (master mode).
const master =
  box(130, 20, 100, 40, 'Vetra') + box(260, 20, 60, 40, 'SD') + arrow(230, 40, 258, 40) + box(10, 20, 80, 40, 'PC') +
  arrow(128, 40, 92, 40) + arrow(180, 60, 180, 98) + meters(140, 120) + `<text x="180" y="170" class="s">⟳ schedule</text>`

// A slave controller relays its own meters to a master controller (extension mode).
const extension =
  box(10, 20, 100, 40, 'Vetra 1') + box(210, 20, 100, 40, 'Vetra 2') + arrow(208, 40, 112, 40) + meters(20, 120) +
  meters(220, 120) + arrow(60, 60, 60, 98) + arrow(260, 60, 260, 98)

function svg(body, colour) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="330" height="180" viewBox="0 0 330 180">
<defs><marker id="a" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="6" markerHeight="6" orient="auto"><path d="M0 0L10 5L0 10z" fill="${colour}"/></marker></defs>
<style>*{stroke:${colour};stroke-width:2;fill:none}text{fill:${colour};stroke:none;font:14px Roboto,sans-serif;text-anchor:middle}text.s{font-size:12px}</style>
${body}
</svg>
`
}

const pictures = { master: transparent, transfer: master, expansion: extension }
for (const [name, body] of Object.entries(pictures)) {
  writeFileSync(new URL(`../public/img/${name}2_bl.svg`, import.meta.url), svg(body, '#e0e0e0'))
  writeFileSync(new URL(`../public/img/${name}2_wt.svg`, import.meta.url), svg(body, '#303030'))
}
