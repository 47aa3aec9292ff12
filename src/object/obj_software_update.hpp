#pragma once
// Object 13: the firmware transfer. A thin pass-through: each operation sends the encoding of the
// value it is given (a FirmwareRequest selector first), and a read decodes its answer into the
// destination the caller supplies.

#include <mutex>

#include "object/objects.hpp"

namespace object {

class ObjSoftwareUpdate final : public DeviceObject,
                                public Getter,
                                public Setter,
                                public Actor,
                                public Updater,
                                public Stringer {
 public:
  object::ObjectId ObjectId() const override { return kSoftwareUpdateId; }
  // Sends the encoding of `data`; decodes the answer little-endian into `res` (which fixes the
  // kind to decode) and keeps it as the value when that succeeds.
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  zor::Error Set(Requester& r, const Any& data) override;
  zor::Error Action(Requester& r, const Any& data) override;
  Any Data() const override;
  std::string String() const override;

 private:
  zor::Error Send(Requester& r, Kind kind, const Any& data);
  mutable std::mutex mu_;  // guards value_
  Any value_;
};

inline std::shared_ptr<ObjSoftwareUpdate> NewObjSoftwareUpdate() {
  return std::make_shared<ObjSoftwareUpdate>();
}

}  // namespace object
