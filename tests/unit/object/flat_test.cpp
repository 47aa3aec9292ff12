// The flats file: its exact form, replacing entries, and what happens to a file that cannot be
// read.

#include "object/flat.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "scratch_dir.hpp"

namespace object::test {
namespace {

DeviceTableDataWithFlat Meter(std::array<std::uint8_t, 4> secondary, std::uint8_t type) {
  DeviceTableDataWithFlat d;
  d.SecondaryAddr = secondary;
  d.DeviceType = type;
  // Flat is set so the test shows that SetFlat stores its own text argument, not this field.
  d.Flat = "ignored";
  return d;
}

using FlatTest = ScratchDir;

TEST_F(FlatTest, WritesOneCompactLineWithKeysAscending) {
  // The file is one compact JSON object keyed by the eight-hex-digit number, ending in a newline;
  // the first argument of SetFlat does not appear in it.
  ASSERT_FALSE(SetFlat("SN", Meter({0x78, 0x56, 0x34, 0x12}, 7), "15"));
  EXPECT_EQ(ReadText("data/devices.txt"),
            "{\"12345678\":{\"number\":\"12345678\",\"deviceType\":7,\"flat\":\"15\"}}\n");

  ASSERT_FALSE(SetFlat("SN", Meter({0x01, 0, 0, 0}, 4), "<a&b>"));
  ASSERT_FALSE(SetFlat("other", Meter({0x78, 0x56, 0x34, 0x12}, 8), "16"));
  EXPECT_EQ(ReadText("data/devices.txt"),
            "{\"00000001\":{\"number\":\"00000001\",\"deviceType\":4,"
            "\"flat\":\"\\u003ca\\u0026b\\u003e\"},"
            "\"12345678\":{\"number\":\"12345678\",\"deviceType\":8,\"flat\":\"16\"}}\n");
  // Only devices.txt may remain in data, so any temporary file used for the write must be gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 1)
      << "no temporary file is left behind";

  auto map = GetFlat("");
  ASSERT_TRUE(map.ok()) << map.error().Text();
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("00000001").Flat, "<a&b>");
}

TEST_F(FlatTest, UnreadableFileIsKeptAside) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {{"broken JSON", "{\"12345678\":"}, {"not a map", "[1,2]"}, {"empty", ""}};
  // Within one second too, each is kept under its own name: none overwrites an earlier one.
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("data/devices.txt", c.content);
    // Each unreadable file is moved aside and replaced by one that holds only the new entry.
    ASSERT_FALSE(SetFlat("", Meter({1, 0, 0, 0}, 2), "3"));
    EXPECT_EQ(ReadText("data/devices.txt"),
              "{\"00000001\":{\"number\":\"00000001\",\"deviceType\":2,\"flat\":\"3\"}}\n");
    std::filesystem::remove("data/devices.txt");
    kept.push_back(c.content);
  }
  std::multiset<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator("data")) {
    const std::string name = e.path().filename().string();
    if (name == "devices.txt") continue;
    // devices.txt.YYYYMMDDhhmmss[-N].bad
    EXPECT_TRUE(name.starts_with("devices.txt.") && name.ends_with(".bad")) << name;
    // "devices.txt." is 12 characters long, so name[12] is the first character of the suffix.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[12]))) << name;
    found.insert(ReadText("data/" + name));
  }
  // Each kept content must appear exactly once, so no set-aside file overwrote another.
  EXPECT_EQ(found, std::multiset<std::string>(kept.begin(), kept.end()));
}

TEST_F(FlatTest, ReadingWithoutAFile) {
  auto map = GetFlat("");
  ASSERT_FALSE(map.ok());
  EXPECT_NE(map.error().Text().find("devices.txt"), std::string::npos);

  DeviceList table{Meter({1, 0, 0, 0}, 2)};
  table[0].Flat = "";
  // Without a file, both GetFlat and FillFlat fail, and FillFlat leaves the flats untouched.
  EXPECT_TRUE(FillFlat("", table));
  EXPECT_EQ(table[0].Flat, "");
}

TEST_F(FlatTest, WriteErrorIsReturned) {
  // A folder where the file should be: the new file cannot take its place.
  std::filesystem::create_directories("data/devices.txt/blocker");
  // A directory with content inside cannot be replaced by a file. SetFlat must fail naming the
  // file, leave the directory in place and leave no temporary file.
  zor::Error err = SetFlat("", Meter({1, 0, 0, 0}, 2), "3");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("devices.txt"), std::string::npos) << err.Text();
  EXPECT_TRUE(std::filesystem::is_directory("data/devices.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 1)
      << "no temporary file is left behind";
}

}  // namespace
}  // namespace object::test
