#pragma once
// The "any value" that object operations take as input and report as their value. Every kind is
// an explicit alternative, so each object states exactly which kinds it accepts.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "object/date_time_value.hpp"
#include "object/device_table_data.hpp"
#include "object/firmware_value.hpp"
#include "object/results_value.hpp"
#include "object/schedule_value.hpp"
#include "zor/json.hpp"

namespace object {

// JSON text kept as it stood in a message, decoded by the object that receives it.
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

using Bytes = std::vector<std::uint8_t>;
using SerialNumber = std::array<std::uint8_t, 16>;  // text, zero-padded
using FwVersion = std::array<std::uint8_t, 32>;     // text, zero-padded
enum class BoardMode : std::uint8_t {};             // 1 transparent, 3 master, 4 extension
enum class SimpleAddrMode : std::uint8_t {};        // 0 off, 1 on

class Any;
using List = std::vector<Any>;
using Map = std::map<std::string, Any>;  // a generically decoded JSON object

class Any {
 public:
  using Value =
      std::variant<std::monostate,  // nothing
                   RawJson, std::string, double, std::uint8_t, bool, Bytes, List, Map,
                   // typed values of this unit
                   DateTime, SerialNumber, FwVersion, BoardMode, SimpleAddrMode, ScheduleGet,
                   DeviceTableDataWithFlat, DeviceList, ResultsFromMeterRequest, Response,
                   FirmwareRequest, ImageInitial, std::uint32_t>;

  Any() = default;
  template <typename T>
  requires std::is_constructible_v<Value, T&&> &&(!std::is_same_v<std::decay_t<T>, Any>)Any(T&& v)
      : value_(std::forward<T>(v)) {}                   // NOLINT: implicit by design
  Any(const char* text) : value_(std::string(text)) {}  // NOLINT

  bool Empty() const { return std::holds_alternative<std::monostate>(value_); }
  template <typename T>
  const T* If() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* If() {
    return std::get_if<T>(&value_);
  }
  const Value& value() const { return value_; }

  friend bool operator==(const Any&, const Any&) = default;

 private:
  Value value_;
};

// The generic decoding of a JSON value: null nothing, numbers doubles, arrays lists, objects maps.
Any FromJson(const zor::json::Json& v);
// The JSON form of a value as the browsers receive it (byte lists as base64 text, byte arrays as
// lists of numbers, records by their fields).
zor::json::Json ToJson(const Any& v);
// The fixed-width little-endian encoding of a value; kinds without one (text, raw JSON, maps,
// records holding text) contribute nothing.
Bytes Encode(const Any& v);
// Decodes `payload` little-endian into the kind that `dest` holds. False, with `dest` unchanged,
// when the payload is too short or the kind has no fixed-width form.
bool DecodeInto(Any& dest, std::span<const std::uint8_t> payload);
// The default text form, as String() prints values.
std::string Text(const Any& v);

std::string Base64(std::span<const std::uint8_t> b);
// The bytes of standard base64 text (padding optional); nothing when the text is not base64.
std::optional<Bytes> FromBase64(std::string_view text);

}  // namespace object
