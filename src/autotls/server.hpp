#pragma once
// GetServer: what the web service needs to run its HTTPS server with automatic certificates.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autotls/manager.hpp"

namespace autotls {

struct ServerOptions {
  unsigned short port = 443;
  std::string directoryUrl = LetsEncryptURL;  // the ACME server
  std::string rootsFile;                      // extra roots for the ACME server; may be empty
  std::string cacheDir = DirCache;
};

// The HTTPS server: where to listen and the TLS side to run every accepted connection through.
struct HttpsServer {
  std::string Addr;  // ":" and the port: all interfaces
  unsigned short Port = 0;
  std::shared_ptr<Manager> TLSConfig;
};

struct Servers {
  HttpsServer Https;
  std::optional<std::string> PlainAddr;  // a plain server's address, only when one was asked for
};

// Certificates only for `hosts`; a plain server only when `httpAddr` is not empty.
zor::Result<Servers> GetServer(const std::vector<std::string>& hosts, const std::string& httpAddr,
                               const ServerOptions& options = {});

}  // namespace autotls
