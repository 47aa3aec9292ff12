#pragma once
// What the running bridges are doing, for the browser application's read-only view: every mapping
// the service started, in the order of the configuration.

#include <cstdint>
#include <string>
#include <vector>

#include "config/line.hpp"
#include "zor/json.hpp"

namespace bridge {

struct ClientStatus {
  std::string address;         // HOST:PORT
  std::string since;           // when it connected, RFC 3339 in UTC
  std::uint64_t bytesIn = 0;   // from the client to the port
  std::uint64_t bytesOut = 0;  // from the port to the client
};

struct BridgeStatus {
  std::string tcpPort;    // as configured
  std::string listening;  // the address it listens on; empty when it could not listen
  std::vector<std::string> serialPorts;
  std::string open;   // the open port's name; empty when none is open
  config::Line line;  // the open port's settings, else the mapping's
  bool rfc2217 = false;
  std::vector<ClientStatus> clients;
  std::string error;  // the last failure: listening, opening or reading the port; empty if none
};

template <typename V>
void Fields(V& v, ClientStatus& c) {
  v("address", c.address);
  v("since", c.since);
  v("bytes_in", c.bytesIn);
  v("bytes_out", c.bytesOut);
}

template <typename V>
void Fields(V& v, BridgeStatus& b) {
  v("tcp_port", b.tcpPort);
  v("listening", b.listening);
  v("serial_ports", b.serialPorts);
  v("open", b.open);
  v("line", b.line);
  v("rfc2217", b.rfc2217);
  v("clients", b.clients);
  v("error", b.error);
}

// The status of every bridge that mapping() runs or ran.
std::vector<BridgeStatus> Statuses();

}  // namespace bridge
