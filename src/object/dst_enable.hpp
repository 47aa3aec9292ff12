#pragma once
// Object 17: the daylight-saving switch.

#include <mutex>

#include "object/objects.hpp"

namespace object {

class DstEnable final : public DeviceObject,
                        public Getter,
                        public Setter,
                        public Updater,
                        public Stringer {
 public:
  object::ObjectId ObjectId() const override { return kDstEnableId; }
  // The answer byte read as signed: on for 1 to 127, off for 0 and 128 to 255 and for an answer
  // without payload.
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  // Raw JSON text holding true or false, or a boolean; one byte 1 or 0.
  zor::Error Set(Requester& r, const Any& data) override;
  Any Data() const override;
  std::string String() const override;

 private:
  bool Load() const;
  mutable std::mutex mu_;  // guards value_
  bool value_ = false;
};

inline std::shared_ptr<DstEnable> NewDstEnable() {
  return std::make_shared<DstEnable>();
}

}  // namespace object
