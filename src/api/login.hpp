#pragma once
// HTTP Basic authentication against api.login: user name -> password hash in crypt(3) form
// (such as `openssl passwd -6` makes), checked with the system's crypt.

#include <map>
#include <string>
#include <string_view>

#include "zor/error.hpp"

namespace api {

class Login {
 public:
  // Fails with a message saying how to make a hash when a value is not one.
  static zor::Result<Login> New(const std::map<std::string, std::string>& users);

  // False when api.login is empty: then nobody needs to log in.
  bool Enabled() const { return !users_.empty(); }

  // True when `authorization` ("Basic " + base64 of user:password) names a user with that password.
  bool Check(std::string_view authorization) const;

 private:
  std::map<std::string, std::string> users_;
};

}  // namespace api
