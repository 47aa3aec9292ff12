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
  if (!manager) return manager.error();
  Servers out;
  out.Https = HttpsServer{":" + std::to_string(options.port), options.port, std::move(*manager)};
  if (!httpAddr.empty()) out.PlainAddr = httpAddr;
  return out;
}

}  // namespace autotls
