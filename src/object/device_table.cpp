/*
 * Implements the device table's operations, and op_ serializes all of them. A read gathers
 * portions, asking for the next one with Continue until the answer's Cf equals Fn; it can then
 * fill in flats before replacing the kept list. A write decodes raw JSON onto the last written
 * entry and sends its 11 bytes. The clear empties the table and then the results object.
 */
#include "object/device_table.hpp"

#include "object/flat.hpp"
#include "object/text.hpp"

namespace object {

namespace {

// Appends the entries of one portion: a 16-bit count, then that many 11-byte entries (entries
// the payload cannot hold are appended as zeros).
void AppendPortion(const Bytes& payload, DeviceList& out) {
  wire::Reader in(payload);
  std::uint16_t count = 0;
  in.U16Le(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    DeviceTableDataWithFlat entry;
    // Get consumes the rest of the reader when an entry does not fit, so every later iteration
    // also yields zeros.
    Get(in, entry);
    out.push_back(std::move(entry));
  }
}
}  // namespace

zor::Error DeviceTable::Get(Requester& r, const Any& data, Any*) {
  std::lock_guard op(op_);
  DeviceList table;
  // keep publishes whatever was gathered, so a failed Continue still leaves the portions already
  // read visible.
  auto keep = [&] {
    std::lock_guard lock(mu_);
    devices_ = table;
  };
  auto answer = Exchange(r, Kind::Get, ObjectId());
  if (!answer) return answer.error();
  for (;;) {
    // An answer without payload area ends the read: there is no counter asking for more.
    if (!answer->pdu) break;
    AppendPortion(answer->pdu->Payload, table);
    if (answer->pdu->Cf == answer->pdu->Fn) break;
    answer = Exchange(r, Kind::Continue, ObjectId());
    if (!answer) {
      keep();
      return answer.error();
    }
  }
  if (auto* serial = data.If<std::string>()) FillFlat(*serial, table);  // flats stay empty on error
  keep();
  Report(r);
  return {};
}

zor::Error DeviceTable::Set(Requester& r, const Any& data) {
  std::lock_guard op(op_);
  auto* raw = data.If<RawJson>();
  if (!raw) return ErrUnknownData;
  DeviceTableDataWithFlat value;
  {
    std::lock_guard lock(mu_);
    // The entry is copied under mu_ so that DecodeJson runs without the lock; keys absent from the
    // JSON keep the last written value.
    value = value_;
  }
  if (zor::Error err = DecodeJson(*raw, value)) return err;
  {
    std::lock_guard lock(mu_);
    value_ = value;
  }
  wire::Writer out;
  Put(out, value);
  auto answer = Exchange(r, Kind::Set, ObjectId(), std::move(out).Take());
  if (!answer) return answer.error();
  Report(r);
  return {};
}

zor::Error DeviceTable::Action(Requester& r, const Any&) {
  std::lock_guard op(op_);
  auto answer = Exchange(r, Kind::Action, ObjectId());
  if (!answer) return answer.error();
  Report(r);
  return {};
}

zor::Error DeviceTable::Clear(Requester& r, const Any&) {
  std::lock_guard op(op_);
  auto answer = Exchange(r, Kind::Clear, ObjectId());
  if (!answer) return answer.error();
  // If clearing the table fails, the results are not cleared; if clearing the results fails, the
  // table is already empty.
  answer = Exchange(r, Kind::Clear, kResultsFromMeterId);
  if (!answer) return answer.error();
  Report(r);
  return {};
}

DeviceList DeviceTable::Devices() const {
  std::lock_guard lock(mu_);
  return devices_;
}

Any DeviceTable::Data() const {
  DeviceList devices = Devices();
  if (devices.empty()) return Any();
  return Any(std::move(devices));
}

std::string DeviceTable::String() const {
  DeviceList devices = Devices();
  std::string list = "[";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i) list += ' ';
    list += Text(devices[i]);
  }
  return Cat("tables (", std::to_string(devices.size()), ") ", list, "]");
}

}  // namespace object
