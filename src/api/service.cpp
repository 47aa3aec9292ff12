#include "api/service.hpp"

#include <boost/beast/ssl/ssl_stream.hpp>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "api/endpoints/bridges.hpp"
#include "api/endpoints/connect.hpp"
#include "api/endpoints/excel.hpp"
#include "api/endpoints/objects_rest.hpp"
#include "api/endpoints/sd.hpp"
#include "applog/applog.hpp"
#include "autotls/server.hpp"

namespace api {

bool StreamedBodies(const http::request_header<>& h) {
  return h.method() == http::verb::post && TargetPath(h.target()) == kSdPath;
}

zor::Error CheckConfig(const config::ApiConfig& api) {
  return Login::New(api.Login).error();
}

zor::Result<std::unique_ptr<Service>> Service::New(Options options, Handler ui) {
  auto login = Login::New(options.api.Login);
  if (!login) return login.error();
  std::unique_ptr<Service> s(new Service(std::move(options), std::move(*login)));
  s->addEndpoints(s->router_);
  if (ui) s->router_.Add("/", http::verb::get, true, std::move(ui));
  return s;
}

Service::Service(Options options, Login login)
    : options_(std::move(options)),
      sessions_(options_.sessionIdle),
      plainFront_(
          options_.api, login, router_,
          [this](std::string_view token) { return sessions_.getInstance(token) != nullptr; },
          false),
      tlsFront_(
          options_.api, std::move(login), router_,
          [this](std::string_view token) { return sessions_.getInstance(token) != nullptr; }, true),
      io_(options_.ioThreads) {}

void Service::addEndpoints(Router& r) {
  r.Add("/ws", std::nullopt, false, [this](Exchange& ex) { serveWs(ex); });
  // The POST endpoints, in this order: "/connect" (device link), "/get" and "/action" (object
  // endpoints), "/excel" and "/sd" (reports).
  r.Add("/connect", http::verb::post, false,
        [this](Exchange& ex) { connect(sessions_, ex.req, ex.res); });
  r.Add("/get", http::verb::post, false,
        [this](Exchange& ex) { getHandle(sessions_, ex.req, ex.res); });
  r.Add("/action", http::verb::post, false,
        [this](Exchange& ex) { actionHandle(sessions_, ex.req, ex.res); });
  r.Add("/excel", http::verb::post, false, [this](Exchange& ex) { excel(sessions_, ex); });
  r.Add(kSdPath, http::verb::post, false, [this](Exchange& ex) { sd(ex, options_.api.MaxUpload); });
  r.Add("/bridges", http::verb::get, false, [](Exchange& ex) { bridgesHandle(ex.res); });
}

void Service::serveWs(Exchange& ex) {
  ex.takenOver = true;
  // One answer goes out as several small messages ("log" lines, then "data"): without this, each
  // after the first waits for the browser's delayed acknowledgement.
  boost::system::error_code ignored;
  ex.stream.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  auto conn =
      ex.tls
          ? std::make_shared<WsConn>(std::move(*ex.tls), options_.maxMessage, options_.maxQueued)
          : std::make_shared<WsConn>(std::move(ex.stream), options_.maxMessage, options_.maxQueued);
  ex.slot.Set([w = std::weak_ptr<WsConn>(conn)] {
    if (auto c = w.lock()) c->Close();
  });
  if (!conn->Accept(ex.req, ex.buffered)) (void)runWs(conn, sessions_, options_.ws);
  conn->Close();
  ex.slot.Set(nullptr);
}

ServerLimits Service::limits() const {
  ServerLimits l;
  l.bodyLimit = options_.maxBody;
  l.readTimeout = options_.readTimeout;
  l.maxConnections =
      static_cast<std::size_t>(std::max<std::int64_t>(1, options_.api.MaxConnections));
  return l;
}

zor::Result<unsigned short> Service::ListenPlain(unsigned short port) {
  if (plain_) return zor::Error::New("the plain HTTP server already runs");
  plain_ = std::make_unique<HttpServer>(
      io_.Context(), [this](Exchange& ex) { plainFront_(ex); }, limits(), StreamedBodies,
      [this](const http::request_header<>& req, const boost::asio::ip::address& peer,
             Response& res) { return plainFront_.Admit(req, peer, res); });
  return plain_->Listen(port);
}

zor::Result<unsigned short> Service::ListenTls(unsigned short port,
                                               std::shared_ptr<autotls::Manager> tls) {
  if (tls_) return zor::Error::New("the HTTPS server already runs");
  tls_ = std::make_unique<HttpServer>(
      io_.Context(), [this](Exchange& ex) { tlsFront_(ex); }, limits(), StreamedBodies,
      [this](const http::request_header<>& req, const boost::asio::ip::address& peer,
             Response& res) { return tlsFront_.Admit(req, peer, res); },
      std::move(tls));
  return tls_->Listen(port);
}

void Service::Stop() {
  if (plain_) plain_->Stop();
  if (tls_) tls_->Stop();
  io_.Stop();
  sessions_.EndLinks();
}

namespace {
// The HTTPS server for the one name api.https, with certificates obtained on the first handshake
// that needs one; a failure to get one is logged there and a later handshake tries again.
zor::Error startHttps(Service& service, const config::ApiConfig& api) {
  if (api.HttpsPort <= 0 || api.HttpsPort > 65535) {
    return zor::Errorf("listen tcp :%lld: invalid port", static_cast<long long>(api.HttpsPort));
  }
  autotls::ServerOptions options;
  options.port = static_cast<unsigned short>(api.HttpsPort);
  options.directoryUrl = api.AcmeDirectory;
  options.rootsFile = api.AcmeRoot;
  options.cacheDir = autotls::DirCache;
  auto servers = autotls::GetServer({api.Https}, "", options);
  if (!servers) return servers.error();
  return service.ListenTls(servers->Https.Port, std::move(servers->Https.TLSConfig)).error();
}
}  // namespace

std::uint64_t RaiseDescriptorLimit() {
#if __has_include(<sys/resource.h>)
  rlimit l{};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
  if (l.rlim_cur < l.rlim_max) {
    rlimit raised = l;
    raised.rlim_cur = l.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) l = raised;
  }
  return l.rlim_cur;
#else
  return 0;
#endif
}

void GiveLargeBlocksBack() {
#ifdef __GLIBC__
  // Left to itself, glibc raises this threshold after each large block freed (up to 32 MiB) and
  // keeps the blocks below it in its per-thread heaps, where they stay resident: repeated 60 MiB
  // messages kept 110 MB more than at start, which malloc_trim did not give back. Set once, the
  // threshold stays.
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
}

zor::Error Run(const std::shared_ptr<zor::Context>& ctx, Handler ui) {
  RaiseDescriptorLimit();
  GiveLargeBlocksBack();
  const config::ApiConfig& api = config::App().Api;
  Options options;
  options.api = api;
  auto service = Service::New(std::move(options), std::move(ui));
  if (!service) return service.error();
  if (api.Port > 0) {
    if (api.Port > 65535) {
      applog::Warning(
          1, zor::Errorf("listen tcp :%lld: invalid port", static_cast<long long>(api.Port)));
    } else if (auto port = (*service)->ListenPlain(static_cast<unsigned short>(api.Port)); !port) {
      applog::Warning(1, port.error());
    }
  }
  if (!api.Https.empty()) applog::Warning(1, startHttps(**service, api));
  ctx->Wait();
  (*service)->Stop();
  return {};
}

}  // namespace api
