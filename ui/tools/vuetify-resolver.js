import { readdirSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'

// Resolves each Vuetify tag to its own folder (vuetify/lib/components/VBtn) rather than to the
// library's index: the index pulls in every component's styles, which doubles the page's CSS.
export function vuetifyComponents() {
  const require = createRequire(import.meta.url)
  const root = join(dirname(require.resolve('vuetify/package.json')), 'lib', 'components')
  const folderOf = {}
  for (const folder of readdirSync(root)) {
    let index
    try {
      index = readFileSync(join(root, folder, 'index.js'), 'utf8')
    } catch {
      continue
    }
    const exported = index.match(/export \{([^}]*)\}/)
    for (const name of exported ? exported[1].split(',') : []) folderOf[name.trim()] = folder
    for (const [, name] of index.matchAll(/export const (\w+)/g)) folderOf[name] = folder
  }
  return {
    type: 'component',
    resolve: (name) => (folderOf[name] ? { name, from: `vuetify/lib/components/${folderOf[name]}` } : undefined),
  }
}
