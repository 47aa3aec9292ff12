// Feeds arbitrary bytes to the JSON reader the way the POST endpoints (an object descriptor) and
// the configuration file (the whole settings record) use it. A text it accepts is at most
// MaxDepth deep, so writing it back cannot exhaust the stack, and reads back the same.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/catalogue.hpp"
#include "config/config.hpp"
#include "zor/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto value = zor::json::Parse(text)) {
    const std::string dumped = zor::json::Dump(*value);
    auto again = zor::json::Parse(dumped);
    if (!again || zor::json::Dump(*again) != dumped) __builtin_trap();
  }
  config::Object descriptor;
  (void)zor::json::Decode(text, descriptor);
  std::istringstream file(text);
  config::appConfig settings;
  (void)zor::json::Decode(file, settings);
  return 0;
}
