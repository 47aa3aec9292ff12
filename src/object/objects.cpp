#include "object/objects.hpp"

namespace object {

const zor::Error ErrUnknownData = zor::Error::New("unknown data");

zor::Result<std::optional<zor_simple::Pdu>> Payload(Bytes bytes) {
  if (bytes.empty()) return std::optional<zor_simple::Pdu>();
  if (bytes.size() > zor_simple::kMaxPayload) return zor_simple::ErrFrameTooLong;
  return std::optional<zor_simple::Pdu>(zor_simple::NewPduFragment(1, 1, std::move(bytes)));
}

zor::Result<zor_simple::Object> Exchange(Requester& r, Kind kind, ObjectId id, Bytes payload) {
  auto pdu = Payload(std::move(payload));
  if (!pdu) return pdu.error();
  return r.Request(kind, id, std::nullopt, std::move(*pdu));
}

}  // namespace object
