#include "api/ws/ws.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "api/ws/image_transfer.hpp"
#include "api/ws/long_operation.hpp"
#include "api/ws/ws_model.hpp"
#include "api/ws/ws_ops.hpp"
#include "applog/applog.hpp"
#include "config/catalogue.hpp"
#include "zor/chan.hpp"
#include "zor/threads.hpp"

namespace api {

namespace {

using zor::json::Json;

// Messages read while an earlier one is handled, beyond which reading waits: a cancel is seen at
// once unless a browser sends more than this many messages behind a long operation.
constexpr std::size_t kWaitingMessages = 4;

// Results readings asked for while one runs, beyond which the handler waits too. Readings of a
// session take turns on its link anyway, so a browser gains nothing from more.
constexpr std::size_t kWaitingReadings = 4;

// One message on its way from the reader to the handler.
struct Inbound {
  WsModel model;
  Cancels::Stamp stamp = 0;  // the connection's cancels when it was read
};

// A results reading waiting for its turn, stamped as the message that asked for it.
struct PendingReading {
  config::Object descriptor;
  Cancels::Stamp stamp = 0;
};

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One connection's state while runWs serves it.
class MessageLoop {
 public:
  MessageLoop(std::shared_ptr<WsConn> conn, std::shared_ptr<instance> session)
      : conn_(std::move(conn)), session_(std::move(session)) {}

  zor::Error write(std::string_view code, const Json& data) {
    session_->Flush();
    return conn_->Write(EncodeWsData(code, data));
  }

  void errorWrite(const zor::Error& err) {
    if (err) (void)write("errorText", "ui." + err.Text());
  }

  template <typename Op>
  void withProgress(const std::string& text, bool background, Op op) {
    if (!background) session_->StartProgress(text);
    errorWrite(op());
    if (!background) session_->StopProgress();
  }

  zor::Error greet(const std::string& token) {
    auto le = config::GetLe();
    if (!le) return catalogueFailure(le.error());
    auto types = config::GetTypes();
    if (!types) return catalogueFailure(types.error());
    const bool linked = session_->Linked();
    zor::Result<config::DevConfig> menu = config::DevConfig{};
    if (linked) {
      menu = config::DeviceConfig();
      if (!menu) return catalogueFailure(menu.error());
    }
    (void)write("token", token);
    (void)write("le", zor::json::ToJson(*le));
    (void)write("types", zor::json::ToJson(*types));
    (void)write("connected", linked);
    if (linked) (void)write("config", zor::json::ToJson(menu->Items));
    return {};
  }

  void startHeartbeat(std::chrono::milliseconds period) {
    live_->heartbeat.store(unixNow());
    // Heartbeats carry whole seconds, so the allowance is counted in whole seconds too: twice the
    // period, at least one.
    const std::int64_t limit = std::max<std::int64_t>(1, (2 * period.count() + 999) / 1000);
    // Runs on the connection's strand, so it only queues: a blocking write would wait for itself.
    // It may still run once after runWs returned, so it holds what it uses.
    conn_->Every(period, [live = live_, limit, conn = conn_.get()] {
      const std::int64_t now = unixNow();
      // `held` first: once it reads false, `released` already holds the end of that hold.
      const bool held = live->held.load();
      if (!held && std::max(live->heartbeat.load(), live->released.load()) + limit < now) {
        conn->Close();
        return;
      }
      (void)conn->Send(EncodeWsData("heartbeat", now));
    });
  }

  // Reads messages until reading fails, and returns its error once every message read is handled.
  // Heartbeat echoes and cancels take effect as they are read; the other messages are handled one
  // after another in arrival order by a task of their own, so that a cancel is seen while a long
  // operation runs.
  zor::Error serve() {
    zor::Chan<Inbound> waiting(kWaitingMessages);
    readings_.Go([this] {
      while (auto r = pendingReadings_.recv())
        readFlash(r->descriptor, r->stamp);
    });
    zor::Threads handler;
    handler.Go([&] {
      while (auto in = waiting.recv())
        handle(in->model, in->stamp);
    });
    zor::Error ended;
    for (;;) {
      auto text = conn_->Read();
      if (!text) {
        ended = text.error();
        break;
      }
      Inbound in;
      if (zor::Error err = DecodeWsModel(std::move(*text), in.model)) {
        ended = err;
        break;
      }
      if (in.model.Heartbeat) {
        live_->heartbeat.store(*in.model.Heartbeat);
        continue;  // nothing else of a heartbeat's message is handled
      }
      if (in.model.Cancel.value_or(false)) cancels_.Cancel();
      in.stamp = cancels_.Now();
      if (waiting.send_for(in, std::chrono::milliseconds(0)) == zor::ChanStatus::Timeout) {
        // The browser's echoes wait unread behind this message while the handler is busy, so
        // the time held back is not silence; once read again it gets a whole allowance, whatever
        // old times the echoes read late carry.
        live_->held.store(true);
        waiting.send(std::move(in));
        live_->released.store(unixNow());
        live_->held.store(false);
      }
    }
    waiting.close();
    handler.Wait();
    // Readings still waiting run without a link once the session has let it go, so they end at
    // once.
    pendingReadings_.close();
    return ended;
  }

  // Handles the keys of one message in their fixed order; `stamp` is the message's.
  void handle(const WsModel& m, Cancels::Stamp stamp) {
    if (m.Ports) {
      if (auto list = getSerialPorts()) session_->wsWrite("ports", zor::json::ToJson(*list));
    }
    if (m.GetObject) {
      const config::Object& o = *m.GetObject;
      withProgress("ui.getObject", o.Background, [&] {
        return session_->GetObject(o.Id, object::FromJson(o.Request), nullptr).error();
      });
    }
    if (m.GetDeviceTable) {
      const GetDeviceTableModel& g = *m.GetDeviceTable;
      if (!g.Object) {
        errorWrite(ErrBadRequest);
      } else {
        LongOperation op(*session_, "ui.getObject", g.Object->Background, cancels_, stamp);
        withProgress("ui.getObject", g.Object->Background,
                     [&] { return GetDeviceTable(*session_, g, op); });
      }
    }
    if (m.ReadFlash) pendingReadings_.send(PendingReading{*m.ReadFlash, stamp});
    if (m.SetObject) {
      const setObject& s = *m.SetObject;
      withProgress("ui.setObject", s.Background,
                   [&] { return session_->SetObject(s.Id, rawText(s)); });
    }
    if (m.DstSwitch) {
      withProgress("ui.setObject", false, [&] { return SwitchDst(*session_, *m.DstSwitch); });
    }
    if (m.SetFlat) {
      if (zor::Error err = SetFlat(*m.SetFlat)) {
        errorWrite(err);
        return;  // a failed "setFlat" skips the rest of the message
      }
    }
    if (m.ActionObject) {
      const setObject& s = *m.ActionObject;
      withProgress("ui.actionObject", s.Background,
                   [&] { return session_->ActionObject(s.Id, rawText(s)); });
    }
    if (m.ClearObject) {
      const config::Object& o = *m.ClearObject;
      withProgress("ui.clearObject", o.Background,
                   [&] { return session_->ClearObject(o.Id, object::FromJson(o.Request)); });
    }
    if (m.ImageTransfer) imageTransfer(*m.ImageTransfer, stamp);
  }

  void imageTransfer(const ImageTransferModel& m, Cancels::Stamp stamp) {
    const auto image = ImageBytes(m.Image);
    if (!image) {
      errorWrite(ErrBadRequest);
      return;
    }
    const bool background = m.Background.value_or(true);
    LongOperation op(*session_, "ui.setObject", background, cancels_, stamp);
    ImageTransfer transfer(
        *session_, [this](std::string_view code, const Json& data) { (void)write(code, data); },
        op);
    object::Any status(std::uint8_t{0});
    // The device may not know the transfer at all; the announcement goes on regardless.
    (void)transfer.checkStatus(object::FirmwareRequest::Status, status);
    (void)write("ImageSize", image->size());
    if (image->empty() || m.Action == 0) return;
    withProgress("ui.setObject", background, [&] { return transfer.Transfer(*image); });
  }

  std::shared_ptr<instance>& session() { return session_; }

  // Runs on the connection's reading task, so that the loop goes on meanwhile. A reading is not
  // stopped when the connection ends (its answer is then lost); the connection only waits for it.
  void readFlash(const config::Object& descriptor, Cancels::Stamp stamp) {
    LongOperation op(*session_, "ui.getObject", descriptor.Background, cancels_, stamp);
    withProgress("ui.getObject", descriptor.Background, [&]() -> zor::Error {
      auto reading = ReadFlash(*session_, descriptor, op);
      if (!reading) return reading.error();
      (void)write("deviceData", reading->data);
      return reading->cancelled ? ErrCancelled : zor::Error{};
    });
  }

 private:
  // Absent stays an empty text; null and any other value are handed on as compact JSON text.
  static object::RawJson rawText(const setObject& s) {
    if (s.NullRequest) return {"null"};
    return {s.Request.is_null() ? std::string() : zor::json::Dump(s.Request)};
  }

  static zor::Error catalogueFailure(const zor::Error& err) {
    std::fprintf(stderr, "catalogue: %s\n", err.Text().c_str());
    return err;
  }

  std::shared_ptr<WsConn> conn_;
  std::shared_ptr<instance> session_;
  // Whether the browser is alive, as the read loop sees it and the watcher judges it.
  struct Liveness {
    std::atomic<std::int64_t> heartbeat{0};  // Unix seconds of the last echo
    std::atomic<bool> held{false};           // reading waits for the handler to catch up
    std::atomic<std::int64_t> released{0};   // Unix seconds when reading last went on after that
  };
  std::shared_ptr<Liveness> live_ = std::make_shared<Liveness>();
  Cancels cancels_;
  zor::Chan<PendingReading> pendingReadings_{kWaitingReadings};
  zor::Threads readings_;  // the reading task; last member, so waited for before the rest goes
};

}  // namespace

zor::Error runWs(const std::shared_ptr<WsConn>& conn, instances& sessions,
                 const WsOptions& options) {
  // The heartbeat's ticks replace this one-shot check on the connection's one timer.
  conn->Every(options.firstMessageTimeout, [c = conn.get(), started = false]() mutable {
    if (started) c->Close();
    started = true;
  });
  auto first = conn->Read();
  if (!first) return first.error();
  WsModel model;
  if (zor::Error err = DecodeWsModel(std::move(*first), model)) return err;
  const std::string token = model.Token && ValidToken(*model.Token) ? *model.Token : NewToken();

  MessageLoop c(conn, sessions.getOrNewInstance(token));
  c.session()->Subscribe(conn.get(),
                         [w = std::weak_ptr<WsConn>(conn)](std::vector<WsConn::Message> batch) {
                           auto live = w.lock();
                           return live ? live->Send(std::move(batch)) : ErrConnClosed;
                         });

  zor::Error ended = c.greet(token);
  if (!ended) {
    // Started after the greeting, so that the greeting always comes first.
    c.startHeartbeat(options.heartbeatPeriod);
    ended = c.serve();
  }

  applog::Println(ended);
  // The end of any of its browsers ends the session's link, for all of them.
  c.session()->Disconnect();
  c.session()->Unsubscribe(conn.get());
  return ended;
}

}  // namespace api
