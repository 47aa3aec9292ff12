// The bridge's RFC 2217 side: its clients' reader and the shared port's line and control lines.

#include <chrono>
#include <thread>

#include "bridge/bridge.hpp"

namespace bridge {

namespace {

// How often the status lines are read while RFC 2217 clients may want to hear of changes.
constexpr auto kModemPoll = std::chrono::milliseconds(100);  // and the line error counts

}  // namespace

// The session lives on this thread's stack, and WatchModem reaches it through sessions_, so it
// must be erased under sessionsMu_ before this function returns.
void Bridge::ReadComPortClient(const ClientPtr& client) {
  ComPortSession session(*this, [client](std::span<const std::uint8_t> bytes) {
    client->Send(bytes);  // already in Telnet form
  });
  {
    std::lock_guard lock(sessionsMu_);
    sessions_.insert(&session);
  }
  std::uint8_t buffer[1024];
  while (true) {
    auto n = client->Read(buffer);
    if (!n) break;
    // Feed returns the session's port write failure; the client is then hung up, as ReadClient
    // does with a plain client.
    if (session.Feed(std::span<const std::uint8_t>(buffer, *n))) {
      client->Close();
      break;
    }
  }
  {
    std::lock_guard lock(sessionsMu_);
    sessions_.erase(&session);
  }
  // ClosePort runs only on the last departure, so clients of both kinds keep the port open
  // together.
  subscriber_.Unsubscribe(client, [this] { ClosePort(); });
  client->Close();  // ends its writer
  Forget(client);
}

void Bridge::WatchModem(const SerialPtr& port) {
  io::ModemStatus modemBefore;
  io::LineErrors errorsBefore;
  // The baselines are read before the first sleep, so only later changes are reported; a failed
  // read leaves the default status.
  if (auto now = port->Modem()) modemBefore = *now;
  if (auto now = port->Errors()) errorsBefore = *now;
  while (true) {
    std::this_thread::sleep_for(kModemPoll);
    {
      std::lock_guard lock(portMu_);
      if (sp_ != port) return;  // closed: the next opening has its own watcher
    }
    auto modem = port->Modem();
    auto errors = port->Errors();
    // A failed status read ends this watcher, so no session hears of later changes during this
    // opening.
    if (!modem || !errors) return;
    if (*modem == modemBefore && *errors == errorsBefore) continue;
    std::lock_guard lock(sessionsMu_);
    for (ComPortSession* session : sessions_) {
      session->ModemChanged(*modem, modemBefore);
      session->LineChanged(*errors, errorsBefore);
    }
    modemBefore = *modem;
    errorsBefore = *errors;
  }
}

zor::Error Bridge::Write(std::span<const std::uint8_t> data) {
  std::lock_guard lock(portMu_);
  return sp_ ? sp_->Write(data) : io::ErrEof;
}

config::Line Bridge::Line() {
  std::lock_guard lock(portMu_);
  return line_;
}

void Bridge::SetLine(const config::Line& line) {
  std::lock_guard lock(portMu_);
  // line_ follows only a change the port accepted, so Line reports the port's real setting; with
  // no port open the request is dropped.
  if (sp_ && !sp_->SetLine(line)) line_ = line;
}

bool Bridge::Get(Signal signal) {
  std::lock_guard lock(portMu_);
  switch (signal) {
    case Signal::Dtr:
      return dtr_;
    case Signal::Rts:
      return rts_;
    case Signal::Break:
      return break_;
  }
  return false;
}

void Bridge::Set(Signal signal, bool on) {
  std::lock_guard lock(portMu_);
  if (!sp_) return;
  switch (signal) {
    case Signal::Dtr:
      if (!sp_->SetDtr(on)) dtr_ = on;
      break;
    case Signal::Rts:
      if (!sp_->SetRts(on)) rts_ = on;
      break;
    case Signal::Break:
      if (!sp_->SetBreak(on)) break_ = on;
      break;
  }
}

void Bridge::Purge(bool input, bool output) {
  std::lock_guard lock(portMu_);
  if (sp_) sp_->Purge(input, output);
}

io::ModemStatus Bridge::Modem() {
  // The port is copied out so its status is read without holding portMu_, which every port write
  // waits on; no port or a failed read reads as all lines off.
  SerialPtr port;
  {
    std::lock_guard lock(portMu_);
    port = sp_;
  }
  if (!port) return {};
  auto now = port->Modem();
  return now ? *now : io::ModemStatus{};
}

}  // namespace bridge
