// Feeds arbitrary bytes to the WebSocket message decoder, as any client may send them; a message
// it accepts is written back and must decode again to the same record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/ws/ws_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  api::WsModel m;
  if (api::DecodeWsModel(text, m)) return 0;
  const std::string again = zor::json::Encode(m);
  api::WsModel back;
  if (zor::Error err = api::DecodeWsModel(again, back)) __builtin_trap();
  if (zor::json::Encode(back) != again) __builtin_trap();
  return 0;
}
