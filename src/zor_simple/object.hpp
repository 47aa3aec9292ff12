#pragma once
// One frame of the device link, outgoing or decoded, and the payload it carries.
//
// Frame with payload area (N bytes in all, N = payload + 11, or + 12 with an address byte):
//   0x1A | Length = N-1 (2) | Request or Response (1) | ObjectId (1) | Cf (2) | Fn (2)
//        | [address (1)] | payload | FCS (2)
// Frame without payload area (N = 7): 0x1A | 06 00 | Request or Response | ObjectId | FCS.
// Multi-byte fields are little-endian; the FCS covers everything between start byte and FCS.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zor/error.hpp"
#include "zor_simple/binary.hpp"
#include "zor_simple/errors.hpp"

namespace zor_simple {

// Kind of request sent to the device (the wire value).
enum class Request : std::uint8_t {
  Get = 0,
  Set = 1,
  Clear = 2,
  Action = 3,
  Continue = 16,  // next fragment of a multi-fragment answer
};
// Status byte of an answer; carried, never interpreted.
using Response = std::uint8_t;
// The device object addressed.
using ObjectId = std::uint8_t;
// Fragment counter.
using Fragment = std::uint16_t;
// Frame length field.
using Length = std::uint16_t;

inline constexpr std::uint8_t kStartByte = 0x1A;
inline constexpr std::size_t kMaxPayload = 1024;     // bytes
inline constexpr std::size_t kMaxFrame = 1035;       // bytes, start byte through FCS
inline constexpr std::size_t kShortFrame = 7;        // bytes, frame without payload area
inline constexpr std::size_t kPayloadOverhead = 11;  // bytes around the payload

// A payload with its fragment counters. It is complete when Cf equals Fn.
struct Pdu {
  Fragment Cf = 1;  // number of this fragment, from 1
  Fragment Fn = 1;  // fragments in the whole answer
  Bytes Payload;    // at most kMaxPayload bytes

  friend bool operator==(const Pdu&, const Pdu&) = default;
};

// One complete frame as bytes, and whether it is the last of the request (always, since every
// payload goes out in one frame).
struct Frame {
  Bytes bytes;
  bool end = true;
};

struct Object {
  zor_simple::Request request{};  // outgoing frames; zero on decoded ones
  Response response = 0;          // decoded frames; zero on outgoing ones
  ObjectId objectId = 0;
  std::optional<std::uint8_t> addr;    // link address; absent on every frame of this system
  std::optional<zor_simple::Pdu> pdu;  // absent when the frame has no payload area

  // The payload bytes; empty when the frame has no payload area.
  const Bytes& Pdu() const;

  // The complete outgoing frame. The payload must not exceed kMaxPayload bytes with the address.
  Frame Next() const;

  friend bool operator==(const Object&, const Object&) = default;
};

Pdu NewPduFragment(Fragment cf, Fragment fn, Bytes data);

// `data` as the payload of fragment 1 of 1; none when `data` is empty. Over kMaxPayload bytes
// abandons the calling operation: throws zor::Abandon with ErrFrameTooLong.
std::optional<Pdu> NewPdu(Bytes data);

Object NewObject(Request request, ObjectId objectId, std::optional<std::uint8_t> addr,
                 std::optional<Pdu> pdu);

// Decodes one complete frame, start byte through FCS. Errors: ErrFcs16 when the FCS check fails,
// ErrFrameTooShort when the frame is too short for the fields its size implies (4 bytes or less;
// 8 to 10, or 8 to 11 with an address). Never reads past `buff`.
zor::Result<Object> parse(std::span<const std::uint8_t> buff, bool withAddress);

}  // namespace zor_simple
