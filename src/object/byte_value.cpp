/*
 * Implements the shared read and write path of the one-byte objects: Get keeps the first answer
 * byte, and Set turns the input into a byte through the subclass's Input, stores it and sends it.
 * Every access to the byte goes through mu_.
 */
#include "object/byte_value.hpp"

#include "object/text.hpp"

namespace object {

std::uint8_t ByteValue::Load() const {
  std::lock_guard lock(mu_);
  return value_;
}

zor::Error ByteValue::Get(Requester& r, const Any&, Any*) {
  auto answer = Exchange(r, Kind::Get, ObjectId());
  if (!answer) return answer.error();
  const Bytes& payload = answer->Pdu();
  // An empty payload keeps the previous byte, yet the read still reports.
  if (!payload.empty()) {
    std::lock_guard lock(mu_);
    value_ = payload[0];
  }
  Report(r);
  return {};
}

zor::Error ByteValue::Set(Requester& r, const Any& data) {
  auto value = Input(data, Load());
  if (!value) return value.error();
  {
    std::lock_guard lock(mu_);
    value_ = *value;
  }
  auto answer = Exchange(r, Kind::Set, ObjectId(), Bytes{*value});
  if (!answer) return answer.error();
  Report(r);
  return {};
}

Any ByteValue::Data() const {
  return Any(Load());
}

std::string ByteValue::String() const {
  return Cat(Label(), std::to_string(Load()));
}

zor::Result<std::uint8_t> ByteFromJson(const RawJson& raw, std::uint8_t current) {
  std::uint8_t value = current;
  if (zor::Error err = DecodeJson(raw, value)) return err;
  return value;
}

}  // namespace object
