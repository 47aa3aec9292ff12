#pragma once
// The compound device operations of the WebSocket: the meter table with flat numbers, one flat
// number, the daylight-saving switch with its fixed rules, and a results reading over meters and
// months. The connection runs them (with progress and error messages); these do the work.

#include <string>

#include "api/session/instance.hpp"
#include "api/ws/long_operation.hpp"
#include "api/ws/ws_model.hpp"
#include "config/catalogue.hpp"
#include "object/results_value.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"

namespace api {

// An inbound record that lacks a part, or holds one, its handling cannot use ("badRequest").
extern const zor::Error ErrBadRequest;

// Reads the meter table; the serial number as the read's data makes the flats be filled in. A
// table in several portions is counted in "portions"; cancelled, the portions read so far are
// reported as the table.
zor::Error GetDeviceTable(instance& s, const GetDeviceTableModel& m, LongOperation& op);

// Stores the flat number of one meter in the flats file.
zor::Error SetFlat(const SetFlatModel& m);

// "dstEnable". On: the fixed rules (DstBegin, DstEnd), then the DstEnable switch. Off: only the
// switch.
zor::Error SwitchDst(instance& s, bool on);

// The months YYYY-MM from `from` to `to`; a text that is no such month counts as January of year 1.
std::chrono::year_month ResultsMonth(const std::string& text);

// The "deviceData" payload {"devId": [4 numbers], "data": [records]}; when the reading was
// cancelled, with the records read before.
struct FlashReading {
  zor::json::Json data;
  bool cancelled = false;
};

// Reads the results the descriptor's request asks for, counted in "months" for one meter and in
// "meters" over all. Readings of one session run one at a time.
zor::Result<FlashReading> ReadFlash(instance& s, const config::Object& descriptor,
                                    LongOperation& op);

}  // namespace api
