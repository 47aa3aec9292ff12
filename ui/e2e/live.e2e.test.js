// The traffic panel and relinking in a real browser against the service and the simulator.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { launchBrowser } from './browser.js'
import { connectToSimulator, textContrast } from './steps.js'
import { freePort, makeWorkDir, simulatorBinary, startService, startSimulator, stop } from './processes.js'

const shots = resolve(import.meta.dirname, '..', 'test-results', 'e2e')
const needsDevice = { skip: existsSync(simulatorBinary) ? false : `no device simulator at ${simulatorBinary}` }

let servicePort, simulatorPort, service, simulator, context, page

before(async () => {
  if (needsDevice.skip) return
  mkdirSync(shots, { recursive: true })
  servicePort = await freePort()
  simulatorPort = await freePort()
  simulator = await startSimulator(simulatorPort)
  service = await startService(makeWorkDir(servicePort), servicePort)
  context = await launchBrowser()
  page = context.pages()[0] || (await context.newPage())
  await page.goto(`http://127.0.0.1:${servicePort}/`)
  await page.waitForFunction(() => sessionStorage.getItem('token'))
  await connectToSimulator(page, simulatorPort)
})

after(async () => {
  await context?.close()
  await stop(service)
  await stop(simulator)
})

const shot = (name) => page.screenshot({ path: join(shots, `${name}.png`) })
const linked = () => page.waitForSelector('.plug .mdi-power-plug-outline', { timeout: 30000 })
const trafficLines = () => page.locator('.traffic-panel .traffic-line').allInnerTexts()

test('the traffic panel shows the frames of a read as it happens, and stays open after a reload', needsDevice, async () => {
  await page.click('.traffic-toggle')
  await page.locator('.traffic-panel').waitFor()
  await page.click('.traffic-panel .traffic-clear')
  await page.locator('.menu-panel .v-expansion-panel-header').first().click()
  await page.locator('.menu-panel .menu-node').nth(2).click()
  await page.locator('.schedule .action-get').click()
  // The schedule is object 8: its request goes out as Get, its answer comes back with a status.
  await page.waitForFunction(
    () => [...document.querySelectorAll('.traffic-line')].some((l) => / --> #8 .* status \d+ \| 1A /.test(l.innerText)),
    null,
    { timeout: 15000 },
  )
  const lines = await trafficLines()
  assert.ok(lines.some((l) => /^\d\d:\d\d:\d\d\.\d{3} <-- #8 .* Get \| 1A /.test(l)), lines.join('\n'))
  await page.fill('.traffic-panel .traffic-filter input', '-->')
  assert.ok((await trafficLines()).every((l) => l.includes('-->')))
  await page.fill('.traffic-panel .traffic-filter input', '')
  await shot('20-traffic-panel')
})

test('a page reload relinks by itself and names the target', needsDevice, async () => {
  await page.reload()
  await page.locator('.v-application').waitFor()
  await linked()
  assert.equal((await page.locator('.top-bar .link-target').innerText()).trim(), `127.0.0.1:${simulatorPort}`)
  assert.equal(await page.locator('.traffic-panel').count(), 1)
  await shot('21-relinked-after-reload')
})

test('stopping the simulator shows the banner; starting it again relinks by itself', needsDevice, async () => {
  await stop(simulator)
  const banner = page.locator('.relink-banner')
  await banner.waitFor({ timeout: 15000 })
  // Ukrainian, the first visit's language: "... із 127.0.0.1:PORT втрачено о hh:mm:ss."
  const lost = await banner.locator('.relink-lost').innerText()
  assert.ok(lost.includes(`127.0.0.1:${simulatorPort}`) && /\d\d:\d\d:\d\d/.test(lost), lost)
  await page.waitForSelector('.plug .mdi-power-plug-off-outline')
  await page.locator('.relink-banner .relink-next').waitFor()
  // Readable at a glance: at least the 4.5:1 that body text needs.
  const contrast = await textContrast(banner.locator('.relink-lost'))
  assert.ok(contrast >= 4.5, `banner text contrast ${contrast.toFixed(2)}:1`)
  // The lost link's error line in the traffic panel, in both themes.
  for (const theme of ['dark', 'light']) {
    const line = page.locator('.traffic-panel .traffic-line.dir-error').last()
    await line.waitFor()
    const ratio = await textContrast(line)
    assert.ok(ratio >= 4.5, `${theme} theme: traffic error line contrast ${ratio.toFixed(2)}:1`)
    await page.click('.settings')
    await page.click('.theme-switch')
  }
  await shot('22-link-lost')
  simulator = await startSimulator(simulatorPort)
  await linked()
  await banner.waitFor({ state: 'detached' })
  await shot('23-relinked')
})

// Saved from the simulator, changed on it, loaded back: the saved schedule is on the device again.
test('settings saved, changed on the device and loaded back restore the saved values', needsDevice, async () => {
  await page.click('.settings')
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.profile-save')])
  const path = join(shots, download.suggestedFilename())
  await download.saveAs(path)
  const profile = JSON.parse(readFileSync(path, 'utf8'))
  assert.match(download.suggestedFilename(), new RegExp(`^settings-${profile.serialNumber}-\\d{4}-\\d\\d-\\d\\d\\.json$`))
  assert.notEqual(profile.serialNumber, '')
  const saved = profile.settings.find((s) => s.id === 8)?.value
  assert.ok(saved, JSON.stringify(profile))
  assert.ok(!profile.settings.some((s) => [6, 12, 13].includes(s.id)))

  // Change the schedule on the device through its form.
  await page.locator('.menu-panel .v-expansion-panel-header').first().click()
  await page.locator('.menu-panel .menu-node').nth(2).click()
  const form = page.locator('.schedule')
  await form.locator('.every').waitFor({ timeout: 15000 })
  await form.locator('.every').click()
  await page.locator('.menuable__content__active .v-list-item').nth(2).click()
  const changed = saved.date_time?.minute === 45 ? '44' : '45'
  await form.locator('.minute input').fill(changed)
  await form.locator('.action-set').click()
  await form.locator('.action-set[disabled]').waitFor({ timeout: 15000 })

  // A file that is no profile is refused.
  await page.locator('.profile-file').setInputFiles({ name: 'x.json', mimeType: 'application/json', buffer: Buffer.from('{"a":1}') })
  await page.locator('.error-dialog').waitFor()
  assert.match(await page.locator('.error-dialog').innerText(), /Це не файл налаштувань, збережений цим конфігуратором/)
  await shot('24-profile-refused')
  await page.keyboard.press('Enter')
  await page.locator('.error-dialog').waitFor({ state: 'hidden' })
  await page.locator('.profile-file').setInputFiles(path)
  const dialog = page.locator('.profile-dialog')
  await dialog.waitFor({ timeout: 15000 })
  assert.equal(await dialog.locator('.profile-other').count(), 0)
  assert.ok((await dialog.locator('.profile-row.differs').count()) >= 1)
  await shot('25-profile-diff')
  await dialog.locator('.profile-write').click()
  await dialog.locator('.profile-row.differs .profile-result .mdi-check').first().waitFor({ timeout: 30000 })
  await shot('26-profile-written')
  await dialog.locator('.profile-close').click()
  await dialog.waitFor({ state: 'hidden' })
  // Loaded again through the menu, the file matches the device in every setting.
  await page.click('.settings')
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.profile-load')])
  await chooser.setFiles(path)
  await dialog.waitFor()
  await dialog.locator('.profile-row').first().waitFor()
  assert.equal(await dialog.locator('.profile-row.differs').count(), 0)
  assert.equal(await dialog.locator('.profile-row').count(), profile.settings.length)
  await dialog.locator('.profile-close').click()
})

// A slow device with ten results in every month: the reading counts its months and is cancelled
// after the second, with what it read on screen.
test('a results reading over several months shows a rising percentage and is cancelled with its results kept', needsDevice, async () => {
  await stop(simulator)
  simulator = await startSimulator(simulatorPort, ['--delay', '40', '--result-count', '10'])
  await linked()
  await page.locator('.relink-banner').waitFor({ state: 'detached' })
  await page.locator('.menu-panel .v-expansion-panel-header').nth(1).click()
  await page.locator('.menu-panel').nth(1).locator('.menu-node').first().click()
  await page.locator('.device-table tr.meter').first().waitFor({ timeout: 15000 })
  await page.locator('.device-table tr.meter').first().dblclick()
  const view = page.locator('.dev-results')
  await view.waitFor({ timeout: 15000 })
  await page.locator('.progress-dialog').waitFor({ state: 'hidden', timeout: 15000 })
  await view.locator('.result-from').click()
  await page.locator('.menuable__content__active .v-list-item:has-text("SDCARD")').click()
  await view.locator('.request-from input').fill('2023-07')
  await view.locator('.request-to input').fill('2023-12')
  await view.locator('.action-get').click()

  const percent = async (above) => {
    const handle = await page.waitForFunction(
      (floor) => {
        const n = parseInt(document.querySelector('.progress-dialog .progress-count')?.innerText ?? '', 10)
        return n > floor ? n : null
      },
      above,
      { timeout: 15000, polling: 20 },
    )
    return handle.jsonValue()
  }
  const first = await percent(0)
  const second = await percent(first)
  assert.ok(second > first && second < 100, `${first}% then ${second}%`)
  await shot('27-results-counted')
  await page.locator('.progress-dialog .progress-cancel').click()
  await page.locator('.progress-dialog').waitFor({ state: 'hidden', timeout: 15000 })
  const error = page.locator('.error-dialog')
  await error.waitFor()
  assert.match(await error.innerText(), /Операцію скасовано/)
  await page.keyboard.press('Enter')
  await error.waitFor({ state: 'hidden' })
  // The months read before the cancel are on screen: at least the two counted, not all six.
  await view.locator('.results-table tbody tr td:has-text("TRANSACTION_OK")').first().waitFor()
  const records = await page.evaluate(() => {
    const data = document.querySelector('.v-application').__vue__.$store.state.config.deviceData
    return Object.values(data).map((d) => d.data?.length ?? 0)
  })
  const kept = Math.max(...records)
  assert.ok(kept >= 20 && kept < 60, `records kept: ${records}`)
  assert.ok((await view.locator('.results-table .month-title').count()) >= 1)
  await shot('28-results-cancelled')

  await stop(simulator)
  simulator = await startSimulator(simulatorPort)
  await linked()
})

test('a disconnect the user asked for does not relink', needsDevice, async () => {
  await page.click('.plug')
  await page.waitForSelector('.plug .mdi-power-plug-off-outline')
  await page.waitForTimeout(2500)
  assert.equal(await page.locator('.relink-banner').count(), 0)
  assert.equal(await page.locator('.plug .mdi-power-plug-off-outline').count(), 1)
})
