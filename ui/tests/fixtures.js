// A menu shaped like the built-in device menu and a slice of the text catalogue.
export function menu() {
  const obj = (id, flags = {}) => ({ id, set: null, get: null, action: null, clear: null, buttons: null, data: null, request: null, ...flags })
  return [
    {
      le: 'Identification',
      form: 'menuDevice',
      c: [
        { le: 'DevSerialNumber', attr: { header: true }, object: obj(1, { get: true }) },
        { le: 'DevFwVersion', object: obj(2, { get: true }) },
        { le: 'DevRestart', form: 'restart' },
      ],
    },
    {
      le: 'Config',
      form: 'menu',
      c: [
        {
          le: 'DevMode',
          form: 'Objects',
          items: [
            { le: 'DevMode', form: 'DevMode', object: obj(3, { get: true, set: true }) },
            { le: 'DevAddr', form: 'DevAddr', object: obj(9, { get: true, set: true }) },
          ],
        },
        { le: 'Schedule', form: 'Schedule', object: obj(8, { get: true, set: true, action: 'scheduleRead' }) },
      ],
    },
    { le: 'Devices', form: 'menu', c: [{ le: 'DeviceTable', form: 'DeviceTable', object: obj(6, { get: true }) }] },
  ]
}

const le = (en, ua) => ({ en, ru: en + '-ru', ua: ua ?? en + '-ua', pl: en + '-pl' })

export function catalogue() {
  return {
    device: {
      Identification: le('Identification', 'Ідентифікація'),
      DevSerialNumber: le('Device serial number'),
      Config: le('Configuration'),
      Devices: le('Devices'),
      DevMode: le('Device mode'),
      Schedule: le('Schedule'),
      DeviceTable: le('Device table'),
    },
    ui: {
      connecting: le('connecting', 'підключення'),
      timeout: le('time out'),
      light: le('Light'),
      dark: le('Dark'),
      agree: le('agree'),
      disagree: le('disagree'),
      select_protocol: le('Select a protocol'),
      onlyEnglish: { en: 'english only', ru: '', ua: null, pl: '' },
    },
    unit: {},
    items: {
      protocols: { net: le('Net'), serial: le('Serial') },
      months: {
        255: le('FF'),
        ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [String(i + 1), le('m' + (i + 1))])),
        253: le('FD'),
        254: le('FE'),
      },
      mixed: { b: le('B'), 10: le('ten'), a: le('A'), 2: le('two'), '-1': le('minus one'), '01': le('zero one') },
    },
  }
}

export function types() {
  return {
    protocols: { type: 'list', items: 'protocols' },
    months: { type: 'list', items: 'months' },
    mixed: { type: 'list', items: 'mixed' },
    range: { type: 'range', min: 1, max: 5 },
  }
}
