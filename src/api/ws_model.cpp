/*
 * Parses the JSON text, then fills `out` from it; either step's error is returned.
 */
#include "api/ws_model.hpp"

namespace api {

zor::Error DecodeWsModel(const std::string& text, WsModel& out) {
  auto value = zor::json::Parse(text);
  if (!value) return value.error();
  return zor::json::FromJson(*value, out);
}

}  // namespace api
