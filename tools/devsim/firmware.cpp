/*
 * Plays the device's side of the firmware transfer on object 13. Handle takes the first payload
 * byte as the selector and sends it, by request kind, to Read, Write or Act, and every answer
 * leaves tagged with id 13. A transfer runs in this order: action 9 takes the header and sets
 * status 1, selector-8 writes append blocks strictly in sequence, action 10 checks length and
 * CRC-32 and sets status 3 or 4 (possibly after a run of status reads that see 2), and actions 11
 * then 12 move status to 5 and then 6. Activated yields the version text only at status 6.
 */
#include "devsim/firmware.hpp"

#include <cstdio>

#include "devsim/crc32.hpp"

namespace devsim {

namespace {
constexpr std::size_t kBlockSize = 256;  // bytes of body per block
constexpr std::size_t kHeaderSize = 36;  // the announce record

// Little-endian over the first four bytes, so callers must supply at least four; bytes 01 02 00 00
// give 513. Widening b[3] before the shift keeps a top byte of 0x80 or more out of int's sign bit.
std::uint32_t U32(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
}

Answer Ok() {
  return Answer{};
}
Answer Refused() {
  // Status 1 with no payload area, which makes the short frame.
  return Answer{1, 13, false, 1, 1, {}};
}
Answer Value(Bytes b) {
  return Answer{0, 13, true, 1, 1, std::move(b)};
}
}  // namespace

// A negative block never matches, so the default silentBlock of -1 spares every write; otherwise
// selector 8 followed by the little-endian block number must match.
bool IsBlockWrite(std::span<const std::uint8_t> payload, long long block) {
  return block >= 0 && payload.size() >= 5 && payload[0] == 8 && U32(payload.subspan(1)) == block;
}

Answer Firmware::Handle(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  // Without a payload there is no selector to act on.
  if (payload.empty()) return Refused();
  Answer a = kind == 0   ? Read(payload[0])
             : kind == 1 ? Write(payload[0], payload.subspan(1))
             : kind == 3 ? Act(payload[0], payload.subspan(1))
                         : Refused();
  // Ok() leaves id 0, so the id is set here for every answer.
  a.id = 13;
  return a;
}

Answer Firmware::Read(std::uint8_t selector) {
  switch (selector) {
    case 3:
      // Each status read during verification counts down. With verifyReads 2, the first two reads
      // return 2 and the third resolves to 3 or 4.
      if (s_.status == 2 && verifyLeft_-- <= 0) s_.status = verifyOk_ ? 3 : 4;
      return Value({s_.status});
    case 5: {
      std::uint32_t n = s_.nextBlock;
      // The next expected block number, little-endian.
      return Value(
          {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)});
    }
    case 7:
      return Value({std::uint8_t(s_.enabled ? 1 : 0)});
    default:
      return Refused();
  }
}

Answer Firmware::Write(std::uint8_t selector, std::span<const std::uint8_t> rest) {
  if (selector == 7 && rest.size() >= 1) {
    s_.enabled = rest[0] != 0;
    return Ok();
  }
  // Block writes are accepted only while the transfer is enabled and initiated but not yet
  // verified (status 1).
  if (selector != 8 || rest.size() < 4 || !s_.enabled || s_.status != 1) return Refused();
  std::uint32_t block = U32(rest);
  auto data = rest.subspan(4);
  // An earlier block gets an Ok but is neither appended nor counted in blockWrites.
  if (block < s_.nextBlock) return Ok();  // a repeat of a block already taken
  // A gap, an empty block, a block over 256 bytes or a body growing past the announced size is
  // refused. A 600-byte image goes in as 256, 256 and 88.
  if (block > s_.nextBlock || data.empty() || data.size() > kBlockSize ||
      s_.body.size() + data.size() > s_.size)
    return Refused();
  s_.body.insert(s_.body.end(), data.begin(), data.end());
  ++s_.nextBlock;
  ++s_.blockWrites;
  return Ok();
}

Answer Firmware::Act(std::uint8_t selector, std::span<const std::uint8_t> rest) {
  switch (selector) {
    case 9:  // initiate: the header announces the image
      // Header layout as read: version at offset 0, CRC at 8, body size at 32.
      if (!s_.enabled || rest.size() < kHeaderSize) return Refused();
      s_.appVer = U32(rest);
      s_.crc = U32(rest.subspan(8));
      s_.size = U32(rest.subspan(32));
      s_.body.clear();
      s_.nextBlock = 0;
      s_.status = 1;
      return Ok();
    case 10:  // verify
      if (s_.status != 1) return Refused();
      // The outcome is fixed here. Later status reads only delay revealing it.
      verifyOk_ = s_.body.size() == s_.size && Crc32(s_.body) == s_.crc;
      if (verifyReads_ > 0) {
        s_.status = 2;
        verifyLeft_ = verifyReads_;
      } else {
        s_.status = verifyOk_ ? 3 : 4;
      }
      return Ok();
    case 11:  // activate
      if (s_.status != 3) return Refused();
      s_.status = 5;
      return Ok();
    case 12:  // step after activation was initiated
      if (s_.status != 5) return Refused();
      s_.status = 6;
      return Ok();
    default:
      return Refused();
  }
}

// Three version parts: everything above bit 16, then the next byte, then the low byte, so
// 0x00010203 prints as 1.2.3.
bool Firmware::Activated(std::string& version) const {
  if (s_.status != 6) return false;
  char text[32];
  std::snprintf(text, sizeof text, "VETRA %u.%u.%u", s_.appVer >> 16, (s_.appVer >> 8) & 0xFF,
                s_.appVer & 0xFF);
  version = text;
  return true;
}

}  // namespace devsim
