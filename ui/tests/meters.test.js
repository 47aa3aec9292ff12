import { createServer } from 'node:http'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { addressBytes, detailLines, meterRow, monthTitle, statusName } from '../src/lib/meters.js'
import { saveBase64 } from '../src/lib/download.js'
import { upload } from '../src/api/link.js'

const entry = (fields = {}) => ({
  primary_addr: '5',
  secondary_addr: [120, 86, 52, 18],
  man_id: [182, 105],
  conf: [4, 3],
  version: '6',
  device_type: '7',
  flat: '15',
  ...fields,
})

describe('meter row', () => {
  it.each([
    ['the example meter', entry(), { secondaryAddr: '12345678', man: 'ZMV', conf2: '0304' }],
    ['letters A, B, C', entry({ man_id: [67, 4] }), { man: 'ABC' }],
    ['high address byte', entry({ secondary_addr: [1, 0, 0, 0xfe], conf: [0xab, 0] }), { secondaryAddr: 'fe000001', conf2: '00ab' }],
  ])('%s', (_, source, expected) => {
    expect(meterRow(source, 'Water')).toMatchObject(expected)
  })

  it('keeps the entry values unchanged, starts closed and has an empty flat when none is stored', () => {
    const row = meterRow(entry({ flat: undefined }), 'Water')
    expect(row).toMatchObject({ primary_addr: '5', secondary_addr: [120, 86, 52, 18], man_id: [182, 105], conf: [4, 3] })
    expect(row).toMatchObject({ version: '6', device_type: '7', deviceType: 'Water', flat: '', showData: false })
  })
})

describe('address typed in hexadecimal', () => {
  it.each([
    ['12345678', [120, 86, 52, 18]],
    ['ffffffff', [255, 255, 255, 255]],
    ['00000001', [1, 0, 0, 0]],
    ['1234', [0x34, 0x12, 0, 0]],
    ['', [0, 0, 0, 0]],
  ])('%s', (text, bytes) => {
    expect(addressBytes(text)).toEqual(bytes)
  })
})

describe('results', () => {
  it('detail lines: only CSV records of more than two fields, numbered by their place in the list', () => {
    const message = {
      devId: [1, 2, 3, 4],
      data: [
        { data: '41 3B', nameData: null },
        { data: 'a;b;c', nameData: ['a', 'b', 'c'] },
        { data: 'a;b', nameData: ['a', 'b'] },
        { data: '1;2;3;4', nameData: ['1', '2', '3', '4'] },
      ],
    }
    expect(detailLines(message)).toEqual([
      { position: 2, fields: ['a', 'b', 'c'] },
      { position: 4, fields: ['1', '2', '3', '4'] },
    ])
    expect(detailLines(undefined)).toBeNull()
    expect(detailLines({ devId: [1, 2, 3, 4], data: [] })).toEqual([])
  })

  it.each([
    ['0', 'TRANSACTION_OK'],
    [2, 'INVALID_MEMORY_TYPE'],
    ['7', 'DATA_READ_ERROR'],
    ['9', '9'],
  ])('status %s is %s', (status, name) => {
    expect(statusName(status)).toBe(name)
  })

  it('names a reading month by its first day in UTC, also west of Greenwich', () => {
    const zone = process.env.TZ
    try {
      process.env.TZ = 'America/New_York'
      expect(monthTitle('2023-09-01T00:00:00Z')).toBe('September 2023')
    } finally {
      process.env.TZ = zone
    }
  })

  it('titles last-record readings, which carry the zero time instead of a month', () => {
    expect(monthTitle('0001-01-01T00:00:00Z', 'last record')).toBe('last record')
  })
})

describe('workbook download', () => {
  afterEach(() => {
    vi.restoreAllMocks()
    delete URL.createObjectURL
    delete URL.revokeObjectURL
  })

  it('saves the decoded bytes under the given name', async () => {
    let blob = null
    URL.createObjectURL = vi.fn((b) => {
      blob = b
      return 'blob:workbook'
    })
    URL.revokeObjectURL = vi.fn()
    const clicked = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () {
      clicked.push({ name: this.download, href: this.href })
    })
    const bytes = [0x50, 0x4b, 0x03, 0x04, 0x00, 0xff]
    saveBase64(btoa(String.fromCharCode(...bytes)), 'data.xlsx')
    expect(clicked).toEqual([{ name: 'data.xlsx', href: 'blob:workbook' }])
    expect(Array.from(new Uint8Array(await blob.arrayBuffer()))).toEqual(bytes)
    expect(blob.type).toBe('application/vnd.openxmlformats-officedocument.spreadsheetml.sheet')
  })
})

describe('upload', () => {
  let server = null

  afterEach(async () => {
    if (server) await new Promise((ok) => server.close(ok))
    server = null
    delete window.data
  })

  // A stand-in for the service that records what arrives and answers as the report endpoint does.
  async function serve() {
    const received = []
    server = createServer((req, res) => {
      const chunks = []
      req.on('data', (c) => chunks.push(c))
      req.on('end', () => {
        received.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks) })
        res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' })
        res.end(JSON.stringify({ file: 'UEsDBA==' }))
      })
    })
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
    window.data = { api: { rest: `http://127.0.0.1:${server.address().port}` } }
    return received
  }

  it('posts the fields and every file under its own name as multipart, without a session header', async () => {
    const received = await serve()
    sessionStorage.setItem('token', 'secret-token')
    const form = new FormData()
    form.append('from', '2023-09-01')
    form.append('to', '2023-09-30')
    for (const [name, text] of [
      ['12345678_2023.csv', 'a;Energy (0.001 MWh);x\n'],
      ['87654321_2023.csv', 'b\n'],
    ]) {
      form.append(name, new File([text], name), name)
    }
    expect(await upload('/sd', form)).toEqual({ file: 'UEsDBA==' })

    const [request] = received
    expect(request.method).toBe('POST')
    expect(request.url).toBe('/sd')
    expect(request.headers.authorization).toBeUndefined()
    expect(request.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/)
    const parsed = await new Response(request.body, { headers: { 'content-type': request.headers['content-type'] } }).formData()
    expect(parsed.get('from')).toBe('2023-09-01')
    expect(parsed.get('to')).toBe('2023-09-30')
    const file = parsed.get('12345678_2023.csv')
    expect(file.name).toBe('12345678_2023.csv')
    expect(await file.text()).toBe('a;Energy (0.001 MWh);x\n')
    expect(parsed.get('87654321_2023.csv').name).toBe('87654321_2023.csv')
    sessionStorage.clear()
  })
})
