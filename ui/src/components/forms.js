// The view of each "form" name of the device menu; every other name gets the default view.
// Loaded on use: the views themselves place forms inside them, so they refer back to FormView.
export const forms = {
  menuDevice: () => import('./MenuDevice.vue'),
  menu: () => import('./MenuPanel.vue'),
  Objects: () => import('./ObjectsView.vue'),
}

export function formFor(name) {
  return Object.prototype.hasOwnProperty.call(forms, name) ? forms[name] : null
}
