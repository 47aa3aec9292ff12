/*
 * Turns a device link's traffic into text: logged bytes become arrow-prefixed hex lines for the
 * browsers' "log" messages, and an event nobody took becomes a console line.
 */
#include "api/session/traffic.hpp"

#include "object/objects.hpp"
#include "zor/hex.hpp"

namespace api {

std::string TrafficLine(const logger::Value& v) {
  if (auto* rx = std::get_if<logger::Rx>(&v)) return "--> " + zor::Hex(rx->bytes);
  if (auto* tx = std::get_if<logger::Tx>(&v)) return "<-- " + zor::Hex(tx->bytes);
  // An empty error gives an empty line, and so does any logged value that is neither bytes nor an
  // error.
  if (auto* err = std::get_if<zor::Error>(&v)) return *err ? err->Text() : std::string();
  return {};
}

std::string EventText(const zor_simple::Event& e) {
  if (auto* err = std::get_if<zor::Error>(&e)) return err->Text();
  if (auto* frame = std::get_if<zor_simple::Object>(&e)) {
    std::string text = "{id " + std::to_string(frame->objectId) + " response " +
                       std::to_string(frame->response) + " payload";
    // Without a PDU, or with an empty payload, the text ends "payload}"; otherwise one space and
    // the payload's hex come before the brace.
    if (frame->pdu && !frame->pdu->Payload.empty()) text += " " + zor::Hex(frame->pdu->Payload);
    return text + "}";
  }
  // Neither an error nor a frame, so the event is read as a reported object: its own text if it is
  // a Stringer, else its object id, else the word "value".
  const auto& reported = std::get<std::shared_ptr<zor_simple::Reportable>>(e);
  if (auto* s = dynamic_cast<const object::Stringer*>(reported.get())) return s->String();
  if (auto* id = dynamic_cast<const object::Identified*>(reported.get()))
    return "object " + std::to_string(id->ObjectId());
  return "value";
}

}  // namespace api
