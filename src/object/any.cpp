/*
 * Converts object::Any values between JSON, base64 text, a binary wire form and readable text.
 * FromJson and ToJson map JSON types onto the variant's alternatives, with byte data carried as
 * base64. Put and Get handle the same alternatives in the same order, so Encode and DecodeInto
 * mirror each other. DecodeInto takes the shape to read from the type the destination already
 * holds.
 */
#include "object/any.hpp"

#include <openssl/evp.h>

#include <bit>
#include <cmath>
#include <type_traits>

#include "object/text.hpp"

namespace object {

using zor::json::Json;

// Overload merges several lambdas into one visitor, so std::visit calls the lambda that matches
// the held alternative.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::string Base64(std::span<const std::uint8_t> b) {
  // The buffer holds four characters per started group of three bytes, plus the terminator
  // EVP_EncodeBlock writes. For example, 4 bytes give 4*2+1 = 9.
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(),
                          static_cast<int>(b.size()));
  // The returned length excludes the terminator, so the resize drops it.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Bytes> FromBase64(std::string_view text) {
  // Trailing '=' are stripped, but never once the length is 4k+1; that length is then rejected.
  // For example, "QQ==" becomes "QQ".
  while (!text.empty() && text.back() == '=' && text.size() % 4 != 1)
    text.remove_suffix(1);
  // One leftover character carries only six bits, which is less than a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v = ch >= 'A' && ch <= 'Z'   ? ch - 'A'
            : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
            : ch >= '0' && ch <= '9' ? ch - '0' + 52
            : ch == '+'              ? 62
            : ch == '/'              ? 63
                                     : -1;
    if (v < 0) return std::nullopt;
    // Six bits accumulate per character, and each time eight are available the top eight leave as
    // a byte. For example, "QQ" gives 12 bits: byte 0x41 with 4 zero bits left over.
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(std::uint8_t(acc >> bits));
    }
  }
  // Bits left over from the last character must be zero in canonical text.
  if (acc & ((1u << bits) - 1)) return std::nullopt;
  return out;
}

Any FromJson(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return Any(v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Every JSON number, integer or not, becomes a double.
      return Any(v.get<double>());
    case Json::value_t::string:
      return Any(v.get<std::string>());
    case Json::value_t::array: {
      List list;
      for (const auto& item : v)
        list.push_back(FromJson(item));
      return Any(std::move(list));
    }
    case Json::value_t::object: {
      Map map;
      for (auto it = v.begin(); it != v.end(); ++it)
        map[it.key()] = FromJson(it.value());
      return Any(std::move(map));
    }
    default:
      // JSON null and any other type become the empty Any.
      return Any();
  }
}

Json ToJson(const Any& v) {
  // Bytes become base64 text, and BoardMode, SimpleAddrMode and FirmwareRequest become their byte
  // value. An empty DeviceList becomes null, and the remaining types go through zor::json::ToJson.
  return std::visit(
      Overload{
          [](const std::monostate&) { return Json(); },
          [](const RawJson& r) {
            auto j = zor::json::Parse(r.text);
            // RawJson text that fails to parse becomes JSON null.
            return j ? std::move(*j) : Json();
          },
          [](const Bytes& b) { return Json(Base64(b)); },
          [](const List& l) {
            Json j = Json::array();
            for (const auto& item : l)
              j.push_back(ToJson(item));
            return j;
          },
          [](const Map& m) {
            Json j = Json::object();
            for (const auto& [k, item] : m)
              j[k] = ToJson(item);
            return j;
          },
          [](const BoardMode& m) { return Json(static_cast<std::uint8_t>(m)); },
          [](const SimpleAddrMode& m) { return Json(static_cast<std::uint8_t>(m)); },
          [](const FirmwareRequest& m) { return Json(static_cast<std::uint8_t>(m)); },
          [](const DeviceList& l) { return l.empty() ? Json() : zor::json::ToJson(l); },
          [](const auto& x) { return zor::json::ToJson(x); },
      },
      v.value());
}

namespace {
// Writes the held value without a type tag. bool, byte and enums take one byte, uint32 takes four
// bytes little-endian, a double takes its 64 bits, and a List writes its items back to back with
// no count. The reader must already know the shape.
void Put(wire::Writer& w, const Any& v) {
  std::visit(
      [&w](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t>) {
          w.U8(static_cast<std::uint8_t>(x));
        } else if constexpr (std::is_enum_v<T>) {
          w.U8(static_cast<std::uint8_t>(x));
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          w.U32Le(x);
        } else if constexpr (std::is_same_v<T, double>) {
          // The double's exact bit pattern is sent, not a text or rounded form.
          w.U64Le(std::bit_cast<std::uint64_t>(x));
        } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, SerialNumber> ||
                             std::is_same_v<T, FwVersion>) {
          w.Bytes(x);
        } else if constexpr (std::is_same_v<T, List>) {
          for (const auto& item : x)
            Put(w, item);
        } else if constexpr (std::is_same_v<T, DateTime>) {
          PutLe(w, x);
        } else if constexpr (std::is_same_v<T, ScheduleGet> ||
                             std::is_same_v<T, ResultsFromMeterRequest> ||
                             std::is_same_v<T, ImageInitial>) {
          object::Put(w, x);
        }
        // everything else has no fixed-width form and contributes nothing
      },
      v.value());
}

// Reads into the alternative already held, so a List reads exactly as many items as it already
// has, each into its own type. Types without a wire form return false.
bool Get(wire::Reader& r, Any& v) {
  return std::visit(
      [&r](auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          std::uint8_t b = 0;
          if (!r.U8(b)) return false;
          // Any nonzero byte reads as true.
          x = b != 0;
          return true;
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
          return r.U8(x);
        } else if constexpr (std::is_enum_v<T>) {
          std::uint8_t b = 0;
          if (!r.U8(b)) return false;
          x = static_cast<T>(b);
          return true;
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          return r.U32Le(x);
        } else if constexpr (std::is_same_v<T, double>) {
          std::uint64_t bits = 0;
          if (!r.U64Le(bits)) return false;
          x = std::bit_cast<double>(bits);
          return true;
        } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, SerialNumber> ||
                             std::is_same_v<T, FwVersion>) {
          return r.Bytes(x);
        } else if constexpr (std::is_same_v<T, List>) {
          for (auto& item : x)
            if (!Get(r, item)) return false;
          return true;
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return GetLe(r, x);
        } else if constexpr (std::is_same_v<T, ScheduleGet> ||
                             std::is_same_v<T, ResultsFromMeterRequest> ||
                             std::is_same_v<T, ImageInitial>) {
          return object::Get(r, x);
        } else {
          return false;
        }
      },
      const_cast<Any::Value&>(v.value()));
}
}  // namespace

Bytes Encode(const Any& v) {
  wire::Writer w;
  Put(w, v);
  return std::move(w).Take();
}

bool DecodeInto(Any& dest, std::span<const std::uint8_t> payload) {
  // Decoding into a copy leaves dest unchanged whenever Get fails partway.
  Any copy = dest;
  wire::Reader r(payload);
  if (!Get(r, copy)) return false;
  dest = std::move(copy);
  return true;
}

// Renders the held value as text. Empty becomes "<nil>", RawJson and the byte alternatives go
// through BytesText, lists look like "[a b]", maps like "map[k:v k2:v2]", and doubles use JSON's
// number text.
std::string Text(const Any& v) {
  return std::visit(
      Overload{
          [](const std::monostate&) { return std::string("<nil>"); },
          [](const RawJson& r) {
            return BytesText({reinterpret_cast<const std::uint8_t*>(r.text.data()), r.text.size()});
          },
          [](const std::string& s) { return s; },
          [](const double& d) {
            Json j = d;
            return j.dump();
          },
          [](const std::uint8_t& b) { return std::to_string(b); },
          [](const bool& b) { return std::string(b ? "true" : "false"); },
          [](const Bytes& b) { return BytesText(b); },
          [](const SerialNumber& b) { return BytesText(b); },
          [](const FwVersion& b) { return BytesText(b); },
          [](const List& l) {
            std::string s = "[";
            for (std::size_t i = 0; i < l.size(); ++i) {
              // Items are separated by one space, so a List of bytes 1 and 2 gives "[1 2]".
              if (i) s += ' ';
              s += Text(l[i]);
            }
            return s + "]";
          },
          [](const Map& m) {
            std::string s = "map[";
            bool first = true;
            for (const auto& [k, item] : m) {
              if (!first) s += ' ';
              s += k;
              s += ':';
              s += Text(item);
              first = false;
            }
            return s + "]";
          },
          [](const BoardMode& m) { return std::to_string(static_cast<int>(m)); },
          [](const SimpleAddrMode& m) { return std::to_string(static_cast<int>(m)); },
          [](const FirmwareRequest& m) { return std::to_string(static_cast<int>(m)); },
          [](const std::uint32_t& n) { return std::to_string(n); },
          [](const DateTime& d) { return object::Text(d); },
          [](const auto& x) { return zor::json::Dump(zor::json::ToJson(x)); },
      },
      v.value());
}

}  // namespace object
