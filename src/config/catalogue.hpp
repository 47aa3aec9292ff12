#pragma once
// The three catalogues the browser application is driven by: the device menu, the list types and
// the interface texts. Each is built into the program and can be replaced by a file of the same
// name in ./dev, read afresh at every call so that an edited file takes effect without a restart.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zor/error.hpp"
#include "zor/json.hpp"

namespace config {

using Json = zor::json::Json;
using zor::json::Opt;

// The descriptor of one device object, as the menu names it and as it travels between browser and
// service. The flags are kept as any JSON value: "action" may be true or the key of a button label.
struct Object {
  std::uint8_t Id = 0;  // the device object's id (0..255)
  Json Set;
  Json Get;
  Json Action;
  Json Clear;
  std::optional<std::vector<std::string>> Buttons;
  Json Data;     // the value as last read; filled by the service in its replies
  Json Request;  // the argument of a read or write; filled by the browser
  bool Background = false;
};

template <typename V>
void Fields(V& v, Object& o) {
  v("id", o.Id);
  v("set", o.Set);
  v("get", o.Get);
  v("action", o.Action);
  v("clear", o.Clear);
  v("buttons", o.Buttons);
  v("data", o.Data);
  v("request", o.Request);
  v("background", o.Background, Opt::OmitEmpty);
}

// One node of the device menu.
struct Item {
  Json Le;  // the item's name; as a text also the key of its "device" text
  std::string Form;
  std::map<std::string, Json> Attr;
  std::vector<Item> C;      // child entries
  std::vector<Item> Items;  // sub-items shown together on the item's page
  std::optional<config::Object> Object;
};

template <typename V>
void Fields(V& v, Item& i) {
  v("le", i.Le, Opt::OmitEmpty);
  v("form", i.Form, Opt::OmitEmpty);
  v("attr", i.Attr, Opt::OmitEmpty);
  v("c", i.C, Opt::OmitEmpty);
  v("items", i.Items, Opt::OmitEmpty);
  v("object", i.Object, Opt::OmitEmpty);
}

struct DevConfig {
  std::vector<Item> Items;  // the top-level entries; what the browser receives
  Item SoftInfo;
  Item Ping;
};

template <typename V>
void Fields(V& v, DevConfig& d) {
  v("items", d.Items);
  v("softInfo", d.SoftInfo);
  v("ping", d.Ping);
}

// One list type: for "list", Items names a value list of the "items" texts.
struct Type {
  std::string Kind;
  std::string Items;
};

template <typename V>
void Fields(V& v, Type& t) {
  v("type", t.Kind);
  v("items", t.Items);
}

using Types = std::map<std::string, Type>;

// One text in the four languages; all four are always written.
struct Le {
  std::string En;
  std::string Ru;
  std::string Ua;
  std::string Pl;
};

template <typename V>
void Fields(V& v, Le& l) {
  v("en", l.En);
  v("ru", l.Ru);
  v("ua", l.Ua);
  v("pl", l.Pl);
}

using LeGroup = std::map<std::string, Le>;

// The whole text catalogue. A group missing from a replacement file stays absent (written as null).
struct LeCollection {
  std::optional<LeGroup> Device;
  std::optional<LeGroup> Ui;
  std::optional<LeGroup> Unit;
  std::optional<std::map<std::string, LeGroup>> Items;
};

template <typename V>
void Fields(V& v, LeCollection& c) {
  v("device", c.Device);
  v("ui", c.Ui);
  v("unit", c.Unit);
  v("items", c.Items);
}

// The device menu: "./dev/dev.json", else the built-in one.
zor::Result<DevConfig> DeviceConfig();

// The list types: "./dev/types.json", else the built-in ones.
zor::Result<Types> GetTypes();

// The interface texts. Without "./dev/le.json" the built-in catalogue, and nothing is written;
// with it, that file completed by leHelper from the device menu and written back.
zor::Result<LeCollection> GetLe();

// Adds to `le` an entry for every item of `items` (and, recursively, of their children "c") whose
// "le" is a text that has none yet, with that text in all four languages. Sub-items are not
// visited.
void leHelper(const std::vector<Item>& items, LeGroup& le);

// The exact text GetLe writes back: two-blank indentation, no final line feed.
std::string EncodeLeFile(const LeCollection& le);

}  // namespace config
