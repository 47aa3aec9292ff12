#pragma once
// The program's settings, read once at start from config.json.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/line.hpp"
#include "zor/error.hpp"

namespace config {

struct LogConfig {
  bool ToFile = false;  // also write the log into a file beside the executable
  bool Debug = false;   // developer mode: no browser and no address line at start
  bool Log = false;
};

// One serial-to-TCP bridge.
struct Mapping {
  std::vector<std::string> SerialPorts;  // tried in this order
  std::string TcpPort;                   // host:port; an empty host means all interfaces
  config::Line Line;                     // what the port is set to when it opens
  bool Rfc2217 = false;  // clients speak Telnet with the COM-PORT-OPTION instead of raw bytes
};

struct ApiConfig {
  std::int64_t Port = 0;  // plain HTTP server's port; it runs only when greater than 0
  std::string Host;       // how browsers reach the plain server, host or host:port
  std::string Https;      // a domain name: enables the HTTPS server with an automatic certificate
  std::int64_t HttpsPort = 443;  // the HTTPS server's port (the ACME validation comes to it too)
  std::string AcmeDirectory = "https://acme-v02.api.letsencrypt.org/directory";
  std::string AcmeRoot;  // a PEM file of extra roots to trust for the ACME server
  // user name -> password hash in crypt(3) form; when not empty, every request must log in
  std::map<std::string, std::string> Login;
  // further origins (scheme://host[:port]) whose pages may open the WebSocket and POST
  std::vector<std::string> Origins;
  std::int64_t MaxUpload = std::int64_t(1) << 30;  // bytes of one report upload (POST "/sd")
  // further names (host, or host:port) the service is reached under besides api.host, api.https,
  // the hosts of api.origins, loopback names and IP addresses; other Host headers are refused
  std::vector<std::string> Hosts;
  std::int64_t MaxConnections = 512;  // HTTP connections served at once; beyond it, 503
};

struct appConfig {
  std::optional<LogConfig> Log;
  ApiConfig Api;
  std::vector<config::Mapping> Mapping;

  // The log flags; a file without "log" behaves as all of them false.
  LogConfig LogFlags() const { return Log.value_or(LogConfig{}); }
};

template <typename V>
void Fields(V& v, LogConfig& c) {
  v("to_file", c.ToFile);
  v("debug", c.Debug);
  v("log", c.Log);
}

template <typename V>
void Fields(V& v, Mapping& m) {
  v("serial_ports", m.SerialPorts);
  v("tcp_port", m.TcpPort);
  v("baud", m.Line.Baud);
  v("data_bits", m.Line.DataBits);
  v("parity", m.Line.Parity);
  v("stop_bits", m.Line.StopBits);
  v("flow", m.Line.Flow);
  v("rfc2217", m.Rfc2217);
}

template <typename V>
void Fields(V& v, ApiConfig& a) {
  v("port", a.Port);
  v("host", a.Host);
  v("https", a.Https);
  v("https_port", a.HttpsPort);
  v("acme_directory", a.AcmeDirectory);
  v("acme_root", a.AcmeRoot);
  v("login", a.Login);
  v("origins", a.Origins);
  v("max_upload", a.MaxUpload);
  v("hosts", a.Hosts);
  v("max_connections", a.MaxConnections);
}

template <typename V>
void Fields(V& v, appConfig& c) {
  v("log", c.Log);
  v("api", c.Api);
  v("mapping", c.Mapping);
}

// Reads configPatch + "config.json" (the prefix ends with its separator) into App. On error App
// stays as it was.
zor::Error LoadApp(const std::string& configPatch);

// The loaded configuration; empty until LoadApp succeeds, never changed afterwards.
const appConfig& App();

}  // namespace config
