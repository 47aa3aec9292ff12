import { mapGetters } from 'vuex'
import Actions from './Actions.vue'

// What every setting form shares: the menu entry it shows, the value last reported for its object
// (`data`), the value it wants to write (`request`) and the messages that read and write it, and
// the button bar under it.
export default {
  components: { Actions },
  props: { object: { type: Object, required: true } },
  computed: {
    ...mapGetters('base', ['connected', 'dark']),
    ...mapGetters('config', ['le', 'types']),
    // The object description; entries whose object the menu parks elsewhere have none.
    descriptor() {
      return this.object.object || null
    },
    id() {
      return this.descriptor?.id
    },
    value() {
      return this.descriptor?.data ?? null
    },
    pending() {
      return this.descriptor?.request ?? null
    },
    modified() {
      return Boolean(this.connected && this.pending !== null && !this.$isEqual(this.pending, this.value))
    },
    // Forms with field rules override `fieldsValid`; nothing is written while a field breaks one.
    fieldsValid() {
      return true
    },
    writable() {
      return this.modified && this.fieldsValid
    },
  },
  watch: {
    object() {
      this.readOnShow()
    },
    // A form shown while no device was linked reads as soon as one is.
    connected(connected) {
      if (connected) this.readOnShow()
    },
  },
  mounted() {
    this.readOnShow()
  },
  methods: {
    // Forms that read override `readsOnShow`; those that blank the old value until the new one
    // arrives set `clearsOnRead`.
    readOnShow() {
      if (!this.descriptor || !this.$options.readsOnShow || !this.connected) return
      if (this.$options.clearsOnRead) this.$store.commit('config/data', { id: this.id, data: null })
      this.read()
    },
    read(background = false) {
      this.$wsSend('getObject', background ? { ...this.descriptor, background: true } : this.descriptor)
    },
    setRequest(request) {
      this.$store.commit('config/request', { id: this.id, request })
    },
    // The description as it stands, carrying the pending request.
    sendDescriptor(key) {
      this.$wsSend(key, this.descriptor)
    },
    writeRequest(request) {
      this.$wsSend('setObject', { id: this.id, request })
    },
    // The button bar's actions. A form whose write is not its description overrides `write`; one
    // with buttons of its own handles them in `button`.
    onAction(name) {
      if (name === 'get') this.read()
      else if (name === 'set') this.writable && this.write()
      else if (name === 'action') this.sendDescriptor('actionObject')
      else if (name === 'clear') this.sendDescriptor('clearObject')
      else this.button(name)
    },
    write() {
      this.sendDescriptor('setObject')
    },
    button() {},
    // A list type's choices; none until the list types have arrived.
    listChoices(name) {
      const options = this.types(name)
      return Array.isArray(options) ? options : []
    },
    // The same with numeric values, as the device's fields hold them.
    numberOptions(name) {
      return this.listChoices(name).map((o) => ({ value: Number(o.value), text: o.text }))
    },
  },
}
