// Trims the bundled fonts: only woff2 (every supported browser reads it) and only the Roboto subsets
// that the four interface languages need. Halves the size of dist, and so of the binary.
const unusedSubsets = /roboto-(greek|greek-ext|vietnamese|math|symbols)-/

export default function fontSubset() {
  return {
    postcssPlugin: 'font-subset',
    // Once, not a node visitor: Vite's own url rewriting (which emits the font files) runs as Once
    // too, and this plugin must come first.
    Once(root) {
      root.walkAtRules('font-face', (rule) => {
        let usable = false
        rule.walkDecls('src', (decl) => {
          const woff2 = decl.value.split(/,(?=\s*url\()/).filter((s) => s.includes("format('woff2')") || s.includes('format("woff2")'))
          if (woff2.length === 0) {
            decl.remove()
            return
          }
          decl.value = woff2.map((s) => s.trim()).join(', ')
          usable = !unusedSubsets.test(decl.value)
        })
        if (!usable) rule.remove()
      })
    },
  }
}
fontSubset.postcss = true
