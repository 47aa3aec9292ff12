#pragma once
// The one place that applies the system's JSON conventions:
//  - records are read and written through one customisation point, a free function found by ADL:
//      template <class V> void Fields(V& v, Record& r) { v("key", r.member, Opt...); ... }
//    which lists the members in declaration order (the order they are written in);
//  - keys are matched exactly, then without regard to letter case; unknown keys are ignored;
//  - null counts as absent; a value of the wrong type fails with a text naming the field;
//  - maps are written with their keys ascending; <, > and & in texts are written as \u003c...;
//  - Opt::Text writes and reads a number as a text holding its decimal value;
//  - Opt::OmitEmpty leaves a member out when it is empty (zero, false, empty text or list);
//  - std::array is a JSON list of its elements (a shorter list leaves the rest zero, a longer one
//    has its extra elements ignored);
//  - a type with its own JSON form provides two ADL free functions beside it:
//      Json JsonOut(const T&);  void JsonIn(const Json&, T&, const std::string& field);
//    JsonIn raises TypeError (through detail::WrongType) on a value it cannot take.

#include <array>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zor/error.hpp"

namespace zor::json {

using Json = nlohmann::ordered_json;

enum class Opt : unsigned { None = 0, Text = 1, OmitEmpty = 2 };
constexpr Opt operator|(Opt a, Opt b) {
  return static_cast<Opt>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool Has(Opt set, Opt o) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(o)) != 0;
}

// Raised while reading a value of the wrong type; the Decode functions turn it into an Error.
struct TypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether `a` and `b` are equal without regard to ASCII letter case, as keys are matched.
bool EqualFold(std::string_view a, std::string_view b);

// The member of `object` under `key` (exact match first, then case-insensitive), or nullptr when
// it is missing or null.
const Json* Find(const Json& object, std::string_view key);

// Compact text of `value` with <, > and & escaped.
std::string Dump(const Json& value);

// As Dump, indented by `indent` blanks per level, lines ending in one line feed, no final one.
std::string DumpIndented(const Json& value, int indent);

namespace detail {
[[noreturn]] void WrongType(const Json& got, const std::string& field, const char* want);
std::string Join(const std::string& path, std::string_view key);
std::int64_t ParseDecimal(const Json& v, const std::string& field, std::int64_t lo,
                          std::uint64_t hi);

struct FieldProbe {
  template <typename M>
  void operator()(std::string_view, M&, Opt = Opt::None) {}
};

template <typename T>
concept Record = requires(FieldProbe& probe, T& r) {
  Fields(probe, r);
};

template <typename T>
concept OwnForm = requires(const T& c, T& m, const Json& j, const std::string& f) {
  { JsonOut(c) } -> std::convertible_to<Json>;
  JsonIn(j, m, f);
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// ---- reading ----

template <typename T>
void Read(const Json& v, T& out, const std::string& field, Opt opt = Opt::None);

namespace detail {
struct ReadVisitor {
  const Json& object;
  const std::string& path;
  template <typename M>
  void operator()(std::string_view key, M& member, Opt opt = Opt::None) {
    if (const Json* v = Find(object, key)) Read(*v, member, Join(path, key), opt);
  }
};
}  // namespace detail

template <typename T>
void Read(const Json& v, T& out, const std::string& field, Opt opt) {
  if constexpr (detail::OwnForm<T>) {
    JsonIn(v, out, field);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) detail::WrongType(v, field, "bool");
    out = v.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (Has(opt, Opt::Text)) {
      out = static_cast<T>(detail::ParseDecimal(v, field, std::numeric_limits<T>::min(),
                                                std::numeric_limits<T>::max()));
      return;
    }
    if (!v.is_number_integer()) detail::WrongType(v, field, "integer");
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        detail::WrongType(v, field, "integer in range");
      out = static_cast<T>(u);
    } else {
      auto s = v.get<std::int64_t>();
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (s > 0 && static_cast<std::uint64_t>(s) >
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        detail::WrongType(v, field, "integer in range");
      out = static_cast<T>(s);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) detail::WrongType(v, field, "number");
    out = v.get<T>();
  } else if constexpr (std::is_same_v<T, Json>) {
    out = v;  // any value, kept as it was read
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) detail::WrongType(v, field, "string");
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<T, Json>) {
    out = v;
  } else if constexpr (detail::IsOptional<T>::value) {
    typename T::value_type inner{};
    Read(v, inner, field, opt);
    out = std::move(inner);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!v.is_array()) detail::WrongType(v, field, "array");
    T list;
    list.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      typename T::value_type item{};
      if (!v[i].is_null()) Read(v[i], item, field + "[" + std::to_string(i) + "]", opt);
      list.push_back(std::move(item));
    }
    out = std::move(list);
  } else if constexpr (detail::IsArray<T>::value) {
    if (!v.is_array()) detail::WrongType(v, field, "array");
    T list{};
    for (size_t i = 0; i < v.size() && i < list.size(); ++i) {
      if (!v[i].is_null()) Read(v[i], list[i], field + "[" + std::to_string(i) + "]", opt);
    }
    out = list;
  } else if constexpr (detail::IsMap<T>::value) {
    if (!v.is_object()) detail::WrongType(v, field, "object");
    T map;
    for (auto it = v.begin(); it != v.end(); ++it) {
      typename T::mapped_type item{};
      if (!it.value().is_null()) Read(it.value(), item, detail::Join(field, it.key()), opt);
      map[it.key()] = std::move(item);
    }
    out = std::move(map);
  } else if constexpr (detail::Record<T>) {
    if (!v.is_object()) detail::WrongType(v, field, "object");
    detail::ReadVisitor visitor{v, field};
    Fields(visitor, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading rule for this type");
  }
}

// Reads `value` into `out`; the error names the offending field.
template <typename T>
Error FromJson(const Json& value, T& out) {
  try {
    Read(value, out, "");
    return {};
  } catch (const TypeError& e) {
    return Error::New(e.what());
  }
}

// The deepest nesting of lists and maps any text from outside may have. Copying and writing a
// value recurse once per level, so a deeper one could exhaust a thread's stack.
inline constexpr int MaxDepth = 256;
// The most values (lists, maps, texts, numbers, true/false/null) one text may hold: a tree takes
// many times the memory of its text when it holds many small values.
inline constexpr std::size_t MaxValues = 1'000'000;

// The first JSON value of `in` (whatever follows it is left unread), refused past MaxDepth.
Result<Json> Parse(std::istream& in);
// `text`, which must hold exactly one JSON value, refused past MaxDepth.
Result<Json> Parse(std::string_view text);

// Reads the first JSON value of `in` into `out`; whatever follows it is left unread.
template <typename T>
Error Decode(std::istream& in, T& out) {
  auto value = Parse(in);
  if (!value) return value.error();
  return FromJson(*value, out);
}

// As above, from a request body or message text.
template <typename T>
Error Decode(const std::string& text, T& out) {
  std::istringstream in(text);
  return Decode(in, out);
}

// ---- writing ----

template <typename T>
Json ToJson(const T& value, Opt opt = Opt::None);

namespace detail {
template <typename T>
bool IsEmpty(const T& value) {
  if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return false;
  }
}

struct WriteVisitor {
  Json& object;
  template <typename M>
  void operator()(std::string_view key, const M& member, Opt opt = Opt::None) {
    if (Has(opt, Opt::OmitEmpty) && IsEmpty(member)) return;
    object[std::string(key)] = ToJson(member, opt);
  }
};
}  // namespace detail

template <typename T>
Json ToJson(const T& value, Opt opt) {
  if constexpr (detail::OwnForm<T>) {
    return JsonOut(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    if (Has(opt, Opt::Text)) return std::to_string(+value);
    return value;
  } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? ToJson(*value, opt) : Json();
  } else if constexpr (detail::IsVector<T>::value || detail::IsArray<T>::value) {
    Json list = Json::array();
    for (const auto& item : value)
      list.push_back(ToJson(item, opt));
    return list;
  } else if constexpr (detail::IsMap<T>::value) {
    Json map = Json::object();  // std::map iterates in ascending key order
    for (const auto& [key, item] : value)
      map[key] = ToJson(item, opt);
    return map;
  } else if constexpr (detail::Record<T>) {
    Json object = Json::object();
    detail::WriteVisitor visitor{object};
    // The visitor only reads; Fields takes a mutable record so that one list serves both ways.
    Fields(visitor, const_cast<T&>(value));
    return object;
  } else {
    static_assert(sizeof(T) == 0, "no JSON writing rule for this type");
  }
}

// Compact, escaped JSON text of `value`.
template <typename T>
std::string Encode(const T& value) {
  return Dump(ToJson(value));
}

}  // namespace zor::json
