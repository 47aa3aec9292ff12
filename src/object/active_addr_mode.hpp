#pragma once
// Object 11: whether the device's link uses addresses (0 off, 1 on).

#include "object/byte_value.hpp"

namespace object {

class DevActiveAddrMode final : public ByteValue {
 public:
  object::ObjectId ObjectId() const override { return kActiveAddrModeId; }

 protected:
  // Raw JSON number 0-255, a byte, or a SimpleAddrMode.
  zor::Result<std::uint8_t> Input(const Any& data, std::uint8_t current) const override {
    if (auto* raw = data.If<RawJson>()) return ByteFromJson(*raw, current);
    if (auto* b = data.If<std::uint8_t>()) return *b;
    if (auto* m = data.If<SimpleAddrMode>()) return static_cast<std::uint8_t>(*m);
    return ErrUnknownData;
  }
  std::string Label() const override { return "mode:"; }
};

inline std::shared_ptr<DevActiveAddrMode> NewDevActiveAddrMode() {
  return std::make_shared<DevActiveAddrMode>();
}

}  // namespace object
