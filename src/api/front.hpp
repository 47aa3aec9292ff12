#pragma once
// The front handler every request passes first: cross-origin rules, the origin check, the login,
// then the route table.

#include <functional>
#include <string_view>

#include "api/http.hpp"
#include "api/login.hpp"
#include "api/origin.hpp"
#include "api/router.hpp"

namespace api {

class Front {
 public:
  // `knownToken` tells whether a session token exists: with login enabled, a POST may prove itself
  // by its session's token instead of Basic credentials, because the browser's requests carry the
  // token in the same Authorization header and a token is only handed out to a logged-in WebSocket.
  Front(OriginPolicy origins, Login login, const Router& router,
        std::function<bool(std::string_view)> knownToken, bool tls);

  void operator()(Exchange& ex) const;

 private:
  bool loggedIn(const Request& req) const;

  OriginPolicy origins_;
  Login login_;
  const Router& router_;
  std::function<bool(std::string_view)> knownToken_;
  bool tls_;
};

// The second whitespace-separated field of the Authorization header ("Bearer TOKEN"), or empty.
std::string_view BearerToken(const Request& req);

}  // namespace api
