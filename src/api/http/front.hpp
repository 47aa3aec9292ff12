#pragma once
// The front handler every request passes first. Its gate decides from the header alone, before
// any body is read: the Host name, the origin check, the login. Then the cross-origin answers and
// the route table.

#include <functional>
#include <string_view>

#include "api/http/http.hpp"
#include "api/http/login.hpp"
#include "api/http/origin.hpp"
#include "api/http/router.hpp"

namespace api {

class Front {
 public:
  // `knownToken` tells whether a session token exists: with login enabled, a POST may prove itself
  // by its session's token instead of Basic credentials, because the browser's requests carry the
  // token in the same Authorization header and a token is only handed out to a logged-in WebSocket.
  Front(const config::ApiConfig& api, Login login, const Router& router,
        std::function<bool(std::string_view)> knownToken, bool tls);

  // The server's gate: whether the request may be served at all; a refusal fills `res`.
  bool Admit(const http::request_header<>& req, const boost::asio::ip::address& peer,
             Response& res) const;

  void operator()(Exchange& ex) const;

 private:
  Login::Verdict logIn(const http::request_header<>& req,
                       const boost::asio::ip::address& peer) const;
  bool originAllowed(const http::request_header<>& req) const;

  HostPolicy hosts_;
  OriginPolicy origins_;
  Login login_;
  const Router& router_;
  std::function<bool(std::string_view)> knownToken_;
  bool tls_;
};

// The second whitespace-separated field of the Authorization header ("Bearer TOKEN"), or empty.
std::string_view BearerToken(const http::request_header<>& req);

}  // namespace api
