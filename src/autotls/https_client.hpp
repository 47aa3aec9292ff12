#pragma once
// A small HTTPS client for talking to the ACME server: one connection per request, the server's
// certificate checked against the system's roots plus an optional file of extra roots, and a time
// limit on every request.

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "zor/error.hpp"

namespace autotls {

using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct Url {
  std::string host;    // without brackets for an IPv6 literal
  std::string port;    // "443" when the address names none
  std::string target;  // path and query, at least "/"
};

// Splits an https:// address; any other scheme is an error.
zor::Result<Url> ParseUrl(const std::string& url);

class HttpsClient {
 public:
  // `rootsFile`: a PEM file of certificate authorities trusted besides the system's; empty for
  // none. `timeout`: the limit for one whole request.
  static zor::Result<std::unique_ptr<HttpsClient>> New(const std::string& rootsFile,
                                                       std::chrono::seconds timeout);

  // Sends one request; `contentType` is left out when empty. Any answer, whatever its status, is a
  // response; an error means no answer came.
  zor::Result<HttpResponse> Do(boost::beast::http::verb method, const std::string& url,
                               std::string body = {}, const std::string& contentType = {},
                               const std::string& accept = {});

 private:
  HttpsClient(std::chrono::seconds timeout);

  boost::asio::ssl::context ctx_;
  std::chrono::seconds timeout_;
};

}  // namespace autotls
