/*
 * Implements the daylight-saving switch. Get takes the first answer byte as a signed flag, and Set
 * accepts raw JSON or a boolean, stores it, then sends one byte. Both report only after their
 * exchange succeeds.
 */
#include "object/dst_enable.hpp"

namespace object {

bool DstEnable::Load() const {
  std::lock_guard lock(mu_);
  return value_;
}

zor::Error DstEnable::Get(Requester& r, const Any&, Any*) {
  auto answer = Exchange(r, Kind::Get, ObjectId());
  if (!answer) return answer.error();
  const Bytes& payload = answer->Pdu();
  {
    std::lock_guard lock(mu_);
    // An empty payload turns the switch off instead of keeping the old value, unlike the one-byte
    // objects.
    value_ = !payload.empty() && static_cast<std::int8_t>(payload[0]) > 0;
  }
  Report(r);
  return {};
}

zor::Error DstEnable::Set(Requester& r, const Any& data) {
  bool value = Load();
  if (auto* raw = data.If<RawJson>()) {
    if (zor::Error err = DecodeJson(*raw, value)) return err;
  } else if (auto* b = data.If<bool>()) {
    value = *b;
  } else {
    return ErrUnknownData;
  }
  {
    std::lock_guard lock(mu_);
    value_ = value;
  }
  auto answer = Exchange(r, Kind::Set, ObjectId(), Bytes{static_cast<std::uint8_t>(value)});
  if (!answer) return answer.error();
  Report(r);
  return {};
}

Any DstEnable::Data() const {
  return Any(Load());
}

std::string DstEnable::String() const {
  return std::string("dst enable ") + (Load() ? "true" : "false");
}

}  // namespace object
