/*
 * Keeps the process-wide list of bridge entries behind Statuses and builds a bridge's own status.
 * Registered appends an entry with the mapping's settings, and Started points it at the live
 * bridge. Ended copies that bridge's final status back before dropping the pointer, so Statuses
 * reports the live bridge or its last snapshot.
 */
#include "bridge/status.hpp"

#include <chrono>
#include <ctime>
#include <mutex>

#include "bridge/bridge.hpp"
#include "bridge/registry.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace {

struct Entry {
  BridgeStatus last;          // while no bridge serves
  Bridge* serving = nullptr;  // asked for its status while set
};

// Guards entries. Taken before a bridge's own locks (through Status), never inside them.
std::mutex registryMu;
std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

std::string Rfc3339(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  const std::tm utc = platform::UtcCalendar(t);
  // The format yields 20 characters and the terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::size_t Registered(const config::Mapping& m) {
  Entry e;
  e.last.tcpPort = m.TcpPort;
  e.last.serialPorts = m.SerialPorts;
  e.last.line = m.Line;
  e.last.rfc2217 = m.Rfc2217;
  std::lock_guard lock(registryMu);
  Entries().push_back(std::move(e));
  // The index is the slot given to Started and Ended; entries are never removed, so it stays
  // valid.
  return Entries().size() - 1;
}

void Started(std::size_t slot, Bridge* bridge) {
  std::lock_guard lock(registryMu);
  Entries()[slot].serving = bridge;
}

void Ended(std::size_t slot, Bridge* bridge, const zor::Error& why) {
  std::lock_guard lock(registryMu);
  Entry& e = Entries()[slot];
  if (bridge) e.last = bridge->Status();
  e.serving = nullptr;
  // The snapshot may still name an address, but the bridge no longer listens there.
  e.last.listening.clear();
  e.last.error = why.Text();
}

std::vector<BridgeStatus> Statuses() {
  std::lock_guard lock(registryMu);
  std::vector<BridgeStatus> out;
  for (const Entry& e : Entries())
    out.push_back(e.serving ? e.serving->Status() : e.last);
  return out;
}

BridgeStatus Bridge::Status() {
  BridgeStatus s;
  s.tcpPort = m_.TcpPort;
  s.listening = listening_;
  s.serialPorts = m_.SerialPorts;
  s.rfc2217 = m_.Rfc2217;
  {
    std::lock_guard lock(portMu_);
    s.open = openName_;
    // With no port open, the mapping's configured line is reported.
    s.line = sp_ ? line_ : m_.Line;
    s.error = lastError_;
  }
  std::lock_guard lock(liveMu_);
  for (const ClientPtr& c : live_)
    s.clients.push_back({c->Address(), Rfc3339(c->Since()), c->BytesIn(), c->BytesOut()});
  return s;
}

}  // namespace bridge
