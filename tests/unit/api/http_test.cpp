// The HTTP side of the web service, against the real server on an ephemeral port.

#include <crypt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "api/http/rest.hpp"
#include "api/http/ui.hpp"
#include "client.hpp"

namespace {

using namespace apitest;
using http::verb;

// One row of the route table. Only a 405 status adds an extra check: the reply body must be empty.
struct RouteCase {
  verb method;
  std::string target;
  unsigned status;
  std::string contentType;  // checked when not empty
  std::string location;     // checked when not empty
};

// A single server answers every row in turn. Static files answer GET only, so the other methods on
// "/" or a file give 405. The POST endpoints answer only POST, so a GET on them falls through to
// the file tree and gets 404. A directory name without a slash is redirected to add one ("/js" to
// "/js/"). A file name with a trailing slash is redirected to drop it. A query string does not
// change which file is served.
TEST(Routes, StatusByMethodAndPath) {
  TestServer server;
  const std::vector<RouteCase> cases = {
      {verb::get, "/", 200, "text/html; charset=utf-8", ""},
      {verb::get, "/index.html", 301, "", "/"},
      {verb::get, "/js/app.js", 200, "text/javascript", ""},
      {verb::get, "/js/app.js?v=2", 200, "text/javascript", ""},
      {verb::get, "/css/app.css", 200, "text/css", ""},
      {verb::get, "/fonts/icons.woff2", 200, "font/woff2", ""},
      {verb::get, "/js", 301, "", "/js/"},
      {verb::get, "/js/app.js/", 301, "", "/js/app.js"},
      {verb::get, "/missing.js", 404, "", ""},
      {verb::get, "/connect", 404, "", ""},
      {verb::get, "/get", 404, "", ""},
      {verb::post, "/connect", 500, "application/json", ""},  // reached: the empty body is refused
      {verb::post, "/get", 500, "application/json", ""},      // reached: no session
      {verb::post, "/anything", 405, "", ""},
      {verb::put, "/", 405, "", ""},
      {verb::delete_, "/js/app.js", 405, "", ""},
      {verb::head, "/", 405, "", ""},
      {verb::head, "/js/app.js", 405, "", ""},
      {verb::get, "/ws", 400, "", ""},   // not an upgrade: the WebSocket library refuses it
      {verb::head, "/ws", 400, "", ""},  // "/ws" takes any method
  };
  for (const auto& c : cases) {
    // Labels any failed expectation with its row, such as "GET /js", because one test walks every
    // case.
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.target);
    auto res = Fetch(server.port, c.method, c.target);
    EXPECT_EQ(res.result_int(), c.status);
    if (!c.contentType.empty()) {
      EXPECT_EQ(res[http::field::content_type], c.contentType);
    }
    if (!c.location.empty()) {
      EXPECT_EQ(res[http::field::location], c.location);
    }
    // A refused method must send no body, not even an error envelope.
    if (c.status == 405) {
      EXPECT_EQ(res.body(), "");
    }
  }
}

// Each path is resolved against the embedded fixture tree. "/js/../css/app.css" is normalised
// before the lookup. A percent-encoded segment is decoded first, so "/%6As/app.js" yields the same
// bytes as "/js/app.js".
TEST(Routes, FilesAndListingsComeFromTheEmbeddedTree) {
  TestServer server;
  EXPECT_EQ(Fetch(server.port, verb::get, "/js/app.js").body(), "console.log(1)\n");
  EXPECT_EQ(Fetch(server.port, verb::get, "/js/../css/app.css").body(), "body{}\n");
  EXPECT_EQ(Fetch(server.port, verb::get, "/%6As/app.js").body(), "console.log(1)\n");
  // A directory with a trailing slash is served as a generated listing whose links are relative
  // names.
  auto listing = Fetch(server.port, verb::get, "/js/");
  EXPECT_EQ(listing.result_int(), 200);
  EXPECT_NE(listing.body().find("<a href=\"app.js\">app.js</a>"), std::string::npos);
}

// RewriteStartPage swaps only the first "window.data = data" for the endpoint object. The second
// marker in the input stays as it was. When Https is set, both URLs use that name with wss and
// https, and Host is ignored.
TEST(StartPage, OnlyTheFirstMarkerIsRewritten) {
  struct Case {
    std::string host, https, want;
  };
  const std::vector<Case> cases = {
      {"localhost:8080", "",
       R"(window.data={api:{ws: "ws://localhost:8080",rest:"http://localhost:8080"}})"},
      {"localhost:8080", "vetra.example.org",
       R"(window.data={api:{ws: "wss://vetra.example.org",rest:"https://vetra.example.org"}})"},
  };
  for (const auto& c : cases) {
    config::ApiConfig api;
    api.Host = c.host;
    api.Https = c.https;
    EXPECT_EQ(api::RewriteStartPage("a window.data = data b window.data = data", api),
              "a " + c.want + " b window.data = data");
  }
  // A page without the marker comes back unchanged, even with an empty configuration.
  EXPECT_EQ(api::RewriteStartPage("no marker", config::ApiConfig{}), "no marker");
}

// The fixture index page holds the marker. The served "/" must carry the rewritten object, which
// shows that rewriting happens when the UI is built from the configuration.
TEST(StartPage, ServedRewrittenForTheConfiguredHttpsName) {
  api::Options options;
  options.api.Host = "localhost:8080";
  options.api.Https = "vetra.example.org";
  TestServer server(options);
  auto res = Fetch(server.port, verb::get, "/");
  EXPECT_EQ(res.body(),
            "<html><script>var data = {};window.data={api:{ws: "
            "\"wss://vetra.example.org\",rest:\"https://"
            "vetra.example.org\"}};window.data = data</script></html>");
}

// A tree that lacks index.html makes NewUI fail. Its error text names the missing file, so a
// service cannot be built without a start page.
TEST(StartPage, MissingIndexStopsTheStart) {
  static const zor::EmbeddedFile files[] = {{"js/app.js", "x"}};
  static const zor::EmbeddedTree tree(files, 1);
  auto ui = api::NewUI(tree, config::ApiConfig{});
  ASSERT_FALSE(ui);
  EXPECT_NE(ui.error().Text().find("index.html"), std::string::npos);
}

// OPTIONS is answered before any route runs. An allowed origin has both its Origin and its
// requested headers echoed back, with POST as the only method. A foreign origin still gets 200 but
// no Access-Control headers.
TEST(Cors, PreflightIsAnsweredByTheFrontHandler) {
  api::Options options;
  options.api.Host = "localhost:8080";
  TestServer server(options);
  // An allowed origin gets both values echoed; no route runs (POST "/ws" would be an upgrade).
  auto ok = Fetch(server.port, verb::options, "/ws",
                  {{"Origin", "http://localhost:8080"},
                   {"Access-Control-Request-Headers", "authorization,x-a"}});
  EXPECT_EQ(ok.result_int(), 200);
  EXPECT_EQ(ok["Access-Control-Allow-Origin"], "http://localhost:8080");
  EXPECT_EQ(ok["Access-Control-Allow-Methods"], "POST");
  EXPECT_EQ(ok["Access-Control-Allow-Headers"], "authorization,x-a");
  EXPECT_EQ(ok.body(), "");
  // A foreign origin learns nothing.
  auto foreign = Fetch(
      server.port, verb::options, "/connect",
      {{"Origin", "http://evil.example"}, {"Access-Control-Request-Headers", "authorization"}});
  EXPECT_EQ(foreign.result_int(), 200);
  EXPECT_EQ(foreign.count("Access-Control-Allow-Origin"), 0u);
  EXPECT_EQ(foreign.count("Access-Control-Allow-Methods"), 0u);
}

TEST(Origin, WhichPagesMayDriveTheService) {
  config::ApiConfig api;
  api.Host = "localhost:8080";
  api.Https = "vetra.example.org";
  api.Origins = {"http://tools.example:9000"};
  const api::OriginPolicy policy(api);
  struct Case {
    std::string origin, host;
    bool tls, allowed;
  };
  const std::vector<Case> cases = {
      {"http://localhost:8080", "localhost:8080", false, true},
      {"http://127.0.0.1:8080", "localhost:8080", false, true},  // loopback names are one host
      {"http://[::1]:8080", "127.0.0.1:8080", false, true},
      {"http://LOCALHOST:8080", "x", false, true},             // api.host, whatever Host says
      {"http://10.0.0.5:7000", "10.0.0.5:7000", false, true},  // same as Host
      {"http://10.0.0.5", "10.0.0.5:80", false, true},         // default port 80
      {"https://vetra.example.org", "x", true, true},          // api.https on 443
      {"https://vetra.example.org:444", "x", true, false},
      {"http://tools.example:9000", "x", false, true},    // listed
      {"https://tools.example:9000", "x", false, false},  // listed with another scheme
      {"http://localhost:8081", "localhost:8080", false, false},
      {"http://evil.example", "localhost:8080", false, false},
      {"http://evil.example", "evil.example", true, false},  // a TLS request's Host defaults to 443
      {"null", "localhost:8080", false, false},
      {"", "localhost:8080", false, false},
      {"http://localhost:8080/path", "localhost:8080", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " to " + c.host);
    EXPECT_EQ(policy.Allowed(c.origin, c.host, c.tls), c.allowed);
  }
}

// The origin check guards only POST and the WebSocket upgrade. A foreign origin gets 403 before
// the endpoint runs. Its own origin, or no Origin at all, reaches the endpoint, which then rejects
// the empty body with 500.
TEST(Origin, ForeignPagesAreRefusedOnPostAndUpgrade) {
  api::Options options;
  options.api.Host = "localhost:8080";
  TestServer server(options);
  EXPECT_EQ(
      Fetch(server.port, verb::post, "/connect", {{"Origin", "http://evil.example"}}).result_int(),
      403);
  // Let through to the endpoint, which refuses the empty body.
  EXPECT_EQ(Fetch(server.port, verb::post, "/connect", {{"Origin", "http://localhost:8080"}})
                .result_int(),
            500);
  EXPECT_EQ(Fetch(server.port, verb::post, "/connect").result_int(),
            500);  // no Origin: not a browser page

  // A refused upgrade is reported as an HTTP 403 instead of a 101 switch.
  WsClient foreign(server.port, {{"Origin", "http://evil.example"}});
  EXPECT_FALSE(foreign.Open());
  EXPECT_EQ(foreign.UpgradeStatus(), 403u);
  WsClient own(server.port, {{"Origin", "http://localhost:8080"}});
  EXPECT_TRUE(own.Open());
  WsClient bare(server.port);
  EXPECT_TRUE(bare.Open());

  // A GET from a foreign page is served, without CORS headers.
  auto page = Fetch(server.port, verb::get, "/js/app.js", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_EQ(page.count("Access-Control-Allow-Origin"), 0u);
}

// Builds a Basic Authorization value from the base64 of "user:password".
std::string basic(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a closing NUL. For
  // "a:b" the buffer is 4*((3+2)/3)+1 = 5 bytes and n is 4.
  std::string out(4 * ((pair.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(pair.data()),
                                static_cast<int>(pair.size()));
  // Trims the buffer to the length returned, which drops the NUL.
  out.resize(static_cast<size_t>(n));
  return "Basic " + out;
}

// A SHA-512 crypt hash with a fixed salt, so every run configures the same login value.
std::string hashOf(const std::string& password) {
  crypt_data data{};
  return crypt_r(password.c_str(), "$6$testsalt$", &data);
}

// With Login configured, the start page, static files and the WebSocket upgrade all need valid
// Basic credentials. A wrong password, an unknown user, a value with a character appended or a
// Bearer scheme all get 401 and the Basic challenge.
TEST(Login, EveryRouteNeedsItWhenConfigured) {
  api::Options options;
  options.api.Login = {{"engineer", hashOf("s3cret")}};
  TestServer server(options);
  struct Case {
    std::string authorization;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"", 401},
      {basic("engineer", "wrong"), 401},
      {basic("nobody", "s3cret"), 401},
      {basic("engineer", "s3cret") + "x", 401},
      {"Bearer 123", 401},
      {basic("engineer", "s3cret"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authorization);
    Headers h;
    if (!c.authorization.empty()) h["Authorization"] = c.authorization;
    auto page = Fetch(server.port, verb::get, "/", h);
    EXPECT_EQ(page.result_int(), c.status);
    if (c.status == 401) {
      EXPECT_EQ(page["WWW-Authenticate"], "Basic realm=\"Vetra\", charset=\"UTF-8\"");
    }
    EXPECT_EQ(Fetch(server.port, verb::get, "/js/app.js", h).result_int(), c.status);
    WsClient ws(server.port, h);
    EXPECT_EQ(ws.Open(), c.status == 200);
  }

  // A logged-in WebSocket's session token lets the browser's POSTs through (they carry it in the
  // same header); an unknown token does not.
  WsClient ws(server.port, {{"Authorization", basic("engineer", "s3cret")}});
  ws.Send("{}");
  auto token = ws.RecvJson();
  ASSERT_TRUE(token);
  const std::string bearer = "Bearer " + token->at("data").get<std::string>();
  EXPECT_EQ(Fetch(server.port, verb::post, "/connect", {{"Authorization", bearer}}).result_int(),
            500);  // let through; the empty body is refused
  EXPECT_EQ(
      Fetch(server.port, verb::post, "/connect", {{"Authorization", "Bearer 0123"}}).result_int(),
      401);
  EXPECT_EQ(Fetch(server.port, verb::get, "/", {{"Authorization", bearer}}).result_int(), 401);
}

// Service::New refuses any Login value that is not a usable crypt hash. That covers plain text, an
// empty value, a bare "$6$" prefix and an unknown method id. The error text points to the "openssl
// passwd -6" command, and a real hash starts the service.
TEST(Login, AValueThatIsNoHashStopsTheStart) {
  for (const std::string value : {"plain-password", "", "$6$", "$9$nosuchmethod$x"}) {
    SCOPED_TRACE(value);
    api::Options options;
    options.api.Login = {{"engineer", value}};
    auto s = api::Service::New(options, nullptr);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Text().find("openssl passwd -6"), std::string::npos);
  }
  api::Options good;
  good.api.Login = {{"engineer", hashOf("x")}};
  EXPECT_TRUE(api::Service::New(good, nullptr));
}

// A body larger than maxBody is refused with 413 in the JSON error envelope, before any endpoint
// reads it. The connection failure does not stop the server.
TEST(Limits, OversizedBodyIsRefused) {
  api::Options options;
  options.maxBody = 1024;
  TestServer server(options);
  auto res = Fetch(server.port, verb::post, "/connect", {}, std::string(2048, 'x'));
  EXPECT_EQ(res.result_int(), 413);
  EXPECT_EQ(res[http::field::content_type], "application/json");
  EXPECT_NE(res.body().find("\"error\""), std::string::npos);
  // The server goes on serving.
  EXPECT_EQ(Fetch(server.port, verb::get, "/").result_int(), 200);
}

TEST(Envelope, OkAndErrorReplies) {
  api::Response ok;
  api::RespOk(ok, zor::json::Json{{"a", "<b>"}});
  EXPECT_EQ(ok.result_int(), 200);
  EXPECT_EQ(ok[http::field::content_type], "application/json");
  EXPECT_EQ(ok.body(), R"({"a":"\u003cb\u003e"})");

  api::Response failed;
  api::RespError(failed, 500, api::ErrTokenExpired);
  EXPECT_EQ(failed.result_int(), 500);
  EXPECT_EQ(failed[http::field::content_type], "application/json");
  EXPECT_EQ(failed.body(), R"({"error":"TokenExpired"})");

  api::Response bare;
  api::RespError(bare, 500, zor::Error());
  EXPECT_EQ(bare.result_int(), 500);
  EXPECT_EQ(bare.count(http::field::content_type), 0u);
  EXPECT_EQ(bare.body(), "");
}

// getInst takes the second whitespace-separated word of Authorization as the token and ignores the
// scheme word, which is why "Anything abc" is found. Surrounding spaces are tolerated. A missing
// or unknown token returns nullptr and fills the response with 500 TokenExpired.
TEST(Sessions, PostLookupByBearerToken) {
  api::instances sessions;
  auto known = sessions.getOrNewInstance("abc");
  struct Case {
    std::string authorization;
    bool found;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"Bearer", false},
      {"Bearer ", false},
      {"Bearer zzz", false},
      {"Bearer abc", true},
      {"Anything abc", true},
      {"  Bearer   abc  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authorization);
    api::Request req;
    if (!c.authorization.empty()) req.set(http::field::authorization, c.authorization);
    api::Response res;
    auto inst = sessions.getInst(req, res);
    EXPECT_EQ(inst, c.found ? known : nullptr);
    if (!c.found) {
      EXPECT_EQ(res.result_int(), 500);
      EXPECT_EQ(res.body(), R"({"error":"TokenExpired"})");
    }
  }
  // Asking again for a known token returns the existing instance rather than creating a new one.
  EXPECT_EQ(sessions.getOrNewInstance("abc"), known);
}

// NewToken returns 32 lowercase hex characters, and two calls in a row differ.
TEST(Sessions, TokensAreUnguessable) {
  const std::string a = api::NewToken(), b = api::NewToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
