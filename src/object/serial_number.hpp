#pragma once
// Object 1: the device's serial number, 16 bytes of text.

#include "object/text_value.hpp"

namespace object {

class DevSerialNumber final : public TextValue<16> {
 public:
  object::ObjectId ObjectId() const override { return kSerialNumberId; }

 protected:
  // Text, raw JSON text holding a string (null clears the field), a byte list, a SerialNumber.
  zor::Result<Field> Input(const Any& data) const override {
    if (auto* text = data.If<std::string>()) return Fill(*text);
    if (auto* bytes = data.If<Bytes>()) return Fill(*bytes);
    if (auto* serial = data.If<SerialNumber>()) return *serial;
    if (auto* raw = data.If<RawJson>()) {
      std::string text;
      if (zor::Error err = DecodeJson(*raw, text)) return err;
      return Fill(text);
    }
    return ErrUnknownData;
  }
};

inline std::shared_ptr<DevSerialNumber> NewDevSerialNumber() {
  return std::make_shared<DevSerialNumber>();
}

}  // namespace object
