// The read-only bridges view in a real browser: the service bridges a socat pty, a TCP client
// talks through it, and the view lists the client with its byte counts as they grow.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, writeSync } from 'node:fs'
import { connect } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { launchBrowser } from './browser.js'
import { freePort, makeWorkDir, startService, stop } from './processes.js'

const shots = resolve(import.meta.dirname, '..', 'test-results', 'e2e')

let servicePort, bridgePort, ptyDir, socat, service, context, page, client

async function until(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`${what}: not within ${timeoutMs} ms`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

before(async () => {
  mkdirSync(shots, { recursive: true })
  ptyDir = mkdtempSync(join(tmpdir(), 'vetra-pty-'))
  socat = spawn('socat', [`pty,raw,echo=0,link=${ptyDir}/vA`, `pty,raw,echo=0,link=${ptyDir}/vB`], { stdio: 'ignore' })
  await until(() => existsSync(`${ptyDir}/vA`) && existsSync(`${ptyDir}/vB`), 'socat pty pair')
  servicePort = await freePort()
  bridgePort = await freePort()
  const mapping = [{ serial_ports: [`${ptyDir}/vA`], tcp_port: `127.0.0.1:${bridgePort}`, baud: 9600, parity: 'even' }]
  service = await startService(makeWorkDir(servicePort, { mapping }), servicePort)
  context = await launchBrowser()
  page = context.pages()[0] || (await context.newPage())
})

after(async () => {
  client?.destroy()
  await context?.close()
  await stop(service)
  socat?.kill('SIGTERM')
})

const cell = (name) => page.locator(`.bridge-client .${name}`).innerText()

test('the bridges view lists a client and its bytes each way, refreshed while open', async () => {
  client = connect(bridgePort, '127.0.0.1')
  await new Promise((ok, fail) => client.once('connect', ok).once('error', fail))
  let received = 0
  client.on('data', (d) => (received += d.length))
  client.write('hello')
  // The device answers three bytes through the pty's other end.
  const device = openSync(`${ptyDir}/vB`, 'r+')
  writeSync(device, 'abc')
  await until(() => received === 3, 'the device reaching the client')

  await page.goto(`http://127.0.0.1:${servicePort}/`)
  await page.locator('.settings').click()
  await page.locator('.bridges-entry').click()
  await page.locator('.bridge-client').waitFor()
  assert.equal(await page.locator('.bridge-tcp').innerText(), `127.0.0.1:${bridgePort}`)
  assert.equal(await page.locator('.bridge-open').innerText(), `${ptyDir}/vA`)
  assert.equal(await page.locator('.bridge-line').innerText(), '9600 8E1')
  assert.match(await cell('client-address'), /^127\.0\.0\.1:\d+$/)
  assert.equal(await cell('client-in'), '5')
  assert.equal(await cell('client-out'), '3')
  await page.screenshot({ path: join(shots, 'bridges.png') })

  // Counted on while the view stays open.
  client.write('12345')
  writeSync(device, 'defg')
  closeSync(device)
  await until(async () => (await cell('client-in')) === '10' && (await cell('client-out')) === '7', 'the counts refreshed').catch(async (e) => {
    throw new Error(`${e.message}: ${await cell('client-in')} ${await cell('client-out')} ${JSON.stringify(await (await fetch(`http://127.0.0.1:${servicePort}/bridges`)).json())}`)
  })

  await page.locator('.close-bridges').click()
  client.destroy()
})
