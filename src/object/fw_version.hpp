#pragma once
// Object 2: the firmware version, 32 bytes of text. It takes no raw JSON text.

#include "object/text_value.hpp"

namespace object {

class DevFwVersion final : public TextValue<32> {
 public:
  object::ObjectId ObjectId() const override { return kFwVersionId; }

 protected:
  // Text, a byte list, a FwVersion.
  zor::Result<Field> Input(const Any& data) const override {
    if (auto* text = data.If<std::string>()) return Fill(*text);
    if (auto* bytes = data.If<Bytes>()) return Fill(*bytes);
    if (auto* version = data.If<FwVersion>()) return *version;
    return ErrUnknownData;
  }
};

inline std::shared_ptr<DevFwVersion> NewDevFwVersion() {
  return std::make_shared<DevFwVersion>();
}

}  // namespace object
