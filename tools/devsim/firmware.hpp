#pragma once
// The firmware transfer states of object 13: enabled flag, initiate with the image header, blocks
// in order, verify (CRC-32 of the body against the header), activate.

#include <cstdint>
#include <span>
#include <string>

#include "devsim/frames.hpp"

namespace devsim {

struct FirmwareState {
  bool enabled = true;
  std::uint8_t status = 0;  // 0 not initiated ... 7 activation failed
  std::uint32_t appVer = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // body bytes announced
  std::uint32_t nextBlock = 0;
  Bytes body;
  int blockWrites = 0;  // block writes accepted, including repeats
};

// True when `payload` writes the firmware block numbered `block`.
bool IsBlockWrite(std::span<const std::uint8_t> payload, long long block);

class Firmware {
 public:
  // Every exchange starts with the selector byte; `kind` is 0 read, 1 write, 3 action.
  Answer Handle(std::uint8_t kind, std::span<const std::uint8_t> payload);
  const FirmwareState& State() const { return s_; }
  void SetVerifyReads(int reads) { verifyReads_ = reads; }
  // Activation finished: the new version text.
  bool Activated(std::string& version) const;

 private:
  Answer Read(std::uint8_t selector);
  Answer Write(std::uint8_t selector, std::span<const std::uint8_t> rest);
  Answer Act(std::uint8_t selector, std::span<const std::uint8_t> rest);
  FirmwareState s_;
  int verifyReads_ = 0;  // status reads that still see verification running
  int verifyLeft_ = 0;
  bool verifyOk_ = false;
};

}  // namespace devsim
