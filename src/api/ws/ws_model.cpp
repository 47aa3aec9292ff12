#include "api/ws/ws_model.hpp"

namespace api {

namespace {
// Whether `object` holds `key` (matched as the reader matches keys) with the value null.
bool holdsNull(const zor::json::Json& object, std::string_view key) {
  if (!object.is_object() || zor::json::Find(object, key)) return false;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.value().is_null() && zor::json::EqualFold(it.key(), key)) return true;
  return false;
}

void markNullRequest(const zor::json::Json& message, std::string_view key,
                     std::optional<setObject>& record) {
  const zor::json::Json* inner = zor::json::Find(message, key);
  if (record && inner) record->NullRequest = holdsNull(*inner, "request");
}
}  // namespace

zor::Error DecodeWsModel(std::string text, WsModel& out) {
  auto value = zor::json::Parse(text);
  std::string().swap(text);
  if (!value) return value.error();
  if (zor::Error err = zor::json::FromJson(*value, out)) return err;
  // The reader counts null as absent; for these two records the difference is the object's.
  markNullRequest(*value, "setObject", out.SetObject);
  markNullRequest(*value, "actionObject", out.ActionObject);
  return {};
}

}  // namespace api
