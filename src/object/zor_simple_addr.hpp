/*
 * Specializes ByteValue for the link address: it supplies the object id, the parsing of input data
 * and the label the value is reported with.
 */
#pragma once
// Object 9: the device's link address.

#include "object/byte_value.hpp"

namespace object {

class DevZorSimpleAddr final : public ByteValue {
 public:
  object::ObjectId ObjectId() const override { return kZorSimpleAddrId; }

 protected:
  // Raw JSON number 0-255, or a byte.
  zor::Result<std::uint8_t> Input(const Any& data, std::uint8_t current) const override {
    // A raw JSON value goes to ByteFromJson together with the current byte; any other type of data
    // is refused with ErrUnknownData.
    if (auto* raw = data.If<RawJson>()) return ByteFromJson(*raw, current);
    if (auto* b = data.If<std::uint8_t>()) return *b;
    return ErrUnknownData;
  }
  std::string Label() const override { return "addr:"; }
};

inline std::shared_ptr<DevZorSimpleAddr> NewDevZorSimpleAddr() {
  return std::make_shared<DevZorSimpleAddr>();
}

}  // namespace object
