// The application shell in a real browser against the real service and the device simulator.
// Screenshots of each step go to ui/test-results/e2e (kept out of the repository).
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { launchBrowser } from './browser.js'
import { connectToSimulator as connectTo } from './steps.js'
import { freePort, makeWorkDir, simulatorBinary, startService, startSimulator, stop } from './processes.js'

const shots = resolve(import.meta.dirname, '..', 'test-results', 'e2e')

// Without a built simulator the steps that need a device are reported as skipped, not passed.
const needsDevice = { skip: existsSync(simulatorBinary) ? false : `no device simulator at ${simulatorBinary}` }

let servicePort, simulatorPort, workDir, service, simulator, context, page
const sockets = []

before(async () => {
  mkdirSync(shots, { recursive: true })
  servicePort = await freePort()
  simulatorPort = await freePort()
  workDir = makeWorkDir(servicePort)
  if (!needsDevice.skip) simulator = await startSimulator(simulatorPort)
  service = await startService(workDir, servicePort)
  context = await launchBrowser()
  page = context.pages()[0] || (await context.newPage())
  page.on('websocket', (ws) => {
    const record = { ws, sent: [], received: [] }
    ws.on('framesent', (frame) => record.sent.push(frame.payload))
    ws.on('framereceived', (frame) => record.received.push(frame.payload))
    sockets.push(record)
  })
})

after(async () => {
  await context?.close()
  await stop(service)
  await stop(simulator)
})

const url = () => `http://127.0.0.1:${servicePort}/`
const shot = (name) => page.screenshot({ path: join(shots, `${name}.png`) })
const themeIsDark = () => page.evaluate(() => document.querySelector('.v-application').classList.contains('theme--dark'))
const plugConnected = () => page.locator('.plug .mdi-power-plug-outline').count().then((n) => n === 1)
const panelTitles = () => page.locator('.menu-drawer .v-expansion-panel-header').allInnerTexts()

test('first visit: Ukrainian, dark theme, no token sent, a token kept', async () => {
  await page.goto(url())
  await page.waitForFunction(() => sessionStorage.getItem('token'))
  assert.equal((await page.locator('.lang').innerText()).toLowerCase(), 'ua')
  assert.equal(await themeIsDark(), true)
  assert.deepEqual(JSON.parse(sockets[0].sent[0]), { point: '/ws', token: null })
  await shot('1-first-visit')
})

// Links the page to the simulator through the connect dialog.
const connectToSimulator = (screenshot) => connectTo(page, simulatorPort, screenshot ? () => shot(screenshot) : null)

test('connects over "net" to the simulator', needsDevice, async () => {
  await connectToSimulator('2-connect-dialog')
  assert.equal(await plugConnected(), true)
  assert.equal((await panelTitles()).length, 3)
  await shot('3-connected')
})

test('the Identification panel shows the serial number read by itself', needsDevice, async () => {
  const header = page.locator('.menu-device .panel-values')
  await header.waitFor({ timeout: 15000 })
  const serial = (await header.innerText()).trim()
  assert.notEqual(serial, '')
  if (process.env.VETRA_DEVSIM_SERIAL) assert.equal(serial, process.env.VETRA_DEVSIM_SERIAL)
  await shot('4-identification')
})

test('a menu entry opens in the work area', needsDevice, async () => {
  await page.locator('.menu-panel .v-expansion-panel-header').first().click()
  const entry = page.locator('.menu-panel .menu-node').first()
  await entry.click()
  await page.locator('.work-area-forms > :visible').first().waitFor()
  assert.equal(await page.locator('.menu-panel .v-treeview-node--active').count(), 1)
  await shot('5-menu-entry')
})

// The whole road of a setting: form, WebSocket, device object, device, and the value read back.
test('the schedule form writes a period and reads it back from the device', needsDevice, async () => {
  await page.locator('.menu-panel .menu-node').nth(2).click()
  const form = page.locator('.schedule')
  await form.locator('.every').waitFor({ timeout: 15000 })
  await form.locator('.every').click()
  await page.locator('.menuable__content__active .v-list-item').nth(2).click()
  await form.locator('.minute input').fill('30')
  assert.equal(await form.locator('.hour').count(), 0)
  await form.locator('.action-set').click()
  // The device's report clears the pending value, which disables writing again.
  await form.locator('.action-set[disabled]').waitFor({ timeout: 15000 })
  const writes = sockets
    .flatMap((s) => s.sent)
    .map((text) => JSON.parse(text))
    .filter((m) => m.setObject?.id === 8)
  assert.deepEqual(
    writes.map((m) => m.setObject.request.every),
    [2],
  )
  assert.deepEqual(
    [writes[0].setObject.request.date_time.hour, writes[0].setObject.request.date_time.minute, writes[0].setObject.request.date_time.second],
    [255, 30, 255],
  )
  await form.locator('.minute input').fill('1')
  await form.locator('.action-get').click()
  await page.waitForFunction(() => document.querySelector('.schedule .minute input')?.value === '30', null, { timeout: 15000 })
  await shot('5b-schedule')
})

test('switching the language changes every label at once', needsDevice, async () => {
  const before = [...(await panelTitles()), ...(await page.locator('.menu-node').allInnerTexts())]
  await page.click('.lang')
  await page.click('.lang-list .lang-en')
  await page.waitForFunction(() => document.querySelector('.lang').innerText.toLowerCase() === 'en')
  const afterSwitch = [...(await panelTitles()), ...(await page.locator('.menu-node').allInnerTexts())]
  // The closed Identification panel shows the serial number in every language; all else changes.
  const changed = before.filter((label, i) => label !== afterSwitch[i])
  assert.equal(changed.length, before.length - 1, `unchanged labels: ${JSON.stringify(afterSwitch)}`)
  assert.ok(afterSwitch.includes('Configuration'))
  await shot('6-english')
})

// The meter table read from the simulator, with a flat number stored by the service and read back.
test('the meter table shows the simulator\'s meters and keeps a flat number', needsDevice, async () => {
  await page.locator('.menu-panel .v-expansion-panel-header').nth(1).click()
  await page.locator('.menu-panel').nth(1).locator('.menu-node').first().click()
  const table = page.locator('.device-table')
  await table.locator('tr.meter').first().waitFor({ timeout: 15000 })
  const first = table.locator('tr.meter').first()
  assert.equal(await table.locator('tr.meter').count(), 8)
  assert.deepEqual(
    [await first.locator('.address').innerText(), await first.locator('.man').innerText()],
    ['12345678', 'KAM'],
  )
  await first.locator('.flat input').fill('12a')
  await first.locator('.flat input').press('Enter')
  await table.locator('.action-get').click()
  await page.waitForFunction(() => document.querySelector('.device-table tr.meter .flat input')?.value === '12a', null, {
    timeout: 15000,
  })
  // The detail reads the meter's results from the flash memory.
  await first.locator('.toggle').click()
  await table.locator('.meter-detail .result-line').first().waitFor({ timeout: 15000 })
  await shot('6b-meter-table')
})

// The cells of a downloaded workbook's first sheet, row by row (openpyxl of the system's Python).
async function workbookRows(download) {
  const path = join(shots, download.suggestedFilename())
  await download.saveAs(path)
  const script = 'import json,sys,openpyxl; print(json.dumps([list(r) for r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True)], default=str))'
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' }))
}

test('a double-click opens the meter\'s results, read from the device and exported as a workbook', needsDevice, async () => {
  await page.locator('.device-table tr.meter').first().dblclick()
  const view = page.locator('.dev-results')
  await view.waitFor({ timeout: 15000 })
  assert.equal(await view.locator('.meter-address input').inputValue(), '12345678')
  await view.locator('.action-get').click()
  await view.locator('.results-table tbody tr td:has-text("TRANSACTION_OK")').first().waitFor({ timeout: 15000 })
  const shown = await view.locator('.results-table tbody tr').count()
  const [download] = await Promise.all([page.waitForEvent('download'), view.locator('.export').click()])
  assert.equal(download.suggestedFilename(), 'data.xlsx')
  const rows = await workbookRows(download)
  assert.equal(rows.length, shown + 1)
  assert.deepEqual(rows[1].slice(0, 3), ['12345678', 1, '0'])
  await shot('6c-results')
})

test('the archive report turns uploaded files into a workbook with the stored flat', needsDevice, async () => {
  await page.click('.report')
  const dialog = page.locator('.sd-report')
  await dialog.locator('.report-from input').fill('2023-09-01')
  await dialog.locator('.report-to input').fill('2023-09-30')
  const archive = 'date;Energy (0.001 MWh);status\n2023-08-31 10:00;1000;0\n2023-09-30 23:00;3500;0\n2023-10-01 00:00;9000;0\n'
  await dialog.locator('.report-files input').setInputFiles([
    { name: '12345678_2023.csv', mimeType: 'text/csv', buffer: Buffer.from(archive) },
  ])
  const [download] = await Promise.all([page.waitForEvent('download'), dialog.locator('.make-report').click()])
  assert.equal(download.suggestedFilename(), 'report.xlsx')
  const rows = await workbookRows(download)
  assert.equal(rows[0][0], 'Звітній період: 2023-09-01 - 2023-09-30')
  assert.deepEqual(rows[5], ['12a', '12345678', 'Heat', 'MWh', 1, 3.5, 2.5])
  await shot('6d-report')
})

// With relinking switched off, as the page behaves without it (it has browser tests of its own).
test('the light theme survives a reload', async () => {
  await page.evaluate(() => localStorage.setItem('autoRelink', 'false'))
  await page.click('.settings')
  await page.click('.theme-switch')
  assert.equal(await themeIsDark(), false)
  await page.reload()
  await page.locator('.v-application').waitFor()
  assert.equal(await themeIsDark(), false)
  if (!needsDevice.skip) assert.equal((await page.locator('.lang').innerText()).toLowerCase(), 'en')
  // The device link ends with the connection that the reload closed.
  await page.waitForSelector('.plug .mdi-power-plug-off-outline', { timeout: 10000 })
  await shot('7-light-after-reload')
})

test('a service restart shows not connected and the page reconnects by itself', async () => {
  if (!needsDevice.skip) await connectToSimulator()
  const token = await page.evaluate(() => sessionStorage.getItem('token'))
  const socketsBefore = sockets.length
  await stop(service)
  await page.waitForSelector('.plug .mdi-power-plug-off-outline', { timeout: 10000 })
  await shot('8-service-down')
  service = await startService(workDir, servicePort)
  // The page retries every 5 s; allow two rounds.
  const deadline = Date.now() + 12000
  const greeted = () => sockets.at(-1).received.some((m) => String(m).includes('"connected"'))
  while (sockets.length === socketsBefore || !greeted()) {
    assert.ok(Date.now() < deadline, 'the page did not reopen its link')
    await page.waitForTimeout(200)
  }
  // The tab resumes under its token; the fresh service has no link for it.
  assert.deepEqual(JSON.parse(sockets.at(-1).sent[0]), { point: '/ws', token })
  const connected = sockets.at(-1).received.map((m) => JSON.parse(m)).find((m) => m.code === 'connected')
  assert.equal(connected.data, false)
  assert.equal(await plugConnected(), false)
  await shot('9-reconnected')
})
