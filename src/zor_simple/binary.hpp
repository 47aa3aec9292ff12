#pragma once
// The fixed-width binary form of values on the device link, little-endian unless a caller asks for
// big-endian:
//  - integers in their width, bool as one byte 1 or 0, float and double in IEEE 754 form, enums as
//    their underlying integer;
//  - std::array, C arrays, std::vector, std::span, std::pair and std::tuple element by element;
//    std::variant as the value it holds; std::optional and pointers as the value they point to
//    (nothing when empty);
//  - records field by field through one customisation point, a free function found by ADL that
//    lists the members in declaration order:
//      template <class V> void Binary(V& v, Record& r) { v(r.first, r.second, ...); }
//  - values without a fixed-width form (text: char, std::string, C strings; maps; anything else)
//    contribute nothing and are not an error.
// Every C++ integer type has a fixed width here, so none counts as "platform-dependent".

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zor_simple {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
concept Unsigned = std::unsigned_integral<T> && !std::same_as<T, bool>;

// Writes `i` little-endian into the first bytes of `b`; returns its width, or 0 (and writes
// nothing) when `b` is too short.
template <Unsigned T>
constexpr std::size_t putUint(std::span<std::uint8_t> b, T i) {
  if (b.size() < sizeof(T)) return 0;
  for (std::size_t k = 0; k < sizeof(T); ++k)
    b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return sizeof(T);
}

// Reads a little-endian value of `i`'s width from the first bytes of `b` into `i`; returns the
// width, or 0 (leaving `i` alone) when `b` is too short.
template <Unsigned T>
constexpr std::size_t getUint(std::span<const std::uint8_t> b, T& i) {
  if (b.size() < sizeof(T)) return 0;
  T v = 0;
  for (std::size_t k = 0; k < sizeof(T); ++k)
    v = static_cast<T>(v | static_cast<T>(b[k]) << (8 * k));
  i = v;
  return sizeof(T);
}

namespace detail {

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T>
concept Text = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !Text<T>;

template <typename T>
concept Float = std::same_as<T, float> || std::same_as<T, double>;

template <typename T>
struct IsTupleLike : std::false_type {};
template <typename... E>
struct IsTupleLike<std::tuple<E...>> : std::true_type {};
template <typename A, typename B>
struct IsTupleLike<std::pair<A, B>> : std::true_type {};

template <typename T>
struct IsVariant : std::false_type {};
template <typename... E>
struct IsVariant<std::variant<E...>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T, typename D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};

template <typename T>
struct IsSequence : std::false_type {};
template <typename T, std::size_t N>
struct IsSequence<std::array<T, N>> : std::true_type {};
template <typename T, typename A>
struct IsSequence<std::vector<T, A>> : std::true_type {};
template <typename T, std::size_t N>
struct IsSequence<std::span<T, N>> : std::true_type {};

struct BinaryProbe {
  template <typename... M>
  void operator()(M&...) {}
};

template <typename T>
concept Record = requires(BinaryProbe& probe, T& r) {
  Binary(probe, r);
};

template <typename T>
using UnsignedOf = std::make_unsigned_t<T>;

template <std::endian Order, Unsigned U>
void AppendUnsigned(Bytes& out, U v) {
  // Grown in place: g++ 12 misreads a range insert into an empty vector as an overflow.
  const std::size_t at = out.size();
  out.resize(at + sizeof(U));
  for (std::size_t k = 0; k < sizeof(U); ++k)
    out[at + (Order == std::endian::big ? sizeof(U) - 1 - k : k)] =
        static_cast<std::uint8_t>(v >> (8 * k));
}

template <std::endian Order, Unsigned U>
bool TakeUnsigned(std::span<const std::uint8_t>& in, U& v) {
  if (in.size() < sizeof(U)) return false;
  std::uint8_t b[sizeof(U)];
  for (std::size_t k = 0; k < sizeof(U); ++k)
    b[k] = Order == std::endian::big ? in[sizeof(U) - 1 - k] : in[k];
  getUint(std::span<const std::uint8_t>(b), v);
  in = in.subspan(sizeof(U));
  return true;
}

}  // namespace detail

// Appends the binary form of `value` to `out`.
template <std::endian Order = std::endian::little, typename T>
void Append(Bytes& out, const T& value);

// Reads the binary form of `value` from the front of `in` and drops what it read. False when `in`
// ran short; `value` may then be partly filled (Decode below keeps it whole).
template <std::endian Order = std::endian::little, typename T>
bool Take(std::span<const std::uint8_t>& in, T& value);

namespace detail {
template <std::endian Order>
struct AppendVisitor {
  Bytes& out;
  template <typename... M>
  void operator()(const M&... members) {
    (Append<Order>(out, members), ...);
  }
};

template <std::endian Order>
struct TakeVisitor {
  std::span<const std::uint8_t>& in;
  bool ok = true;
  template <typename... M>
  void operator()(M&... members) {
    ((ok = ok && Take<Order>(in, members)), ...);
  }
};
}  // namespace detail

template <std::endian Order, typename T>
void Append(Bytes& out, const T& value) {
  using V = detail::Bare<T>;
  if constexpr (std::same_as<V, bool>) {
    out.push_back(value ? 1 : 0);
  } else if constexpr (detail::Integer<V>) {
    detail::AppendUnsigned<Order>(out, static_cast<detail::UnsignedOf<V>>(value));
  } else if constexpr (std::is_enum_v<V>) {
    Append<Order>(out, static_cast<std::underlying_type_t<V>>(value));
  } else if constexpr (std::same_as<V, float>) {
    detail::AppendUnsigned<Order>(out, std::bit_cast<std::uint32_t>(value));
  } else if constexpr (std::same_as<V, double>) {
    detail::AppendUnsigned<Order>(out, std::bit_cast<std::uint64_t>(value));
  } else if constexpr (std::is_array_v<V>) {
    if constexpr (!detail::Text<std::remove_cv_t<std::remove_all_extents_t<V>>>) {
      for (const auto& item : value)
        Append<Order>(out, item);
    }
  } else if constexpr (detail::IsSequence<V>::value) {
    using Item = detail::Bare<typename V::value_type>;
    if constexpr (std::same_as<Item, std::uint8_t> || std::same_as<Item, std::int8_t>) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(value.data());
      const std::size_t at = out.size();
      out.resize(at + value.size());
      std::copy_n(p, value.size(), out.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      for (const auto& item : value)
        Append<Order>(out, item);
    }
  } else if constexpr (detail::IsTupleLike<V>::value) {
    std::apply([&](const auto&... items) { (Append<Order>(out, items), ...); }, value);
  } else if constexpr (detail::IsVariant<V>::value) {
    std::visit([&](const auto& held) { Append<Order>(out, held); }, value);
  } else if constexpr (detail::IsOptional<V>::value || detail::IsSmartPointer<V>::value) {
    if (value) Append<Order>(out, *value);
  } else if constexpr (std::is_pointer_v<V>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<V>>;
    if constexpr (!detail::Text<Pointee> && !std::is_void_v<Pointee> &&
                  !std::is_function_v<Pointee>) {
      if (value) Append<Order>(out, *value);
    }
  } else if constexpr (detail::Record<V>) {
    detail::AppendVisitor<Order> visitor{out};
    // The visitor only reads; Binary takes a mutable record so that one list serves both ways.
    Binary(visitor, const_cast<V&>(value));
  }
  // Anything else has no fixed-width form and contributes nothing.
}

template <std::endian Order, typename T>
bool Take(std::span<const std::uint8_t>& in, T& value) {
  using V = std::remove_cv_t<T>;
  if constexpr (std::same_as<V, bool>) {
    std::uint8_t b = 0;
    if (!detail::TakeUnsigned<Order>(in, b)) return false;
    value = b != 0;
    return true;
  } else if constexpr (detail::Integer<V>) {
    detail::UnsignedOf<V> u = 0;
    if (!detail::TakeUnsigned<Order>(in, u)) return false;
    value = static_cast<V>(u);
    return true;
  } else if constexpr (std::is_enum_v<V>) {
    std::underlying_type_t<V> u{};
    if (!Take<Order>(in, u)) return false;
    value = static_cast<V>(u);
    return true;
  } else if constexpr (std::same_as<V, float>) {
    std::uint32_t u = 0;
    if (!detail::TakeUnsigned<Order>(in, u)) return false;
    value = std::bit_cast<float>(u);
    return true;
  } else if constexpr (std::same_as<V, double>) {
    std::uint64_t u = 0;
    if (!detail::TakeUnsigned<Order>(in, u)) return false;
    value = std::bit_cast<double>(u);
    return true;
  } else if constexpr (std::is_array_v<V> || detail::IsSequence<V>::value) {
    // A list is read in the size it already has.
    for (auto& item : value)
      if (!Take<Order>(in, item)) return false;
    return true;
  } else if constexpr (detail::IsTupleLike<V>::value) {
    return std::apply([&](auto&... items) { return (Take<Order>(in, items) && ...); }, value);
  } else if constexpr (detail::Record<V>) {
    detail::TakeVisitor<Order> visitor{in};
    Binary(visitor, value);
    return visitor.ok;
  } else {
    return true;  // no fixed-width form: nothing to read
  }
}

// Reads `out` from the front of `in`. When `in` is shorter than `out`'s binary form, `out` is left
// as it was and the result is false; bytes beyond it are ignored.
template <std::endian Order = std::endian::little, typename T>
bool Decode(std::span<const std::uint8_t> in, T& out) {
  T copy = out;
  if (!Take<Order>(in, copy)) return false;
  out = std::move(copy);
  return true;
}

// The binary form of `value` as a byte list.
template <std::endian Order = std::endian::little, typename T>
Bytes Encode(const T& value) {
  Bytes out;
  Append<Order>(out, value);
  return out;
}

}  // namespace zor_simple
