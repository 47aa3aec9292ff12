#pragma once
// Object 3: the operating mode (1 transparent, 3 master, 4 extension). Its action sends a mode
// byte without storing it and without a report.

#include "object/byte_value.hpp"

namespace object {

class DevModeNumber final : public ByteValue, public Actor {
 public:
  object::ObjectId ObjectId() const override { return kModeNumberId; }
  zor::Error Action(Requester& r, const Any& data) override;

 protected:
  // Text (a signed decimal integer, low 8 bits kept), raw JSON number 0-255, BoardMode, double
  // (truncated toward zero, low 8 bits kept).
  zor::Result<std::uint8_t> Input(const Any& data, std::uint8_t current) const override;
  std::string Label() const override { return "mode "; }
};

std::shared_ptr<DevModeNumber> NewDevModeNumber();

}  // namespace object
