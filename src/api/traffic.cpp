/*
 * Gives the text forms of a device link's traffic. Each byte is written out as two uppercase hex
 * digits, separated by spaces, after "--> " for received bytes or "<-- " for sent ones.
 */
#include "api/traffic.hpp"

#include <cstdio>

#include "object/objects.hpp"

namespace api {

namespace {
std::string hexLine(const char* arrow, const std::vector<std::uint8_t>& bytes) {
  std::string line = arrow;
  // Four characters hold a space, two hex digits and the terminator, so snprintf never truncates a
  // byte.
  char hex[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only the first byte goes without a leading space: {0x1A, 0x06} gives "--> 1A 06", and no
    // bytes give the bare arrow.
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
    line += hex;
  }
  return line;
}
}  // namespace

std::string TrafficLine(const logger::Value& v) {
  if (auto* rx = std::get_if<logger::Rx>(&v)) return hexLine("--> ", rx->bytes);
  if (auto* tx = std::get_if<logger::Tx>(&v)) return hexLine("<-- ", tx->bytes);
  if (auto* err = std::get_if<zor::Error>(&v)) return *err ? err->Text() : std::string();
  return {};
}

std::string EventText(const zor_simple::Event& e) {
  if (auto* err = std::get_if<zor::Error>(&e)) return err->Text();
  if (auto* frame = std::get_if<zor_simple::Object>(&e)) {
    std::string text = "{id " + std::to_string(frame->objectId) + " response " +
                       std::to_string(frame->response) + " payload";
    char hex[4];
    // Every byte gets a leading space after "payload", so payload {0x05} ends "payload 05}";
    // without a PDU the text ends "payload}".
    if (frame->pdu) {
      for (std::uint8_t b : frame->pdu->Payload) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
      }
    }
    return text + "}";
  }
  const auto& reported = std::get<std::shared_ptr<zor_simple::Reportable>>(e);
  if (auto* s = dynamic_cast<const object::Stringer*>(reported.get())) return s->String();
  if (auto* id = dynamic_cast<const object::Identified*>(reported.get()))
    return "object " + std::to_string(id->ObjectId());
  return "value";
}

}  // namespace api
