#pragma once
// What one operation's requests pass through on their way to the device link: a check before each
// request, which may refuse it, and a look at each answer. Lets an operation be stopped between two
// requests (never within one) and count how far it is, without the device objects knowing.

#include <cstdint>
#include <optional>

#include "zor/error.hpp"
#include "zor_simple/requester.hpp"

namespace api {

class RequestWatch {
 public:
  virtual ~RequestWatch() = default;
  // Before a request goes out; an error refuses it and nothing is sent.
  virtual zor::Error Before() = 0;
  // After each answer that a request took.
  virtual void Answered(const zor_simple::Object& answer) = 0;
};

// `inner` with `watch` in front. Lives for one operation call, on the thread that makes it.
class WatchedRequester final : public zor_simple::Requester {
 public:
  WatchedRequester(zor_simple::Requester& inner, RequestWatch& watch)
      : inner_(inner), watch_(watch) {}

  zor::Result<zor_simple::Object> Request(zor_simple::Request request, zor_simple::ObjectId id,
                                          std::optional<std::uint8_t> addr,
                                          std::optional<zor_simple::Pdu> pdu) override {
    if (zor::Error refused = watch_.Before()) return refused;
    auto answer = inner_.Request(request, id, addr, std::move(pdu));
    if (answer) watch_.Answered(*answer);
    return answer;
  }

  void Modified(std::shared_ptr<zor_simple::Reportable> o) override {
    inner_.Modified(std::move(o));
  }

 private:
  zor_simple::Requester& inner_;
  RequestWatch& watch_;
};

}  // namespace api
