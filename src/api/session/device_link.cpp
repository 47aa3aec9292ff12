#include "api/session/device_link.hpp"

#include "zor/chan.hpp"

namespace api {

namespace {
// The dispatcher as the link's device objects see it: the listener hears when each request starts
// and ends, so that the traffic of one exchange can reach the browsers together.
class Bracketed final : public zor_simple::Requester {
 public:
  Bracketed(std::shared_ptr<zor_simple::Dispatcher> d, LinkListener& listener)
      : d_(std::move(d)), listener_(listener) {}

  zor::Result<zor_simple::Object> Request(zor_simple::Request request, zor_simple::ObjectId id,
                                          std::optional<std::uint8_t> addr,
                                          std::optional<zor_simple::Pdu> pdu) override {
    listener_.RequestBegins();
    struct Ends {
      LinkListener& l;
      ~Ends() { l.RequestEnds(); }
    } ends{listener_};
    return d_->Request(request, id, addr, std::move(pdu));
  }

  void Modified(std::shared_ptr<zor_simple::Reportable> o) override { d_->Modified(std::move(o)); }

 private:
  const std::shared_ptr<zor_simple::Dispatcher> d_;
  LinkListener& listener_;
};
}  // namespace

zor::Result<std::shared_ptr<DeviceLink>> DeviceLink::Open(ports& registry, std::string name,
                                                          const connFunc& open,
                                                          std::chrono::nanoseconds timeOut,
                                                          int repeat, LinkListener& listener) {
  std::shared_ptr<DeviceLink> link(new DeviceLink());
  // The share is the link's own, not the session's: a link that is replaced releases exactly
  // what it took, whatever its session has linked since.
  auto share = registry.Subscribe(link.get(), name, open);
  if (!share) return share.error();
  link->registry_ = &registry;
  link->name_ = std::move(name);
  link->stream_ = *share;
  link->dispatcher_ = zor_simple::NewDispatcher(
      link->stream_,
      logger::NewLogger([&listener](const logger::Value& v) { listener.Traffic(v); }), timeOut,
      repeat, false);
  link->requester_ = std::make_shared<Bracketed>(link->dispatcher_, listener);
  link->drain_.Go([l = link.get(), &listener] { l->drain(listener); });
  return link;
}

DeviceLink::DeviceLink(std::shared_ptr<io::Stream> stream,
                       std::shared_ptr<zor_simple::Requester> requester)
    : stream_(std::move(stream)), requester_(std::move(requester)) {}

void DeviceLink::End() {
  std::lock_guard lock(endMu_);
  if (ended_.exchange(true)) return;
  if (registry_) {
    registry_->Unsubscribe(this, name_);
  } else if (stream_) {
    stream_->Close();
  }
  // The drain ends once the dispatcher has read the end of the stream, after the "EOF" line.
  drain_.Wait();
  if (dispatcher_) dispatcher_->Stop();
}

bool DeviceLink::Live() const {
  return !ended_ && (!dispatcher_ || dispatcher_->Reading());
}

bool DeviceLink::EventsQueued() const {
  return dispatcher_ && dispatcher_->Receive()->size() > 0;
}

void DeviceLink::drain(LinkListener& listener) {
  auto events = dispatcher_->Receive();
  auto errors = dispatcher_->Error();
  for (;;) {
    auto got = zor::Selector<zor::Error, zor_simple::Event>::Run(*errors, *events, std::nullopt);
    if (got.index != 1 || !got.second) break;
    listener.Reported(*got.second);
  }
  listener.Ended(*this);
}

}  // namespace api
