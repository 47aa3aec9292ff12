/*
 * Runs before every route: it echoes an allowed origin in the cross-origin header and answers an
 * OPTIONS pre-flight itself. It refuses a POST or WebSocket upgrade from a foreign origin with
 * 403, and asks for a login with 401 before the router sees the exchange. A pre-flight always gets
 * 200 and skips the login, but it learns the allowed method and headers only when its origin is
 * allowed.
 */
#include "api/front.hpp"

#include <boost/beast/websocket/rfc6455.hpp>

namespace api {

std::string_view BearerToken(const Request& req) {
  std::string_view h = req[http::field::authorization];
  // Drops leading characters while their being blank equals `blank`, so the three calls strip
  // blanks, the scheme word and blanks again: "  Bearer abc def" leaves "abc def", which is cut to
  // "abc".
  auto skip = [&h](bool blank) {
    while (!h.empty() && (h.front() == ' ' || h.front() == '\t') == blank)
      h.remove_prefix(1);
  };
  skip(true);
  skip(false);  // the scheme word
  skip(true);
  std::string_view token = h;
  return token.substr(0, token.find_first_of(" \t"));
}

Front::Front(OriginPolicy origins, Login login, const Router& router,
             std::function<bool(std::string_view)> knownToken, bool tls)
    : origins_(std::move(origins)),
      login_(std::move(login)),
      router_(router),
      knownToken_(std::move(knownToken)),
      tls_(tls) {}

bool Front::loggedIn(const Request& req) const {
  if (!login_.Enabled() || login_.Check(req[http::field::authorization])) return true;
  // A token is tried only when the Basic credentials fail, and only on a POST; an empty token, or
  // no lookup, refuses.
  if (req.method() != http::verb::post) return false;
  const std::string_view token = BearerToken(req);
  return !token.empty() && knownToken_ && knownToken_(token);
}

void Front::operator()(Exchange& ex) const {
  const Request& req = ex.req;
  Response& res = ex.res;
  const bool hasOrigin = req.find(http::field::origin) != req.end();
  const std::string_view origin = req[http::field::origin];
  const bool allowed = !hasOrigin || origins_.Allowed(origin, req[http::field::host], tls_);
  if (allowed) res.set(http::field::access_control_allow_origin, origin);

  if (req.method() == http::verb::options) {
    if (allowed) {
      res.set(http::field::access_control_allow_methods, "POST");
      res.set(http::field::access_control_allow_headers,
              req[http::field::access_control_request_headers]);
    }
    res.result(http::status::ok);
    return;
  }
  if (!allowed && (req.method() == http::verb::post || boost::beast::websocket::is_upgrade(req))) {
    res.result(http::status::forbidden);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "origin not allowed\n";
    return;
  }
  if (!loggedIn(req)) {
    res.result(http::status::unauthorized);
    res.set(http::field::www_authenticate, "Basic realm=\"Vetra\", charset=\"UTF-8\"");
    return;
  }
  router_.Serve(ex);
}

}  // namespace api
