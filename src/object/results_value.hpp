#pragma once
// The meter results request (19 bytes on the wire), the request of a whole reading, and the
// results record that the browsers receive.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "object/device_table_data.hpp"
#include "object/wire.hpp"
#include "zor/json.hpp"

namespace object {

enum ResultType : std::uint8_t { kResultInfo = 0, kResultGet = 1 };
enum ResultFrom : std::uint8_t { kFromFlash = 0, kFromSdCard = 1 };
enum RecordsFormat : std::uint8_t { kFormatBin = 0, kFormatCsv = 1 };
// pduResponseStatus: 0 TRANSACTION_OK ... 7 DATA_READ_ERROR; carried, never acted on.

struct ResultsFromMeterRequest {
  std::uint8_t ResultType = 0;
  std::uint8_t ResultFrom = 0;
  DeviceTableData DevId;
  std::uint8_t Format = 0;
  std::uint16_t Year = 0;
  std::uint8_t Month = 0;
  std::uint16_t ResNumber = 0;  // counted from 1

  friend bool operator==(const ResultsFromMeterRequest&, const ResultsFromMeterRequest&) = default;
};

template <class V>
void Fields(V& v, ResultsFromMeterRequest& r) {
  using zor::json::Opt;
  v("result_type", r.ResultType, Opt::Text);
  v("result_from", r.ResultFrom, Opt::Text);
  v("dev_id", r.DevId);
  v("format", r.Format, Opt::Text);
  v("year", r.Year, Opt::Text);
  v("month", r.Month, Opt::Text);
  v("res_number", r.ResNumber, Opt::Text);
}

constexpr std::size_t kResultsRequestSize = 19;

void Put(wire::Writer& w, const ResultsFromMeterRequest& q);
// False, with `q` unchanged, when fewer than 19 bytes are left.
bool Get(wire::Reader& r, ResultsFromMeterRequest& q);

// A whole reading: one or all meters, a range of months. JSON only.
struct FromToRequest : ResultsFromMeterRequest {
  std::string RequestFrom;  // YYYY-MM
  std::string RequestTo;    // YYYY-MM
  bool AllDevices = false;
  bool ResultLast = false;
};

template <class V>
void Fields(V& v, FromToRequest& r) {
  Fields(v, static_cast<ResultsFromMeterRequest&>(r));
  v("requestFrom", r.RequestFrom);
  v("requestTo", r.RequestTo);
  v("allDevices", r.AllDevices);
  v("resultLast", r.ResultLast);
}

// A point in time written as RFC 3339 text in UTC; the zero value is 0001-01-01T00:00:00Z.
struct Timestamp {
  static constexpr std::chrono::sys_seconds kZero{
      std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};
  std::chrono::sys_seconds Time = kZero;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};
zor::json::Json JsonOut(const Timestamp& t);
void JsonIn(const zor::json::Json& v, Timestamp& t, const std::string& field);

// The results record of one answer of object 7.
struct Response {
  std::uint8_t Status = 0;
  std::int16_t Number = 0;
  // The result data in its JSON form: a text (BIN as hex, CSV as is) or base64 text of the bytes.
  zor::json::Json Data;
  std::optional<std::vector<std::string>> NameData;  // CSV fields; null otherwise
  DeviceTableData DevId;
  Timestamp Month;

  friend bool operator==(const Response&, const Response&) = default;
};

template <class V>
void Fields(V& v, Response& r) {
  using zor::json::Opt;
  v("status", r.Status, Opt::Text);
  v("number", r.Number, Opt::Text);
  v("data", r.Data);
  v("nameData", r.NameData);
  v("dev_id", r.DevId);
  v("month", r.Month);
}

}  // namespace object
