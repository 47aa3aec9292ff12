#pragma once
// Object 6: the device's table of meters. A read may come in several portions (kind 16 asks for
// the next one); a write adds one entry; the action starts the device's rebuild; the clear empties
// the table and the stored results (object 7).

#include <mutex>

#include "object/objects.hpp"

namespace object {

class DeviceTable final : public DeviceObject,
                          public Getter,
                          public Setter,
                          public Actor,
                          public Clearer,
                          public Updater,
                          public Stringer {
 public:
  object::ObjectId ObjectId() const override { return kDeviceTableId; }
  // Reads the whole table. With a text as `data` (the device's serial number) the flat numbers
  // are filled in from the flats file.
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  // Raw JSON text holding a DeviceTableDataWithFlat, merged onto the entry of the last write.
  zor::Error Set(Requester& r, const Any& data) override;
  zor::Error Action(Requester& r, const Any& data) override;
  zor::Error Clear(Requester& r, const Any& data) override;
  // The table as last read; nothing before the first read or when it was empty.
  Any Data() const override;
  std::string String() const override;

  DeviceList Devices() const;

 private:
  // Operations never overlap: a read rebuilds the table while others report it.
  std::mutex op_;
  mutable std::mutex mu_;  // guards devices_ and value_; taken after op_
  DeviceList devices_;
  DeviceTableDataWithFlat value_;
};

inline std::shared_ptr<DeviceTable> NewDeviceTable() {
  return std::make_shared<DeviceTable>();
}

}  // namespace object
