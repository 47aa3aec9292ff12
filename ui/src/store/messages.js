// What each message code pushed by the service does to the store. Codes not listed change nothing.
const table = {
  token: { dispatch: 'base/token' },
  le: { commit: 'config/le' },
  types: { commit: 'config/types' },
  connected: { dispatch: 'base/connectedChanged' },
  config: { commit: 'config/config' },
  ports: { commit: 'base/ports' },
  progress: { commit: 'base/progress' },
  data: { commit: 'config/data' },
  log: { dispatch: 'base/log' },
  errorText: { commit: 'base/errorText' },
  deviceData: { commit: 'config/deviceData' },
  heartbeat: { dispatch: 'base/heartbeat' },
  ImageSize: { commit: 'state/ImageSize' },
  ImageTransferStatus: { commit: 'state/ImageTransferStatus' },
  TransferredSize: { commit: 'state/TransferredSize' },
}

export function handleMessage(store, message) {
  const entry = message && Object.prototype.hasOwnProperty.call(table, message.code) ? table[message.code] : null
  if (!entry) return
  if (entry.commit) store.commit(entry.commit, message.data)
  else store.dispatch(entry.dispatch, message.data)
}
