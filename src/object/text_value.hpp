#pragma once
// The family of objects holding a zero-padded text of fixed width: the serial number (16 bytes)
// and the firmware version (32 bytes). Reported as the bytes up to the first zero byte.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "object/objects.hpp"
#include "object/text.hpp"

namespace object {

template <std::size_t N>
class TextValue : public DeviceObject,
                  public Getter,
                  public Setter,
                  public Updater,
                  public Stringer {
 public:
  using Field = std::array<std::uint8_t, N>;

  zor::Error Get(Requester& r, const Any&, Any*) override {
    auto answer = Exchange(r, Kind::Get, ObjectId());
    if (!answer) return answer.error();
    const Bytes& payload = answer->Pdu();
    if (payload.size() >= N) {
      std::lock_guard lock(mu_);
      std::copy_n(payload.begin(), N, value_.begin());
    }
    Report(r);
    return {};
  }

  zor::Error Set(Requester& r, const Any& data) override {
    auto value = Input(data);
    if (!value) return value.error();
    {
      std::lock_guard lock(mu_);
      value_ = *value;
    }
    auto answer = Exchange(r, Kind::Set, ObjectId(), Bytes(value->begin(), value->end()));
    if (!answer) return answer.error();
    Report(r);
    return {};
  }

  Any Data() const override {
    Field v = Load();
    std::size_t n = 0;
    while (n < N && v[n] != 0)
      ++n;
    return Any(std::string(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)));
  }

  std::string String() const override { return Cat("serial ", BytesText(Load())); }

 protected:
  virtual zor::Result<Field> Input(const Any& data) const = 0;

  // The field cleared, then the first bytes of `in` (at most N) copied in.
  static Field Fill(std::span<const std::uint8_t> in) {
    Field f{};
    std::copy_n(in.begin(), std::min(in.size(), N), f.begin());
    return f;
  }
  static Field Fill(const std::string& in) {
    return Fill({reinterpret_cast<const std::uint8_t*>(in.data()), in.size()});
  }

  Field Load() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;  // guards value_
  Field value_{};
};

}  // namespace object
