#include "api/endpoints/connect.hpp"

#include <algorithm>
#include <climits>

#include "api/http/front.hpp"
#include "api/http/rest.hpp"
#include "config/catalogue.hpp"
#include "io/serial_stream.hpp"
#include "io/tcp_stream.hpp"

namespace api {

const zor::Error ErrUnknownConnectionType = zor::Error::New("unknown connection type");
const zor::Error ErrTokenExpiredConnect = zor::Error::New("token expired");
const zor::Error ErrSuperseded = zor::Error::New("superseded");

namespace {

std::chrono::nanoseconds attemptTime(std::int64_t seconds) {
  // Beyond a year the wait is as good as endless, and nanoseconds would overflow.
  constexpr std::int64_t kYear = 365LL * 24 * 3600;
  return std::chrono::seconds(std::clamp<std::int64_t>(seconds, -1, kYear));
}

}  // namespace

zor::Result<std::pair<std::string, connFunc>> Opener(const settings& s) {
  if (s.Protocol == "net") {
    // Checked here, not cut to 16 bits on the way: port 70000 is no other port.
    if (s.NetPort < 1 || s.NetPort > 65535)
      return zor::Errorf("dial tcp %s:%lld: invalid port", s.NetHost.c_str(),
                         static_cast<long long>(s.NetPort));
    const bool bare6 = s.NetHost.find(':') != std::string::npos && !s.NetHost.starts_with('[');
    std::string name =
        (bare6 ? "[" + s.NetHost + "]" : s.NetHost) + ":" + std::to_string(s.NetPort);
    connFunc open = [name](bool) -> zor::Result<std::shared_ptr<io::Stream>> {
      auto tcp = io::DialTcp(name);
      if (!tcp) return tcp.error();
      return std::shared_ptr<io::Stream>(*tcp);
    };
    return std::pair{std::move(name), std::move(open)};
  }
  if (s.Protocol == "serial") {
    // A rate the port cannot take is refused by the port itself ("Invalid serial port").
    const unsigned baud =
        s.BaudRate > 0 && s.BaudRate <= UINT_MAX ? static_cast<unsigned>(s.BaudRate) : 0;
    connFunc open = [name = s.ComPort, baud](bool) -> zor::Result<std::shared_ptr<io::Stream>> {
      auto port = io::OpenSerial(name, baud);
      if (!port) return port.error();
      return std::shared_ptr<io::Stream>(*port);
    };
    return std::pair{s.ComPort, std::move(open)};
  }
  return ErrUnknownConnectionType;
}

void connect(instances& sessions, const Request& r, Response& w) {
  const std::string token(BearerToken(r));
  connectRequest req;
  if (zor::Error err = zor::json::Decode(r.body(), req)) return RespError(w, 500, err);
  auto session = token.empty() ? nullptr : sessions.getInstance(token);
  if (!session) return RespError(w, 500, ErrTokenExpiredConnect);

  // The old link goes first: a port linked again (at another line speed, say) is opened afresh.
  session->Disconnect();
  if (!req.Connect) return RespOk(w, zor::json::Json{{"connect", false}, {"config", nullptr}});

  session->StartProgress("ui.connecting");
  struct StopProgress {
    instance& s;
    ~StopProgress() { s.StopProgress(); }
  } stop{*session};

  auto opener = Opener(req.Settings);
  if (!opener) return RespError(w, 500, opener.error());
  auto& [name, open] = *opener;
  auto link = session->Connect(
      portList(), name, open, attemptTime(req.Settings.Timeout),
      static_cast<int>(std::clamp<std::int64_t>(req.Settings.Repeat, INT_MIN, INT_MAX)));
  if (!link) return RespError(w, 500, link.error());
  auto serial = session->GetObject(object::kSerialNumberId, object::Any(), nullptr);
  // Another connect of the session (a second tab, a double submit) linked it meanwhile: that one
  // answers for the session's link, whatever this read saw.
  if (!session->Holds(**link)) return RespError(w, 500, ErrSuperseded);
  if (!serial) return RespError(w, 500, serial.error());
  auto menu = config::DeviceConfig();
  if (!menu) return RespError(w, 500, menu.error());
  RespOk(w, zor::json::Json{{"connect", true}, {"config", zor::json::ToJson(menu->Items)}});
}

}  // namespace api
