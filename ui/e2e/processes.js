// Starts and stops the real programs the browser test drives: the service binary in a scratch
// working directory, and the device simulator on a TCP port.
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const repo = resolve(import.meta.dirname, '..', '..')

export const serviceBinary = process.env.VETRA_BIN || join(repo, 'build', 'release', 'src', 'vetra')
export const simulatorBinary = process.env.VETRA_DEVSIM || join(repo, 'build', 'release', 'tools', 'devsim', 'devsim')
// How the simulator is told its TCP port; {port} is replaced.
const simulatorArgs = (process.env.VETRA_DEVSIM_ARGS || '--tcp 127.0.0.1:{port}').split(' ')

export function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer()
    server.on('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => ok(port))
    })
  })
}

export function requireBinary(path, what) {
  if (!existsSync(path)) throw new Error(`${what} not found at ${path} (build it first, or set its variable)`)
}

function start(command, args, options, name) {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  const keep = (chunk) => (output = (output + chunk).slice(-4000))
  child.stdout.on('data', keep)
  child.stderr.on('data', keep)
  child.output = () => `${name} output:\n${output}`
  return child
}

export function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((ok) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
    child.once('exit', () => {
      clearTimeout(timer)
      ok()
    })
    child.kill('SIGINT')
  })
}

async function waitFor(check, what, child, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    if (child.exitCode !== null) throw new Error(`${what}: process ended with ${child.exitCode}\n${child.output()}`)
    if (await check().catch(() => false)) return
    if (Date.now() > end) throw new Error(`${what}: not ready after ${timeoutMs} ms\n${child.output()}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

// The service with a config of its own: plain HTTP on `port`, no browser opened; `extra` adds keys.
export function makeWorkDir(port, extra = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'vetra-e2e-'))
  const config = { log: { to_file: false, debug: true, log: false }, api: { port, host: `127.0.0.1:${port}`, https: '' }, ...extra }
  writeFileSync(join(dir, 'config.json'), JSON.stringify(config))
  return dir
}

export async function startService(dir, port) {
  requireBinary(serviceBinary, 'service binary')
  const child = start(serviceBinary, [], { cwd: dir }, 'service')
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/`)).ok, 'service', child)
  return child
}

// `extra`: further options, such as fault switches ('--delay', '40').
export async function startSimulator(port, extra = []) {
  requireBinary(simulatorBinary, 'device simulator')
  const args = [...simulatorArgs.map((a) => a.replace('{port}', String(port))), ...extra]
  const child = start(simulatorBinary, args, {}, 'simulator')
  const { connect } = await import('node:net')
  const listening = () =>
    new Promise((ok) => {
      const socket = connect(port, '127.0.0.1', () => {
        socket.destroy()
        ok(true)
      })
      socket.on('error', () => ok(false))
    })
  await waitFor(listening, 'simulator', child)
  return child
}
