#pragma once
// The family of objects that hold one byte: read as the first payload byte, written as one byte.
// Each member states which input kinds a write takes and how it prints.

#include <cstdint>
#include <mutex>
#include <string>

#include "object/objects.hpp"

namespace object {

class ByteValue : public DeviceObject,
                  public Getter,
                  public Setter,
                  public Updater,
                  public Stringer {
 public:
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  zor::Error Set(Requester& r, const Any& data) override;
  Any Data() const override;
  std::string String() const override;

 protected:
  // Turns a write input into the byte to store, or fails (ErrUnknownData for other kinds);
  // `current` is the value held, which JSON null leaves unchanged.
  virtual zor::Result<std::uint8_t> Input(const Any& data, std::uint8_t current) const = 0;
  virtual std::string Label() const = 0;  // String() is Label() followed by the value
  std::uint8_t Load() const;

 private:
  mutable std::mutex mu_;  // guards value_
  std::uint8_t value_ = 0;
};

// Raw JSON text holding a number 0 to 255 (null keeps `current`).
zor::Result<std::uint8_t> ByteFromJson(const RawJson& raw, std::uint8_t current);

}  // namespace object
