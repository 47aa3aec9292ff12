#include "api/http/rest.hpp"

namespace api {

const zor::Error ErrTokenExpired = zor::Error::New("TokenExpired");

void RespOk(Response& w, const zor::json::Json& data) {
  // Encoding a value that is already JSON cannot fail: invalid UTF-8 is replaced, not refused.
  w.result(http::status::ok);
  w.set(http::field::content_type, "application/json");
  w.body() = zor::json::Dump(data);
}

void RespError(Response& w, unsigned statusCode, const zor::Error& err) {
  w.result(statusCode);
  w.body().clear();
  if (!err) return;
  w.set(http::field::content_type, "application/json");
  zor::json::Json body = zor::json::Json::object();
  body["error"] = err.Text();
  w.body() = zor::json::Dump(body);
}

}  // namespace api
