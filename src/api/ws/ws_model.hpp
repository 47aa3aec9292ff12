#pragma once
// The inbound WebSocket message: one JSON object in which every key is optional.

#include <cstdint>
#include <optional>
#include <string>

#include "config/catalogue.hpp"
#include "zor/json.hpp"

namespace api {

// The argument record of "setObject" and "actionObject": the request stays JSON text for the
// object to decode itself.
struct setObject {
  std::uint8_t Id = 0;
  zor::json::Json Request;  // any JSON value; handed on as its text
  bool Background = false;
  // "request" stood there as null (not merely absent): handed on as the text null, which the
  // objects take as their null rule.
  bool NullRequest = false;
};

template <typename V>
void Fields(V& v, setObject& s) {
  v("id", s.Id);
  v("request", s.Request);
  v("background", s.Background, zor::json::Opt::OmitEmpty);
}

struct SetFlatModel {
  std::string SerialNumber;
  zor::json::Json Item;
  std::string Flat;
};

template <typename V>
void Fields(V& v, SetFlatModel& s) {
  v("serialNumber", s.SerialNumber);
  v("item", s.Item);
  v("flat", s.Flat);
}

struct GetDeviceTableModel {
  std::string SerialNumber;
  std::optional<config::Object> Object;  // required; a message without it is refused
};

template <typename V>
void Fields(V& v, GetDeviceTableModel& g) {
  v("serialNumber", g.SerialNumber);
  v("object", g.Object);
}

struct ImageTransferModel {
  zor::json::Json Image;  // the firmware file as base64 text, null or an empty list
  std::int64_t Action = 0;
  // A transfer runs without progress messages unless this is false: pages that count the blocks
  // in the progress window ask for them, older ones show their own.
  std::optional<bool> Background;
};

template <typename V>
void Fields(V& v, ImageTransferModel& i) {
  v("image", i.Image);
  v("action", i.Action);
  v("background", i.Background);
}

struct WsModel {
  std::optional<std::string> Token;
  std::optional<config::Object> GetObject;
  std::optional<config::Object> ReadFlash;
  std::optional<setObject> SetObject;
  std::optional<bool> DstSwitch;
  std::optional<SetFlatModel> SetFlat;
  std::optional<GetDeviceTableModel> GetDeviceTable;
  std::optional<ImageTransferModel> ImageTransfer;
  std::optional<setObject> ActionObject;
  std::optional<config::Object> ClearObject;
  std::optional<std::string> Ports;
  std::optional<std::int64_t> Heartbeat;
  // true: stop this connection's long operations asked for before it.
  std::optional<bool> Cancel;
};

template <typename V>
void Fields(V& v, WsModel& m) {
  v("token", m.Token);
  v("getObject", m.GetObject);
  v("readFlash", m.ReadFlash);
  v("setObject", m.SetObject);
  v("dstEnable", m.DstSwitch);
  v("setFlat", m.SetFlat);
  v("getDeviceTable", m.GetDeviceTable);
  v("imageTransfer", m.ImageTransfer);
  v("actionObject", m.ActionObject);
  v("clearObject", m.ClearObject);
  v("ports", m.Ports);
  v("heartbeat", m.Heartbeat);
  v("cancel", m.Cancel);
}

// Reads one inbound message. Nesting deeper than a sane limit is refused, so that no later step
// recurses through a hostile message. The text is let go of as soon as it is parsed: a firmware
// image is held by the text, then by the parsed tree, then by the record, never by all three.
zor::Error DecodeWsModel(std::string text, WsModel& out);

}  // namespace api
