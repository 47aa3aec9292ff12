import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue2'
import Components from 'unplugin-vue-components/vite'
import { vuetifyComponents } from './tools/vuetify-resolver.js'
import fontSubset from './tools/postcss-font-subset.js'
import { checkStartPage } from './tools/check-start-page.js'

// Where `npm run dev` forwards the service's endpoints; `make run` serves on 8080.
const service = process.env.VETRA_SERVICE || 'http://localhost:8080'
const endpoints = ['/connect', '/get', '/action', '/excel', '/sd']

export default defineConfig({
  plugins: [vue(), Components({ dirs: [], resolvers: [vuetifyComponents()], dts: false }), checkStartPage()],
  css: {
    postcss: { plugins: [fontSubset()] },
    preprocessorOptions: {
      // Vuetify 2's Sass predates these deprecations; without this each build prints ~1,900 warnings.
      sass: { silenceDeprecations: ['import', 'global-builtin', 'slash-div', 'if-function'] },
      scss: { silenceDeprecations: ['import', 'global-builtin', 'slash-div', 'if-function'] },
    },
  },
  build: {
    sourcemap: true,
    chunkSizeWarningLimit: 2048,
    // The binary embeds dist; names without hashes keep its file list stable between builds.
    rollupOptions: {
      output: {
        entryFileNames: 'js/app.js',
        chunkFileNames: 'js/[name].js',
        manualChunks: (id) => (id.includes('node_modules') ? 'vendor' : undefined),
        assetFileNames: (asset) => {
          const name = asset.names?.[0] || asset.name || ''
          if (name.endsWith('.css')) return 'css/[name][extname]'
          if (/\.(woff2?|ttf|eot)$/.test(name)) return 'fonts/[name][extname]'
          return 'img/[name][extname]'
        },
      },
    },
  },
  optimizeDeps: { include: ['vuetify/lib'] },
  server: {
    proxy: {
      '/ws': { target: service.replace(/^http/, 'ws'), ws: true },
      ...Object.fromEntries(endpoints.map((p) => [p, service])),
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    setupFiles: ['tests/setup.js'],
    server: { deps: { inline: ['vuetify'] } },
    onConsoleLog: (log) => !log.includes('Vue Devtools'),
  },
})
