// The Debian chromium that the browser tests drive, in a fresh profile of its own.
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'

const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium'

export function launchBrowser() {
  return chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'vetra-chromium-')), {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}
