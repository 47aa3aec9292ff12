/*
 * Builds outgoing frames from objects and decodes incoming ones. Next writes the start byte,
 * length, request and object id. When there is a payload or an address it adds the two fragment
 * counters, the address and the payload. It ends with the complemented FCS. parse checks the FCS
 * first, then reads fields according to the frame's size.
 */
#include "zor_simple/object.hpp"

#include <algorithm>

#include "zor_simple/fcs16.hpp"

namespace zor_simple {

namespace {
constexpr std::size_t kCfAt = 5, kFnAt = 7, kPayloadAt = 9;  // byte offsets
}  // namespace

const Bytes& Object::Pdu() const {
  static const Bytes none;
  return pdu ? pdu->Payload : none;
}

Frame Object::Next() const {
  // Without a payload an address still needs the payload area: it becomes a one-byte payload.
  const bool area = pdu.has_value() || addr.has_value();
  // The address counts as a payload byte: a 3-byte payload plus an address gives 4.
  const std::size_t payload = (pdu ? pdu->Payload.size() : 0) + (addr ? 1 : 0);
  const std::size_t n = area ? payload + kPayloadOverhead : kShortFrame;

  Frame frame;
  Bytes& f = frame.bytes;
  f.resize(n);
  std::span<std::uint8_t> s(f);
  s[0] = kStartByte;
  putUint(s.subspan(1), static_cast<Length>(n - 1));
  s[3] = static_cast<std::uint8_t>(request);
  s[4] = objectId;
  if (area) {
    // With an address but no PDU, both counters are written as 1.
    putUint(s.subspan(kCfAt), pdu ? pdu->Cf : Fragment{1});
    putUint(s.subspan(kFnAt), pdu ? pdu->Fn : Fragment{1});
    std::size_t at = kPayloadAt;
    if (addr) s[at++] = *addr;
    if (pdu) std::copy(pdu->Payload.begin(), pdu->Payload.end(), f.begin() + at);
  }
  // Covers every byte from the length field up to, but not including, the two FCS bytes.
  auto fcs = static_cast<std::uint16_t>(~pppfcs16(kFcsInit, s.subspan(1, n - 3)));
  putUint(s.subspan(n - 2), fcs);
  return frame;
}

std::optional<Pdu> NewPdu(Bytes data) {
  if (data.empty()) return std::nullopt;
  if (data.size() > kMaxPayload) throw zor::Abandon(ErrFrameTooLong);
  return NewPduFragment(1, 1, std::move(data));
}

Pdu NewPduFragment(Fragment cf, Fragment fn, Bytes data) {
  return Pdu{cf, fn, std::move(data)};
}

Object NewObject(Request request, ObjectId objectId, std::optional<std::uint8_t> addr,
                 std::optional<Pdu> pdu) {
  Object o;
  o.request = request;
  o.objectId = objectId;
  o.addr = addr;
  o.pdu = std::move(pdu);
  return o;
}

zor::Result<Object> parse(std::span<const std::uint8_t> buff, bool withAddress) {
  const std::size_t n = buff.size();
  if (n == 0) return ErrFrameTooShort;
  // Checked before any size test, so a corrupted frame reports the FCS error.
  if (pppfcs16(kFcsInit, buff.subspan(1)) != kFcsGood) return ErrFcs16;
  if (n < 5) return ErrFrameTooShort;

  Object o;
  o.response = buff[3];
  o.objectId = buff[4];
  // A frame no longer than kShortFrame has no payload area.
  if (n <= kShortFrame) return o;

  const std::size_t payloadAt = kPayloadAt + (withAddress ? 1 : 0);
  // The fixed fields, the optional address and the two FCS bytes must fit; the payload itself may
  // be empty.
  if (n < payloadAt + 2) return ErrFrameTooShort;
  zor_simple::Pdu pdu;
  getUint(buff.subspan(kCfAt), pdu.Cf);
  getUint(buff.subspan(kFnAt), pdu.Fn);
  if (withAddress) o.addr = buff[kPayloadAt];
  pdu.Payload.assign(buff.begin() + static_cast<std::ptrdiff_t>(payloadAt), buff.end() - 2);
  o.pdu = std::move(pdu);
  return o;
}

}  // namespace zor_simple
