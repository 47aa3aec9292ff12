/*
 * Turns the hosts and server options into a certificate Manager and the HTTPS server's listen
 * address, plus the plain server's address when one was given.
 */
#include "autotls/server.hpp"

namespace autotls {

zor::Result<Servers> GetServer(const std::vector<std::string>& hosts, const std::string& httpAddr,
                               const ServerOptions& options) {
  ManagerOptions m;
  m.hosts = hosts;
  m.cacheDir = options.cacheDir;
  m.acme.directoryUrl = options.directoryUrl;
  m.acme.rootsFile = options.rootsFile;
  auto manager = Manager::New(std::move(m));
  // A Manager that cannot be made fails the whole call, so no server is returned.
  if (!manager) return manager.error();
  Servers out;
  std::string addr = ":";  // appended, not operator+: GCC 12 misreads that chain at -O3
  addr += std::to_string(options.port);
  out.Https = HttpsServer{std::move(addr), options.port, std::move(*manager)};
  if (!httpAddr.empty()) out.PlainAddr = httpAddr;
  return out;
}

}  // namespace autotls
