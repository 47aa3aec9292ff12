// The catalogues: built-in content, replacement files in ./dev, and the rewrite of ./dev/le.json.

#include "config/catalogue.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zor::json::Json;

// Runs each test in a fresh working directory, since the catalogues are looked up in ./dev.
class Catalogue : public testing::Test {
 protected:
  // The pid and test name keep parallel runs and separate tests out of each other's directories;
  // remove_all first clears anything left by a crashed run.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ =
        fs::temp_directory_path() / ("vetra-catalogue-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // The old directory is restored before removal, so the process never sits in a deleted working
  // directory.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Creates dev only on demand, so tests that never put a file can check that dev does not exist;
  // the stream is a temporary, closed and flushed before the next statement.
  static void put(const std::string& name, const std::string& text) {
    fs::create_directories("dev");
    std::ofstream("dev/" + name, std::ios::binary) << text;
  }
  // Returns an empty string when the file cannot be opened.
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path old_, dir_;
};

// The encoded text is compared byte for byte, so key order and the null fields are part of what is
// checked.
TEST_F(Catalogue, BuiltInMenuIsWrittenWithOnlyItsPresentKeys) {
  auto menu = config::DeviceConfig();
  ASSERT_TRUE(menu) << menu.error().Text();
  ASSERT_EQ(menu->Items.size(), 3u);
  // Items carry only their present keys; objects always "id" through "request"; parked "object_"
  // descriptors are gone.
  EXPECT_EQ(
      zor::json::Encode(menu->Items[0]),
      R"({"le":"Identification","form":"menuDevice","c":[)"
      R"({"le":"DevSerialNumber","attr":{"header":true},"object":{"id":1,"set":null,"get":true,"action":null,)"
      R"("clear":null,"buttons":null,"data":null,"request":null}},)"
      R"({"le":"DevFwVersion","object":{"id":2,"set":null,"get":true,"action":null,"clear":null,"buttons":null,)"
      R"("data":null,"request":null}},)"
      R"({"le":"DevRestart","form":"restart"}]})");
  // Converted to Json for indexed access into nested children.
  const Json all = zor::json::ToJson(menu->Items);
  EXPECT_EQ(all[1]["c"][1]["items"][0]["object"]["buttons"], Json::parse(R"(["setSystemTime"])"));
  EXPECT_EQ(all[1]["c"][1]["items"][2],
            Json::parse(R"({"le":"DstBegin","form":"DateTimeWildcard"})"));
  EXPECT_EQ(all[1]["c"][2]["object"]["action"], "scheduleRead");
  EXPECT_EQ(all[2]["c"][0]["object"],
            Json::parse(R"({"id":6,"set":null,"get":true,"action":"rebuild","clear":true,
                                                     "buttons":null,"data":null,"request":null})"));
  // Reading the built-in menu creates nothing in the working directory.
  EXPECT_FALSE(fs::exists("dev"));
}

TEST_F(Catalogue, BuiltInTypesAndTexts) {
  auto types = config::GetTypes();
  ASSERT_TRUE(types);
  // These counts pin the size of the built-in content; changing it means changing them.
  EXPECT_EQ(types->size(), 11u);
  auto le = config::GetLe();
  ASSERT_TRUE(le) << le.error().Text();
  ASSERT_TRUE(le->Device && le->Ui && le->Unit && le->Items);
  EXPECT_EQ(le->Device->size(), 33u);
  EXPECT_EQ(le->Ui->size(), 179u);
  EXPECT_TRUE(le->Ui->contains("badRequest"));
  EXPECT_TRUE(le->Ui->contains("cancelled"));
  EXPECT_TRUE(le->Unit->empty());
  // Every list type names a value list, and every text exists in all four languages.
  for (const auto& [name, type] : *types) {
    EXPECT_EQ(type.Kind, "list");
    EXPECT_TRUE(le->Items->contains(type.Items)) << type.Items;
  }
  // EXPECT inside the lambda reports the key of any text that lacks one of the four languages.
  auto complete = [](const config::LeGroup& group) {
    for (const auto& [key, text] : group)
      EXPECT_TRUE(!text.En.empty() && !text.Ru.empty() && !text.Ua.empty() && !text.Pl.empty())
          << key;
  };
  complete(*le->Device);
  complete(*le->Ui);
  for (const auto& [name, list] : *le->Items)
    complete(list);
  const auto& ui = *le->Ui;
  // The two texts the service sends itself read as sentences in every language.
  EXPECT_EQ(zor::json::Encode(ui.at("connecting")),
            R"({"en":"Connecting to the device…","ru":"Подключение к устройству…",)"
            R"("ua":"Підключення до пристрою…","pl":"Łączenie z urządzeniem…"})");
  EXPECT_EQ(ui.at("timeout").Pl, "Urządzenie nie odpowiedziało na czas.");
  EXPECT_FALSE(ui.at("notConnected").Ru.empty());
  EXPECT_FALSE(fs::exists("dev")) << "the built-in catalogue is never written out";
}

// Nothing is cached: a file put after the first call is read at the next one.
TEST_F(Catalogue, ReplacementFilesTakeEffectAtTheNextCall) {
  auto before = config::DeviceConfig();
  ASSERT_TRUE(before);
  put("dev.json",
      R"({"items":[{"le":"Extra","object_":{"id":99}},{"le":"Z","object":{"id":5,"background":true}}]})");
  auto menu = config::DeviceConfig();
  ASSERT_TRUE(menu);
  // The parked "object_" leaves only "le"; an object with just id and background gets every
  // standard key as null, with background after them.
  EXPECT_EQ(
      zor::json::Encode(menu->Items),
      R"([{"le":"Extra"},{"le":"Z","object":{"id":5,"set":null,"get":null,"action":null,"clear":null,)"
      R"("buttons":null,"data":null,"request":null,"background":true}}])");
  put("types.json", R"({"odd":{"type":"range","items":"x"}})");
  auto types = config::GetTypes();
  ASSERT_TRUE(types);
  // A replacement types file replaces the built-in types entirely, so only its one entry remains.
  ASSERT_EQ(types->size(), 1u);
  EXPECT_EQ(types->at("odd").Kind, "range");
}

TEST_F(Catalogue, ReplacementThatDoesNotDecodeFails) {
  // Three forms that fail: text that is not JSON, an object id the decoder refuses, and items
  // given as an object instead of an array.
  for (const std::string bad :
       {"not json", R"({"items":[{"object":{"id":256}}]})", R"({"items":{}})"}) {
    put("dev.json", bad);
    EXPECT_FALSE(config::DeviceConfig()) << bad;
    // While no le.json exists, the built-in texts are used and the broken menu is not read; once
    // le.json exists, completing it reads the menu, so it fails too; removing it resets the next
    // iteration.
    EXPECT_TRUE(config::GetLe()) << "the built-in texts do not read the menu";
    put("le.json", "{}");
    EXPECT_FALSE(config::GetLe()) << "completing a replacement needs the menu";
    fs::remove("dev/le.json");
  }
  // A text whose language value is not a string fails to decode.
  put("le.json", R"({"device":{"x":{"en":5}}})");
  EXPECT_FALSE(config::GetLe());
}

TEST_F(Catalogue, LeFileIsCompletedAndRewrittenExactly) {
  put("le.json", R"({"device":{}})");
  auto le = config::GetLe();
  ASSERT_TRUE(le);
  // Builds the expected file: the menu's labels become device keys in ascending order, each
  // language set to the key itself, with two-space indentation, groups missing from the file
  // written as null, and no final newline.
  std::string want = "{\n  \"device\": {\n";
  const std::vector<std::string> keys = {
      "Config",      "DateTime", "DevFwVersion",   "DevMode",       "DevRestart", "DevSerialNumber",
      "DeviceTable", "Devices",  "Identification", "ImageTransfer", "Results",    "Schedule"};
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& k = keys[i];
    // A comma follows every entry but the last.
    want += "    \"" + k + "\": {\n      \"en\": \"" + k + "\",\n      \"ru\": \"" + k +
            "\",\n      \"ua\": \"" + k + "\",\n      \"pl\": \"" + k + "\"\n    }" +
            (i + 1 < keys.size() ? ",\n" : "\n");
  }
  want += "  },\n  \"ui\": null,\n  \"unit\": null,\n  \"items\": null\n}";
  EXPECT_EQ(read("dev/le.json"), want);
  EXPECT_EQ(le->Device->size(), keys.size());
  // Only le.json remains in dev, so the temporary file used for the rewrite is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator("dev"), {}), 1) << "no temporary file is left";
}

TEST_F(Catalogue, LeRewriteKeepsTextsEscapesAndOrder) {
  put("le.json", R"({"unit":{},"items":{"b":{"2":{"en":"x"}},"a":{}},
                     "device":{"Config":{"pl":"Konfiguracja","en":"<Mine & yours>"},"zeta":{},"Zeta":{}}})");
  auto le = config::GetLe();
  ASSERT_TRUE(le);
  // Existing texts are kept; only missing keys and languages are added, missing languages as empty
  // strings.
  EXPECT_EQ(le->Device->at("Config").En, "<Mine & yours>");  // never overwritten
  const std::string text = read("dev/le.json");
  EXPECT_NE(text.find(R"("en": "\u003cMine \u0026 yours\u003e",)"
                      "\n"
                      R"(      "ru": "",)"),
            std::string::npos);
  // An empty group stays an empty object, and item lists are sorted, a before b.
  EXPECT_NE(text.find("\"unit\": {},\n  \"items\": {\n    \"a\": {},\n    \"b\": {"),
            std::string::npos);
  // Keys in ascending byte order: upper case before lower case.
  EXPECT_LT(text.find("\"Zeta\""), text.find("\"zeta\""));
  // "Results", added from the menu, sorts before "Zeta" because the order is by byte value.
  EXPECT_LT(text.find("\"Results\""), text.find("\"Zeta\""));
  EXPECT_NE(text.back(), '\n');
  // A second call finds nothing to add and writes the same text.
  ASSERT_TRUE(config::GetLe());
  EXPECT_EQ(read("dev/le.json"), text);
}

// Every greeting reads and rewrites le.json at once: a reader never sees a half-made file, and no
// rewrite publishes another one's unfinished temporary file.
TEST_F(Catalogue, ConcurrentRewritesNeverExposeAnEmptyFile) {
  put("le.json", R"({"device":{}})");
  // 12 threads times 40 calls gives 480 reads; a failure is either an error or a device group
  // without Identification, which a reader would see if it caught a half-written file.
  constexpr int kThreads = 12, kCalls = 40;
  std::atomic<int> failures{0};
  std::string firstFailure;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        auto le = config::GetLe();
        if (le && le->Device && le->Device->contains("Identification")) continue;
        // The atomic increment lets exactly one thread see zero and record the first failure's
        // text; the rest are only counted.
        if (failures++ == 0) {
          std::lock_guard lock(mu);
          firstFailure = le ? "texts incomplete" : le.error().Text();
        }
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures, 0) << "of " << kThreads * kCalls << "; first: " << firstFailure;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("dev"))
    left.push_back(entry.path().filename().string());
  // Iteration order does not matter, since exactly one entry is expected.
  EXPECT_EQ(left, std::vector<std::string>{"le.json"}) << "no temporary file is left behind";
}

// A group missing from the file is created and filled from the menu, while the groups already
// there are kept.
TEST_F(Catalogue, LeFileWithoutDeviceGroupGetsOne) {
  put("le.json", R"({"ui":{"x":{"en":"y"}}})");
  auto le = config::GetLe();
  ASSERT_TRUE(le);
  ASSERT_TRUE(le->Device);
  EXPECT_TRUE(le->Device->contains("Identification"));
  EXPECT_EQ(le->Ui->at("x").En, "y");
}

// leHelper adds an entry for each string label among the C children, with all four languages set
// to the label; the Items sub-list and the numbered label are skipped, and the existing Top text
// is kept, which leaves two entries.
TEST(LeHelper, VisitsChildrenButNotSubItems) {
  config::Item leaf;
  leaf.Le = "Leaf";
  config::Item sub;
  sub.Le = "Sub";
  config::Item numbered;
  numbered.Le = 5;
  config::Item top;
  top.Le = "Top";
  top.C = {leaf, numbered};
  top.Items = {sub};
  config::LeGroup group{{"Top", {"kept", "", "", ""}}};
  config::leHelper({top}, group);
  EXPECT_EQ(group.size(), 2u);
  EXPECT_EQ(group.at("Top").En, "kept");
  EXPECT_EQ(zor::json::Encode(group.at("Leaf")),
            R"({"en":"Leaf","ru":"Leaf","ua":"Leaf","pl":"Leaf"})");
}

}  // namespace
