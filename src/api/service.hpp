#pragma once
// The web service: the route table behind the front handler, the servers, and the sessions they
// share.

#include <chrono>
#include <memory>

#include "api/http/front.hpp"
#include "api/http/http_server.hpp"
#include "api/http/io_pool.hpp"
#include "api/http/router.hpp"
#include "api/session/instance.hpp"
#include "api/ws/ws.hpp"
#include "config/config.hpp"
#include "zor/context.hpp"

namespace api {

struct Options {
  config::ApiConfig api;
  WsOptions ws;
  std::size_t maxMessage = 64 << 20;  // bytes of one inbound WebSocket message (a firmware image)
  std::size_t maxBody = 64 << 20;     // bytes of one request body
  // bytes waiting to go out on one WebSocket beyond which its peer counts as not reading
  std::size_t maxQueued = WsConn::kDefaultMaxQueued;
  // The time a request header may take, and a body or an answer may stand still.
  std::chrono::milliseconds readTimeout{30000};
  unsigned ioThreads = 2;
  // A session without browser and link for this long is forgotten.
  std::chrono::steady_clock::duration sessionIdle = std::chrono::hours(24);
};

class Service {
 public:
  // Checks the settings and fills the route table; without `ui` no application route is added.
  static zor::Result<std::unique_ptr<Service>> New(Options options, Handler ui);
  ~Service() { Stop(); }

  // Starts the plain HTTP server on `port` of all interfaces (0: a free one) and gives the port.
  zor::Result<unsigned short> ListenPlain(unsigned short port);

  // Starts the HTTPS server on `port` of all interfaces (0: a free one), its certificates from
  // `tls`, and gives the port.
  zor::Result<unsigned short> ListenTls(unsigned short port, std::shared_ptr<autotls::Manager> tls);

  // Closes the servers and every connection, waits for their tasks and ends every device link.
  void Stop();

  instances& Sessions() { return sessions_; }

 private:
  Service(Options options, Login login);
  void addEndpoints(Router& r);
  void serveWs(Exchange& ex);
  ServerLimits limits() const;

  Options options_;
  instances sessions_;
  Router router_;
  Front plainFront_;
  Front tlsFront_;
  IoPool io_;
  std::unique_ptr<HttpServer> plain_;
  std::unique_ptr<HttpServer> tls_;
};

// The requests whose bodies the server hands to their route as they arrive (the report upload).
bool StreamedBodies(const http::request_header<>& h);

// Checks the settings of the web service that can stop the start (the login hashes).
zor::Error CheckConfig(const config::ApiConfig& api);

// Raises the process's soft limit of open descriptors to its hard limit (where there is one), so
// that the connection cap, not the system's default of 1024, bounds the connections. Gives the
// limit now in force; 0 where the system has none.
std::uint64_t RaiseDescriptorLimit();

// Memory blocks of at least this many bytes (bytes) get pages of their own, given back to the
// system as soon as they are freed: a firmware image's text and tree leave nothing resident.
inline constexpr int kLargeBlock = 1 << 20;
// Makes it so for the whole process, where the allocator can be told (glibc).
void GiveLargeBlocksBack();

// Runs the servers the loaded configuration asks for until `ctx` is cancelled.
zor::Error Run(const std::shared_ptr<zor::Context>& ctx, Handler ui);

}  // namespace api
