#pragma once
// Object 12, the device clock, and the two daylight-saving rules (18, 19) that share its shape:
// one DateTime, 12 bytes big-endian on the wire.

#include <mutex>

#include "object/objects.hpp"

namespace object {

class DateTimeObject : public DeviceObject,
                       public Getter,
                       public Setter,
                       public Updater,
                       public Stringer {
 public:
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  // A DateTime record; raw JSON text merged key by key onto the held record; a key-to-value map
  // holding all ten keys as numbers.
  zor::Error Set(Requester& r, const Any& data) override;
  Any Data() const override;
  std::string String() const override;

 private:
  DateTime Load() const;
  mutable std::mutex mu_;  // guards value_
  DateTime value_;
};

class DevDateTime final : public DateTimeObject {
 public:
  object::ObjectId ObjectId() const override { return kDateTimeId; }
};

inline std::shared_ptr<DevDateTime> NewDevDateTime() {
  return std::make_shared<DevDateTime>();
}

}  // namespace object
