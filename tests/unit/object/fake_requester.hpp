#pragma once
// A Requester that records every request and answers from a script, for object tests.

#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "object/objects.hpp"
#include "zor_simple/errors.hpp"

namespace object::test {

struct Sent {
  Kind kind;
  ObjectId id;
  bool hasPayload;
  Bytes payload;
};

class FakeRequester : public zor_simple::Requester {
 public:
  zor::Result<zor_simple::Object> Request(zor_simple::Request request, ObjectId id,
                                          std::optional<std::uint8_t> addr,
                                          std::optional<zor_simple::Pdu> pdu) override {
    addrs += addr.has_value();
    sent.push_back({request, id, pdu.has_value(), pdu ? pdu->Payload : Bytes{}});
    if (answers.empty()) return zor_simple::ErrTimeOut;
    Scripted next = std::move(answers.front());
    answers.pop_front();
    if (auto* err = std::get_if<zor::Error>(&next)) return *err;
    return std::get<zor_simple::Object>(std::move(next));
  }
  void Modified(std::shared_ptr<zor_simple::Reportable> o) override { reports.push_back(o); }

  // Scripts an answer with a payload area holding `payload` as fragment cf of fn.
  void Answer(Bytes payload, std::uint16_t cf = 1, std::uint16_t fn = 1) {
    zor_simple::Object o;
    o.pdu = zor_simple::Pdu{cf, fn, std::move(payload)};
    answers.push_back(o);
  }
  // Scripts an answer frame without payload area.
  void AnswerBare() { answers.push_back(zor_simple::Object{}); }
  void Fail(zor::Error err) { answers.push_back(err); }

  using Scripted = std::variant<zor_simple::Object, zor::Error>;
  std::deque<Scripted> answers;
  std::vector<Sent> sent;
  std::vector<std::shared_ptr<zor_simple::Reportable>> reports;
  int addrs = 0;  // requests that carried a link address (never expected)
};

// "07 E8 03" -> {0x07, 0xE8, 0x03}
inline Bytes Hex(const std::string& hex) {
  Bytes b;
  for (std::size_t i = 0; i < hex.size(); i += 3)
    b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return b;
}

inline std::string JsonOf(const Any& v) {
  return zor::json::Dump(ToJson(v));
}

}  // namespace object::test
