#pragma once
// The settings of a serial line: speed, character format and flow control. A bridge's mapping
// carries them in config.json as "baud", "data_bits", "parity", "stop_bits" and "flow".

#include <cstdint>
#include <string>

#include "zor/json.hpp"

namespace config {

enum class LineParity { None, Odd, Even, Mark, Space };
enum class LineStop { One, OnePointFive, Two };
enum class LineFlow { None, RtsCts, XonXoff };

struct Line {
  std::uint32_t Baud = 115200;  // bits per second
  unsigned DataBits = 8;        // 5 to 8
  LineParity Parity = LineParity::None;
  LineStop StopBits = LineStop::One;  // one and a half only with 5 data bits
  LineFlow Flow = LineFlow::None;

  bool operator==(const Line&) const = default;
};

// As the browser is shown it; config.json carries the same keys in each mapping entry.
template <typename V>
void Fields(V& v, Line& l) {
  v("baud", l.Baud);
  v("data_bits", l.DataBits);
  v("parity", l.Parity);
  v("stop_bits", l.StopBits);
  v("flow", l.Flow);
}

// Why `line` cannot be asked of any port, naming the offending member under `field` (such as
// "mapping[0]"); none when it can.
zor::Error CheckLine(const Line& line, const std::string& field);

// The texts of config.json: "none", "odd", "even", "mark", "space"; "none", "rtscts", "xonxoff".
const char* Name(LineParity parity);
const char* Name(LineFlow flow);

// JSON forms: parity and flow as their texts, stop bits as the numbers 1, 1.5 and 2.
zor::json::Json JsonOut(LineParity parity);
void JsonIn(const zor::json::Json& v, LineParity& out, const std::string& field);
zor::json::Json JsonOut(LineStop stop);
void JsonIn(const zor::json::Json& v, LineStop& out, const std::string& field);
zor::json::Json JsonOut(LineFlow flow);
void JsonIn(const zor::json::Json& v, LineFlow& out, const std::string& field);

}  // namespace config
