/*
 * Builds one results request from the caller's input, sends it, and turns the answer into the
 * record reported to the browsers. The answer's status, count and remaining bytes land in data_
 * under mu_, shaped by the request's format. Record copies data_ out for Data().
 */
#include "object/results_from_meter.hpp"

#include "zor/hex.hpp"

namespace object {

namespace {
// Splits on every ';' and keeps empty fields: "a;;b" gives ["a", "", "b"], "x;" gives ["x", ""],
// and "" gives [""].
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = text.find(';', start);
    parts.push_back(text.substr(start, semi - start));
    if (semi == std::string::npos) return parts;
    start = semi + 1;
  }
}
}  // namespace

zor::Error ResultsFromMeter::Get(Requester& r, const Any& data, Any*) {
  ResultsFromMeterRequest request;
  Bytes payload;
  if (auto* text = data.If<std::string>()) {
    if (zor::Error err = DecodeJson(RawJson{*text}, request)) return err;
  } else if (auto* bytes = data.If<Bytes>()) {
    // The byte form must hold a whole 19-byte request. It is decoded only to learn DevId and
    // Format; the bytes themselves, extra ones included, are sent unchanged.
    wire::Reader in(*bytes);
    if (!object::Get(in, request))
      return zor::Errorf("results request: %zu bytes, want %zu", bytes->size(),
                         kResultsRequestSize);
    payload = *bytes;
  } else if (auto* record = data.If<ResultsFromMeterRequest>()) {
    request = *record;
  } else {
    return ErrUnknownData;
  }
  // An empty payload here means text or record input, so the request is encoded. Byte input never
  // arrives here empty, because it needed 19 bytes.
  if (payload.empty()) {
    wire::Writer out;
    Put(out, request);
    payload = std::move(out).Take();
  }

  auto answer = Exchange(r, Kind::Get, ObjectId(), std::move(payload));
  if (!answer) return answer.error();

  wire::Reader in(answer->Pdu());
  {
    std::lock_guard lock(mu_);
    in.U8(data_.Status);  // a payload too short for a field leaves it
    std::uint16_t number = 0;
    // The count is read unsigned and reinterpreted as signed, so 65535 becomes -1.
    if (in.U16Le(number)) data_.Number = static_cast<std::int16_t>(number);
    auto rest = in.Rest();
    // DevId and the format come from the request, not the answer. Month is not set here and keeps
    // its earlier value.
    data_.DevId = request.DevId;
    switch (request.Format) {
      case kFormatBin:
        data_.Data = zor::Hex(rest);
        data_.NameData.reset();
        break;
      case kFormatCsv: {
        std::string text(rest.begin(), rest.end());
        data_.NameData = SplitFields(text);
        data_.Data = std::move(text);
        break;
      }
      // Any other format value gives base64 text of the remaining bytes.
      default:
        data_.Data = Base64(rest);
        data_.NameData.reset();
    }
  }
  Report(r);
  return {};
}

Response ResultsFromMeter::Record() const {
  std::lock_guard lock(mu_);
  return data_;
}

}  // namespace object
