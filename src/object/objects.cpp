#include "object/objects.hpp"

namespace object {

const zor::Error ErrUnknownData = zor::Error::New("unknown data");

zor::Result<std::optional<zor_simple::Pdu>> Payload(Bytes bytes) {
  // Refused here, so that the operation ends with the error instead of being abandoned.
  if (bytes.size() > zor_simple::kMaxPayload) return zor_simple::ErrFrameTooLong;
  return zor_simple::NewPdu(std::move(bytes));
}

zor::Result<zor_simple::Object> Exchange(Requester& r, Kind kind, ObjectId id, Bytes payload) {
  auto pdu = Payload(std::move(payload));
  if (!pdu) return pdu.error();
  return r.Request(kind, id, std::nullopt, std::move(*pdu));
}

}  // namespace object
