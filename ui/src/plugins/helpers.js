import { rest, wsConnect, wsSend, wsClose } from '../api/link.js'
import { dateTimeFormat } from '../lib/dateTimeFormat.js'
import { isEqual } from '../lib/isEqual.js'

// The helpers every view may use.
export default {
  install(Vue) {
    Object.assign(Vue.prototype, {
      $rest: rest,
      $wsConnector: wsConnect,
      $wsSend: wsSend,
      $wsClose: wsClose,
      $DateTimeFormat: dateTimeFormat,
      $isEqual: isEqual,
    })
  },
}
