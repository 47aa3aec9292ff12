/*
 * Turns each kind of input the mode object takes into one byte and sends that byte as the action's
 * payload. Text and doubles are wrapped to their low 8 bits. Raw JSON goes through ByteFromJson,
 * which is given the held byte. Action reads the held value only to pass it that way; it never
 * stores the byte it sends and never reports.
 */
#include "object/mode_number.hpp"

#include <charconv>
#include <cmath>

namespace object {

namespace {
// Accepts a decimal integer with an optional sign that fits in int64 and keeps its low byte: "300"
// gives 44, and "-1" gives 255 through the unsigned cast.
zor::Result<std::uint8_t> FromText(const std::string& text) {
  std::int64_t n = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // a sign is part of a decimal integer
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec == std::errc::result_out_of_range)
    return zor::Errorf("parsing \"%s\": value out of range", text.c_str());
  // Rejects trailing text, an empty string and a lone "+". It also rejects "+-5", which from_chars
  // would otherwise read as negative once the plus was skipped.
  if (ec != std::errc() || ptr != end || begin == end || (begin != text.data() && *begin == '-'))
    return zor::Errorf("parsing \"%s\": invalid syntax", text.c_str());
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) & 0xFF);
}

// Non-finite values give 0. Example: -1.7 truncates to -1, fmod keeps -1, adding 256 gives 255;
// 513.9 truncates to 513, and 513 mod 256 is 1.
std::uint8_t FromDouble(double d) {
  if (!std::isfinite(d)) return 0;
  double low = std::fmod(std::trunc(d), 256.0);  // exact, keeps the sign of d
  if (low < 0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}
}  // namespace

zor::Result<std::uint8_t> DevModeNumber::Input(const Any& data, std::uint8_t current) const {
  if (auto* text = data.If<std::string>()) return FromText(*text);
  if (auto* raw = data.If<RawJson>()) return ByteFromJson(*raw, current);
  if (auto* mode = data.If<BoardMode>()) return static_cast<std::uint8_t>(*mode);
  if (auto* d = data.If<double>()) return FromDouble(*d);
  return ErrUnknownData;
}

// The mode goes out as a one-byte action payload.
zor::Error DevModeNumber::Action(Requester& r, const Any& data) {
  auto mode = Input(data, Load());
  if (!mode) return mode.error();
  auto answer = Exchange(r, Kind::Action, ObjectId(), Bytes{*mode});
  return answer ? zor::Error() : answer.error();
}

std::shared_ptr<DevModeNumber> NewDevModeNumber() {
  return std::make_shared<DevModeNumber>();
}

}  // namespace object
