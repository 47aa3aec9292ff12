// Steps that several browser tests take.

// Links the page to the simulator on `port` through the connect dialog.
export async function connectToSimulator(page, port, beforeAgree) {
  await page.click('.plug')
  await page.click('.connect-dialog .protocol')
  await page.click('.v-menu__content .v-list-item:has-text("TCP/IP")')
  await page.fill('.connect-dialog .net-host input', '127.0.0.1')
  await page.fill('.connect-dialog .net-port input', String(port))
  if (beforeAgree) await beforeAgree()
  await page.click('.connect-dialog .agree')
  await page.waitForSelector('.plug .mdi-power-plug-outline', { timeout: 15000 })
}

// The WCAG contrast ratio of an element's text against the first opaque background behind it.
export function textContrast(locator) {
  return locator.evaluate((element) => {
    const rgba = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number)
      return { r, g, b, a }
    }
    let background = null
    for (let e = element; e && !background; e = e.parentElement) {
      const colour = rgba(getComputedStyle(e).backgroundColor)
      if (colour.a === 1) background = colour
    }
    background ??= { r: 255, g: 255, b: 255, a: 1 }
    const text = rgba(getComputedStyle(element).color)
    const blend = (c) => text[c] * text.a + background[c] * (1 - text.a)
    const luminance = ({ r, g, b }) => {
      const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)
    }
    const [light, dark] = [luminance({ r: blend('r'), g: blend('g'), b: blend('b') }), luminance(background)].sort((x, y) => y - x)
    return (light + 0.05) / (dark + 0.05)
  })
}
