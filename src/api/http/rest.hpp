#pragma once
// The reply envelope of every POST endpoint: a JSON value with status 200, or an error as
// {"error": text} with its status code.

#include "api/http/http.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"

namespace api {

// The session lookup's error for a token that names no session.
extern const zor::Error ErrTokenExpired;

// Writes `data` as JSON with status 200.
void RespOk(Response& w, const zor::json::Json& data);

template <typename T>
void RespOk(Response& w, const T& data) {
  RespOk(w, zor::json::ToJson(data));
}

// Answers `statusCode`; with an error, its text as {"error": text}, otherwise an empty body.
void RespError(Response& w, unsigned statusCode, const zor::Error& err);

}  // namespace api
