// The chosen meter and the firmware transfer, shared by the views of those forms.
const plain = ['CurrentDevice', 'ImageTransferStatus', 'ImageSize', 'TransferredSize']

export default {
  namespaced: true,
  state: () => ({ CurrentDevice: {}, ImageTransferStatus: -1, ImageSize: 0, TransferredSize: 0 }),
  getters: Object.fromEntries(plain.map((f) => [f, (state) => state[f]])),
  mutations: Object.fromEntries(plain.map((f) => [f, (state, value) => (state[f] = value)])),
}
