/*
 * Maps the serial-line enums to and from their config.json forms and checks a Line's numeric
 * limits. Parity and flow each have one name table, which Name uses for output and ReadName uses
 * for input, so the texts written are exactly the texts accepted. Stop bits are carried as JSON
 * numbers instead. CheckLine returns an error value, while the JsonIn readers throw a TypeError
 * naming the field and the accepted values.
 */
#include "config/line.hpp"

#include <array>
#include <utility>

namespace config {

namespace {

using zor::json::Json;

// Each enumerator appears once, so a lookup in either direction finds at most one match.
constexpr std::array<std::pair<LineParity, const char*>, 5> kParities = {{
    {LineParity::None, "none"},
    {LineParity::Odd, "odd"},
    {LineParity::Even, "even"},
    {LineParity::Mark, "mark"},
    {LineParity::Space, "space"},
}};

constexpr std::array<std::pair<LineFlow, const char*>, 3> kFlows = {{
    {LineFlow::None, "none"},
    {LineFlow::RtsCts, "rtscts"},
    {LineFlow::XonXoff, "xonxoff"},
}};

[[noreturn]] void Invalid(const Json& v, const std::string& field, const char* want) {
  throw zor::json::TypeError("json: invalid value " + zor::json::Dump(v) + " in field " + field +
                             " (" + want + ")");
}

template <typename E, std::size_t N>
void ReadName(const Json& v, E& out, const std::string& field,
              const std::array<std::pair<E, const char*>, N>& names, const char* want) {
  // A non-string goes to WrongType. A string that matches no entry falls through to Invalid:
  // "Even" fails because the comparison is case-sensitive.
  if (!v.is_string()) zor::json::detail::WrongType(v, field, "string");
  for (const auto& [value, name] : names) {
    if (v.get_ref<const std::string&>() == name) {
      out = value;
      return;
    }
  }
  Invalid(v, field, want);
}

template <typename E, std::size_t N>
const char* NameOf(E value, const std::array<std::pair<E, const char*>, N>& names) {
  for (const auto& [v, name] : names)
    if (v == value) return name;
  // An enumerator absent from the table reaches here and gets an empty text.
  return "";
}

}  // namespace

const char* Name(LineParity parity) {
  return NameOf(parity, kParities);
}

const char* Name(LineFlow flow) {
  return NameOf(flow, kFlows);
}

zor::Error CheckLine(const Line& line, const std::string& field) {
  // Baud is unsigned, so 0 is the only value below the range. 4000000 passes and 4000001 is
  // rejected.
  if (line.Baud == 0 || line.Baud > 4000000)
    return zor::Errorf("json: invalid value %u in field %s.baud (1 to 4000000)", line.Baud,
                       field.c_str());
  if (line.DataBits < 5 || line.DataBits > 8)
    return zor::Errorf("json: invalid value %u in field %s.data_bits (5 to 8)", line.DataBits,
                       field.c_str());
  // 1.5 stop bits with 8 data bits fails here, although each member on its own is in range.
  if (line.StopBits == LineStop::OnePointFive && line.DataBits != 5)
    return zor::Errorf("json: invalid value 1.5 in field %s.stop_bits (1.5 needs 5 data bits)",
                       field.c_str());
  return {};
}

Json JsonOut(LineParity parity) {
  return Name(parity);
}

void JsonIn(const Json& v, LineParity& out, const std::string& field) {
  ReadName(v, out, field, kParities, "none, even, odd, mark or space");
}

Json JsonOut(LineFlow flow) {
  return Name(flow);
}

void JsonIn(const Json& v, LineFlow& out, const std::string& field) {
  ReadName(v, out, field, kFlows, "none, rtscts or xonxoff");
}

Json JsonOut(LineStop stop) {
  switch (stop) {
    case LineStop::One:
      return 1;
    case LineStop::OnePointFive:
      return 1.5;
    case LineStop::Two:
      return 2;
  }
  // Reached only for a value outside the three enumerators, which falls back to one stop bit.
  return 1;
}

void JsonIn(const Json& v, LineStop& out, const std::string& field) {
  if (!v.is_number()) zor::json::detail::WrongType(v, field, "number");
  const double n = v.get<double>();
  // This is an exact comparison on the parsed double: 1 and 1.0 both match, while 1.25 or 3 reach
  // Invalid.
  if (n == 1) {
    out = LineStop::One;
  } else if (n == 1.5) {
    out = LineStop::OnePointFive;
  } else if (n == 2) {
    out = LineStop::Two;
  } else {
    Invalid(v, field, "1, 1.5 or 2");
  }
}

}  // namespace config
