#pragma once
// The device's side of the frame format: the answers it sends. Requests are found and decoded with
// the protocol's own frame parser; answers are built here from the frame layout.

#include <cstdint>
#include <optional>
#include <vector>

namespace devsim {

using Bytes = std::vector<std::uint8_t>;

struct Answer {
  std::uint8_t response = 0;  // status byte; 0 for an accepted request
  std::uint8_t id = 0;
  bool payloadArea = false;  // false: the 7-byte frame without counters and payload
  std::uint16_t cf = 1, fn = 1;
  Bytes payload;
};

// The complete frame of `a`, start byte through FCS.
Bytes Encode(const Answer& a);

}  // namespace devsim
