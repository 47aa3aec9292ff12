/*
 * Gates and fronts every request. Admit decides from the header alone, in order, on the Host name,
 * the origin of a POST or WebSocket upgrade, and the login, and fills a 403, 429 or 401 answer
 * when it refuses. operator() then runs on the full request: it echoes an allowed origin, answers
 * an OPTIONS pre-flight itself and hands anything else to the router. Admit lets a pre-flight
 * through before the origin and login checks, so operator() is where a foreign origin is denied
 * its allowances.
 */
#include "api/http/front.hpp"

#include <boost/beast/websocket/rfc6455.hpp>

namespace api {

// Strips blanks, the scheme word and blanks, then cuts at the next blank: "Bearer  tok x" gives
// "tok", and a header of one word gives empty.
std::string_view BearerToken(const http::request_header<>& req) {
  std::string_view h = req[http::field::authorization];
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

Front::Front(const config::ApiConfig& api, Login login, const Router& router,
             std::function<bool(std::string_view)> knownToken, bool tls)
    : hosts_(api),
      origins_(api),
      login_(std::move(login)),
      router_(router),
      knownToken_(std::move(knownToken)),
      tls_(tls) {}

Login::Verdict Front::logIn(const http::request_header<>& req,
                            const boost::asio::ip::address& peer) const {
  if (!login_.Enabled()) return Login::Verdict::Ok;
  // A known session token is tried first and only on a POST, so such a request never reaches
  // Check. Any other request, and a POST with no token or an unknown one, is judged on its Basic
  // credentials and the peer's address.
  if (req.method() == http::verb::post) {
    const std::string_view token = BearerToken(req);
    if (!token.empty() && knownToken_ && knownToken_(token)) return Login::Verdict::Ok;
  }
  return login_.Check(req[http::field::authorization], peer);
}

bool Front::originAllowed(const http::request_header<>& req) const {
  if (req.find(http::field::origin) == req.end()) return true;  // not a browser page
  return origins_.Allowed(req[http::field::origin], req[http::field::host], tls_);
}

namespace {
void refuse(Response& res, http::status status, std::string_view text) {
  res.result(status);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = text;
}
}  // namespace

bool Front::Admit(const http::request_header<>& req, const boost::asio::ip::address& peer,
                  Response& res) const {
  // First of all: a page whose own name was pointed at this machine (DNS rebinding) sends that
  // name here, and would otherwise count as this service's own origin.
  if (!hosts_.Allowed(req[http::field::host])) {
    refuse(res, http::status::forbidden,
           "host name not allowed: add it to api.hosts in config.json\n");
    return false;
  }
  // A pre-flight carries no credentials; it learns nothing unless its origin is allowed.
  if (req.method() == http::verb::options) return true;
  if (!originAllowed(req) &&
      (req.method() == http::verb::post || boost::beast::websocket::is_upgrade(req))) {
    refuse(res, http::status::forbidden, "origin not allowed\n");
    return false;
  }
  // SlowedDown becomes 429 with a one-second Retry-After; Refused becomes 401 with a Basic
  // challenge, so that a browser asks for credentials.
  switch (logIn(req, peer)) {
    case Login::Verdict::Ok:
      break;
    case Login::Verdict::SlowedDown:
      refuse(res, http::status::too_many_requests, "too many failed logins; try again later\n");
      res.set(http::field::retry_after, "1");
      return false;
    case Login::Verdict::Refused:
      res.result(http::status::unauthorized);
      res.set(http::field::www_authenticate, "Basic realm=\"Vetra\", charset=\"UTF-8\"");
      return false;
  }
  return true;
}

void Front::operator()(Exchange& ex) const {
  const Request& req = ex.req;
  Response& res = ex.res;
  const bool allowed = originAllowed(req);
  if (allowed) res.set(http::field::access_control_allow_origin, req[http::field::origin]);
  if (req.method() == http::verb::options) {
    if (allowed) {
      res.set(http::field::access_control_allow_methods, "POST");
      res.set(http::field::access_control_allow_headers,
              req[http::field::access_control_request_headers]);
    }
    res.result(http::status::ok);
    return;
  }
  router_.Serve(ex);
}

}  // namespace api
