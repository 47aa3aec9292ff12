import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'

// The service points the page at its own address by replacing the first "window.data = data" of
// index.html; a build that loses or repeats the statement would leave the page talking to nowhere.
export function checkStartPage() {
  let outDir = 'dist'
  return {
    name: 'check-start-page',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir)
    },
    closeBundle() {
      const page = readFileSync(resolve(outDir, 'index.html'), 'utf8')
      const count = page.split('window.data = data').length - 1
      if (count !== 1) throw new Error(`dist/index.html holds "window.data = data" ${count} times, expected once`)
    },
  }
}
