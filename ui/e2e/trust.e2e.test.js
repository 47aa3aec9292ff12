// What an engineer must be able to trust, in a real browser against the service and the device
// simulator: errors that show and close, questions before destructive steps, a meter table that
// shows the device's truth, nothing sent without a link or with invalid values, a usable narrow
// window, and no raw text key on screen in any language. Screenshots go to ui/test-results/e2e.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { launchBrowser } from './browser.js'
import { freePort, makeWorkDir, simulatorBinary, startService, startSimulator, stop } from './processes.js'

const shots = resolve(import.meta.dirname, '..', 'test-results', 'e2e')
const needsDevice = { skip: existsSync(simulatorBinary) ? false : `no device simulator at ${simulatorBinary}` }

let servicePort, simulatorPort, closedPort, service, simulator, context, page
const sent = []

before(async () => {
  mkdirSync(shots, { recursive: true })
  servicePort = await freePort()
  simulatorPort = await freePort()
  closedPort = await freePort()
  if (!needsDevice.skip) simulator = await startSimulator(simulatorPort)
  service = await startService(makeWorkDir(servicePort), servicePort)
  context = await launchBrowser()
  page = context.pages()[0] || (await context.newPage())
  page.on('websocket', (ws) => ws.on('framesent', (frame) => sent.push(JSON.parse(frame.payload))))
})

after(async () => {
  await context?.close()
  await stop(service)
  await stop(simulator)
})

// Dialogs fade in: the picture is taken once they stand.
const shot = (name) => page.waitForTimeout(300).then(() => page.screenshot({ path: join(shots, `${name}.png`) }))
const connectDialog = () => page.locator('.connect-dialog')
const errorAlert = () => page.locator('.error-dialog')
const deviceMessages = () => sent.filter((m) => !('heartbeat' in m) && !('ports' in m) && !('point' in m))

async function openConnectDialog(port) {
  await page.click('.plug')
  await connectDialog().waitFor()
  await page.click('.connect-dialog .protocol')
  await page.click('.v-menu__content .v-list-item:has-text("TCP/IP")')
  await page.fill('.connect-dialog .net-host input', '127.0.0.1')
  await page.fill('.connect-dialog .net-port input', String(port))
}

async function connected() {
  await page.waitForSelector('.plug .mdi-power-plug-outline', { timeout: 15000 })
}

// Opens a menu entry by its place: panel (0 is Identification) and node within it.
async function openEntry(panel, node) {
  const header = page.locator('.menu-drawer .v-expansion-panel').nth(panel)
  if (!(await header.evaluate((el) => el.classList.contains('v-expansion-panel--active')))) {
    await header.locator('.v-expansion-panel-header').click()
  }
  await header.locator('.menu-node').nth(node).click()
}

test('first visit invites to connect; a failed connect, closed with X, lets the next error show and close', async () => {
  await page.goto(`http://127.0.0.1:${servicePort}/`)
  await page.locator('.first-visit').waitFor()
  await shot('t1-first-visit')
  await openConnectDialog(closedPort)
  for (const round of [1, 2]) {
    await page.click('.connect-dialog .agree')
    await errorAlert().waitFor({ state: 'visible', timeout: 15000 })
    const text = await errorAlert().innerText()
    assert.doesNotMatch(text, /\bui\./)
    assert.match(text, /Connection refused|refused/i)
    await shot(`t2-connect-error-${round}`)
    await page.click('.error-dialog .error-close')
    await errorAlert().waitFor({ state: 'hidden' })
  }
  // The keyboard works in the dialog again: Escape cancels it.
  await page.keyboard.press('Escape')
  await connectDialog().waitFor({ state: 'hidden' })
})

test('an empty host or a port outside 1 to 65535 is refused in the dialog', async () => {
  await openConnectDialog(70000)
  await page.click('.connect-dialog .agree')
  await page.locator('.connect-refusal').waitFor()
  await shot('t3-connect-refused')
  await page.fill('.connect-dialog .net-port input', String(simulatorPort))
  await page.fill('.connect-dialog .net-host input', '')
  await page.click('.connect-dialog .agree')
  await page.locator('.net-host .error--text').first().waitFor()
  await page.keyboard.press('Escape')
  await connectDialog().waitFor({ state: 'hidden' })
})

test('adding a meter shows it at once; clear asks, and the table is then empty on screen', needsDevice, async () => {
  await openConnectDialog(simulatorPort)
  await page.click('.connect-dialog .agree')
  await connected()
  await openEntry(2, 0)
  const rows = page.locator('.device-table tr.meter')
  await rows.first().waitFor({ timeout: 15000 })
  const before = await rows.count()
  await page.click('.device-table .add-meter')
  await page.fill('.new-device .new-address input', '87654321')
  await page.click('.new-device .agree')
  await page.locator('.device-table tr.meter td.address:has-text("87654321")').waitFor({ timeout: 15000 })
  assert.equal(await rows.count(), before + 1)
  await shot('t4-meter-added')

  await page.click('.device-table .action-clear')
  await page.locator('.confirm-dialog').waitFor()
  assert.match(await page.locator('.confirm-dialog').innerText(), /cannot be undone|неможливо|нельзя|nie można/)
  await shot('t5-clear-asks')
  await page.click('.confirm-dialog .confirm-yes')
  await page.locator('.device-table .empty-table').waitFor({ timeout: 15000 })
  assert.equal(await rows.count(), 0)
  await shot('t6-cleared')

  // Rebuilding brings the simulator's meters back for the steps below.
  await page.click('.device-table .action-action')
  await page.click('.confirm-dialog .confirm-yes')
  await rows.first().waitFor({ timeout: 15000 })
})

test('a device address of 999 cannot be written', needsDevice, async () => {
  await openEntry(1, 0)
  const form = page.locator('.dev-addr')
  await form.locator('.addr-field input').waitFor()
  await page.waitForFunction(() => document.querySelector('.dev-addr .addr-field input')?.value !== '', null, { timeout: 15000 })
  await form.locator('.addr-field input').fill('999')
  await form.locator('.error--text').first().waitFor()
  assert.equal(await form.locator('.action-set').isDisabled(), true)
  await shot('t7-address-999')
  await form.locator('.addr-field input').fill('')
})

test('the report dialog refuses a period that ends before it starts, and tells of files without readings', async () => {
  await page.click('.report')
  const dialog = page.locator('.sd-report')
  await dialog.locator('.report-from input').fill('2023-09-30')
  await dialog.locator('.report-to input').fill('2023-09-01')
  await dialog.locator('.report-files input').setInputFiles([{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('no archive\n') }])
  assert.equal(await dialog.locator('.make-report').isDisabled(), true)
  await dialog.locator('.report-to input').fill('2023-09-30')
  await dialog.locator('.report-from input').fill('2023-09-01')
  await dialog.locator('.make-report').click()
  await errorAlert().waitFor({ state: 'visible', timeout: 15000 })
  assert.doesNotMatch(await errorAlert().innerText(), /\bui\./)
  await shot('t7b-report-without-readings')
  await page.click('.error-dialog .error-close')
  await errorAlert().waitFor({ state: 'hidden' })
})

test('at 1024 x 768 the device-mode form and the meter table are usable', needsDevice, async () => {
  await page.setViewportSize({ width: 1024, height: 768 })
  await openEntry(1, 0)
  const select = await page.locator('.dev-mode .mode-select').boundingBox()
  const description = await page.locator('.dev-mode .mode-description').boundingBox()
  assert.ok(select.width >= 250, `mode select ${select.width} px wide`)
  assert.ok(description.width >= 250, `mode description ${description.width} px wide`)
  await shot('t8-device-mode-1024')
  await openEntry(2, 0)
  await page.locator('.device-table tr.meter').first().waitFor({ timeout: 15000 })
  for (const control of ['.device-table .add-meter', '.device-table tr.meter .toggle']) {
    const box = await page.locator(control).first().boundingBox()
    assert.ok(box.x >= 0 && box.x + box.width <= 1024, `${control} at x ${box.x}`)
  }
  await page.locator('.device-table tr.meter .toggle').first().click()
  await page.locator('.device-table .meter-detail').first().waitFor()
  await shot('t9-meter-table-1024')
  await page.setViewportSize({ width: 1280, height: 800 })
})

test('a form opened after disconnecting sends nothing and shows its controls disabled', needsDevice, async () => {
  await page.click('.plug')
  await page.waitForSelector('.plug .mdi-power-plug-off-outline', { timeout: 10000 })
  const before = deviceMessages().length
  await openEntry(1, 2)
  await page.locator('.schedule').waitFor()
  await openEntry(1, 1)
  await page.locator('.date-time').waitFor()
  await openEntry(1, 0)
  await page.waitForTimeout(500)
  assert.deepEqual(deviceMessages().slice(before), [])
  assert.equal(await page.locator('.date-time .action-get').isDisabled(), true)
  assert.equal(await page.locator('.schedule .action-get').isDisabled(), true)
  assert.equal(await page.locator('.dev-addr .addr-field input').isDisabled(), true)
  assert.equal(await page.locator('.dev-mode .mode-select input').first().isDisabled(), true)
  await shot('t10-disconnected-form')
  // The service refuses a device operation of a session whose link has ended, by POST and WebSocket.
  const answers = await page.evaluate(async () => {
    const token = sessionStorage.getItem('token')
    const posted = await fetch(window.data.api.rest + '/get', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
      body: JSON.stringify({ id: 9 }),
    })
    const ws = new WebSocket(window.data.api.ws + '/ws')
    const error = await new Promise((ok, fail) => {
      setTimeout(() => fail(new Error('no errorText')), 10000)
      ws.onopen = () => {
        ws.send(JSON.stringify({ point: '/ws', token }))
        ws.send(JSON.stringify({ getObject: { id: 9 } }))
      }
      ws.onmessage = (event) => {
        const message = JSON.parse(event.data)
        if (message.code === 'errorText') ok(message.data)
      }
    })
    ws.close()
    return { status: posted.status, body: await posted.json(), error }
  })
  assert.deepEqual(answers, { status: 500, body: { error: 'notConnected' }, error: 'ui.notConnected' })
})

// Visible text that still holds a text key.
async function rawKeys(where) {
  const text = await page.evaluate(() => document.body.innerText)
  const found = text.match(/(^|[^\w.])ui\.[A-Za-z_]\S*/g)
  assert.equal(found, null, `${where}: raw keys ${JSON.stringify(found)}`)
}

const store = (call, arg) => page.evaluate(call, arg)

test('every view, dialog and progress window in each language shows no raw "ui." key', needsDevice, async () => {
  for (const lang of ['ua', 'en', 'ru', 'pl']) {
    await page.click('.lang')
    await page.click(`.lang-list .lang-${lang}`)
    await page.waitForFunction((l) => document.querySelector('.lang').innerText.toLowerCase() === l, lang)
    // Not connected: the connect dialog.
    if (await page.locator('.plug .mdi-power-plug-outline').count()) await page.click('.plug')
    await page.waitForSelector('.plug .mdi-power-plug-off-outline', { timeout: 10000 })
    await page.click('.plug')
    await connectDialog().waitFor()
    await rawKeys(`${lang} connect dialog`)
    await shot(`t11-${lang}-connect`)
    await page.click('.connect-dialog .agree')
    await connected()
    // Every menu entry.
    const panels = page.locator('.menu-drawer .v-expansion-panel')
    for (let p = 0; p < (await panels.count()); p++) {
      const header = panels.nth(p)
      if (!(await header.evaluate((el) => el.classList.contains('v-expansion-panel--active')))) await header.locator('.v-expansion-panel-header').click()
      const nodes = header.locator('.menu-node')
      for (let n = 0; n < (await nodes.count()); n++) {
        await nodes.nth(n).click({ timeout: 5000 }).catch(async (e) => {
          await shot(`t11-${lang}-failed-${p}-${n}`)
          throw e
        })
        await page.waitForTimeout(300)
        await rawKeys(`${lang} panel ${p} entry ${n}`)
      }
    }
    await shot(`t11-${lang}-views`)
    // The dialogs: report, new meter, confirmation, error; the progress window, endless and counted.
    await page.click('.report')
    await page.locator('.sd-report').waitFor()
    await rawKeys(`${lang} report dialog`)
    await page.click('.sd-report .close-report')
    await openEntry(2, 0)
    await page.locator('.device-table tr.meter').first().waitFor({ timeout: 15000 })
    await page.click('.device-table .add-meter')
    await page.locator('.new-device').waitFor()
    await rawKeys(`${lang} new meter`)
    await page.click('.new-device .disagree')
    await page.click('.device-table .action-clear')
    await page.locator('.confirm-dialog').waitFor()
    await rawKeys(`${lang} confirmation`)
    await shot(`t11-${lang}-confirm`)
    await page.click('.confirm-dialog .confirm-no')
    await store(() => document.querySelector('.v-application').__vue__.$store.commit('base/progress', { text: 'ui.getObject' }))
    await page.locator('.progress-dialog').waitFor()
    await rawKeys(`${lang} progress window`)
    await shot(`t11-${lang}-progress`)
    await store(() =>
      document.querySelector('.v-application').__vue__.$store.commit('base/progress', { text: 'ui.setObject', done: 1, total: 4, unit: 'blocks' }),
    )
    await page.locator('.progress-dialog .progress-cancel').waitFor()
    await rawKeys(`${lang} counted progress window`)
    await store(() => document.querySelector('.v-application').__vue__.$store.commit('base/progress', null))
    for (const error of ['ui.EOF', 'ui.timeout', 'ui.notConnected', 'ui.Serial port busy', 'ui.needMasterMode']) {
      await store((e) => document.querySelector('.v-application').__vue__.$store.commit('base/errorText', e), error)
      await errorAlert().waitFor()
      await rawKeys(`${lang} error ${error}`)
      await page.keyboard.press('Escape')
      await errorAlert().waitFor({ state: 'hidden' })
    }
    await store(() => document.querySelector('.v-application').__vue__.$store.commit('base/errorText', 'ui.timeout'))
    await shot(`t11-${lang}-error`)
    await page.keyboard.press('Enter')
  }
})
