// The view of each "form" name of the device menu; every other name gets the default view.
// Loaded on use: the views themselves place forms inside them, so they refer back to FormView.
export const forms = {
  menuDevice: () => import('./MenuDevice.vue'),
  menu: () => import('./MenuPanel.vue'),
  Objects: () => import('./ObjectsView.vue'),
  DevSerial: () => import('./forms/DevSerial.vue'),
  DevMode: () => import('./forms/DevMode.vue'),
  DevAddr: () => import('./forms/DevAddr.vue'),
  DevAddrMode: () => import('./forms/DevAddrMode.vue'),
  DateTime: () => import('./forms/DateTime.vue'),
  DateTimeWildcard: () => import('./forms/DateTimeWildcard.vue'),
  DstEnable: () => import('./forms/DstEnable.vue'),
  Schedule: () => import('./forms/Schedule.vue'),
  ImageTransfer: () => import('./forms/ImageTransfer.vue'),
  restart: () => import('./forms/Restart.vue'),
  ValuesGrid: () => import('./forms/ValuesGrid.vue'),
  Test: () => import('./forms/Test.vue'),
  DeviceTable: () => import('./forms/DeviceTable.vue'),
  Results: () => import('./forms/DevResults.vue'),
}

export function formFor(name) {
  return Object.prototype.hasOwnProperty.call(forms, name) ? forms[name] : null
}
