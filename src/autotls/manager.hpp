#pragma once
// The TLS side of the HTTPS server: certificates for the configured names only, obtained through
// ACME on the first handshake that needs one (and again on a later handshake when that failed),
// kept in the cache directory, and renewed in the background before they expire. Open connections
// keep their certificate; new handshakes get the renewed one.
//
// How a server uses it, one accepted connection per thread (the handshake may block while a
// certificate is obtained, so never call it on a thread that other connections need):
//   autotls::TlsStream stream(beast::tcp_stream(std::move(socket)), manager->Context());
//   if (manager->Handshake(stream)) return;  // refused, or an acme-tls/1 validation: drop it
//   ... HTTP or WebSocket over `stream` ...
// The manager must outlive every stream made on its context.

#include <atomic>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "autotls/acme.hpp"
#include "autotls/certificate.hpp"
#include "autotls/dir_cache.hpp"
#include "zor/context.hpp"
#include "zor/error.hpp"

namespace autotls {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// The public Let's Encrypt production service.
extern const char* const LetsEncryptURL;

// Handshake's error for a connection that only served an acme-tls/1 validation.
extern const zor::Error ErrChallengeServed;
// Handshake's error for a server name that is not one of the configured hosts, or none at all.
extern const zor::Error ErrHostNotAllowed;

struct ManagerOptions {
  std::vector<std::string> hosts;  // the only names served and requested
  std::string cacheDir = DirCache;
  AcmeOptions acme{LetsEncryptURL, {}};
  std::chrono::hours renewBefore{30 * 24};  // renew this long before a certificate expires
  std::chrono::milliseconds renewCheck = std::chrono::hours(1);  // how often renewal looks
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

class Manager {
 public:
  static zor::Result<std::shared_ptr<Manager>> New(ManagerOptions options);
  ~Manager();  // stops the renewal task; an exchange in flight ends at its next wait
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The server context to build TLS streams on: it offers "http/1.1" and "acme-tls/1".
  boost::asio::ssl::context& Context() { return ctx_; }

  // The server side of the handshake on `stream`, blocking. An error means the connection is of
  // no further use.
  zor::Error Handshake(TlsStream& stream);

  // The certificate served for `host`: from memory, the cache, or the ACME server. A failure is
  // logged; the next call tries again.
  zor::Result<std::shared_ptr<const Certificate>> GetCertificate(const std::string& host);

 private:
  explicit Manager(ManagerOptions options);
  static int onClientHello(SSL* ssl, int* alert, void* arg);
  static int onAlpn(SSL* ssl, const unsigned char** out, unsigned char* outlen,
                    const unsigned char* in, unsigned int inlen, void* arg);
  zor::Error selectCertificate(SSL* ssl);
  bool allowed(const std::string& host) const;

  // Callers hold obtainMu_.
  std::shared_ptr<const Certificate> fromCache(const std::string& host);
  zor::Result<std::shared_ptr<const Certificate>> obtain(const std::string& host);
  zor::Error ensureAcme();

  std::shared_ptr<const Certificate> current(const std::string& host);
  void renewLoop();
  void renewIfDue(const std::string& host);

  ManagerOptions options_;
  DirCacheStore cache_;
  boost::asio::ssl::context ctx_;
  std::shared_ptr<zor::Context> stop_ = zor::Context::New();

  // Lock order: obtainMu_, then mu_. mu_ is never held during network or disk work.
  std::mutex obtainMu_;  // one ACME exchange or cache load at a time; guards the fields below
  std::unique_ptr<AcmeClient> acme_;
  std::atomic<std::uint64_t> attempts_{0};  // obtain attempts so far; written under obtainMu_
  zor::Error lastFailure_;                  // of the latest attempt, if it failed

  std::mutex mu_;  // guards certs_ and challenges_: read on every handshake
  std::map<std::string, std::shared_ptr<const Certificate>> certs_;
  std::map<std::string, std::shared_ptr<const Certificate>> challenges_;

  std::thread renewer_;
};

}  // namespace autotls
