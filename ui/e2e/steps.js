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
