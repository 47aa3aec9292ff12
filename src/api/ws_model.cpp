#include "api/ws_model.hpp"

namespace api {

namespace {
constexpr int maxDepth = 256;
struct TooDeep {};
}  // namespace

zor::Error DecodeWsModel(const std::string& text, WsModel& out) {
  using Json = zor::json::Json;
  Json value;
  try {
    value = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      if (depth > maxDepth) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    return zor::Errorf("json: message nested deeper than %d levels", maxDepth);
  } catch (const Json::exception& e) {
    return zor::Error::New(e.what());
  }
  return zor::json::FromJson(value, out);
}

}  // namespace api
