/*
 * Checks how config::LoadApp reads a JSON file and fills the record returned by config::App().
 * WriteConfig gives each case its own temporary directory holding a config.json. Each test loads
 * that directory as a path prefix, then either looks for a field path or message inside the
 * returned error text, or reads the loaded fields back from config::App(). Every test gets its
 * values through that one shared record, so each load is checked against what the previous load
 * left behind.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each case loads from a directory of its own, given as a prefix with its separator.
std::string WriteConfig(const std::string& name, const char* text) {
  // The process id and the case name keep directories apart, both between cases and between
  // concurrent test runs; the trailing slash is needed because LoadApp appends "config.json"
  // straight onto the prefix it is given.
  std::string dir =
      (fs::temp_directory_path() / ("vetra-config-" + std::to_string(::getpid()) + "-" + name))
          .string() +
      "/";
  fs::create_directories(dir);
  // A null text creates the directory with no config.json in it, which is how the "missing file"
  // case gets its error.
  if (text) std::ofstream(dir + "config.json") << text;
  return dir;
}

}  // namespace

TEST(LoadApp, ReadingRules) {
  // One row per file text: when error is null, the load must succeed and the remaining columns are
  // compared with the loaded record; otherwise only the error text is checked.
  struct Case {
    const char* name;
    const char* text;   // nullptr: no file
    const char* error;  // part of the error text; nullptr when the load succeeds
    std::int64_t port;  // expected when it succeeds
    const char* host;
    bool toFile;
    size_t mappings;
  };
  // The rows run in order against one shared record, so they also check that a successful load
  // resets absent fields: "unknown keys ignored" leaves port 1, and the next row, "null counts as
  // absent", must read port 0 and an empty host again. Type errors name the full path of the bad
  // value, down to indexes such as "mapping[0].serial_ports[0]".
  const Case cases[] = {
      {"only an empty log object", R"({"log":{}})", nullptr, 0, "", false, 0},
      {"all keys",
       R"({"log":{"to_file":true,"debug":true,"log":true},"api":{"port":8080,"host":"h:1",)"
       R"("https":"d.example","login":{"u":"p"}},"mapping":[{"serial_ports":["COM1","COM2"],)"
       R"("tcp_port":":4001"},{"serial_ports":[],"tcp_port":""}]})",
       nullptr, 8080, "h:1", true, 2},
      {"keys in other letter case", R"({"LOG":{"To_File":true},"Api":{"PORT":81}})", nullptr, 81,
       "", true, 0},
      {"unknown keys ignored", R"({"log":{},"colour":"red","api":{"port":1,"x":[]}})", nullptr, 1,
       "", false, 0},
      {"null counts as absent", R"({"log":null,"api":{"port":null,"host":null},"mapping":null})",
       nullptr, 0, "", false, 0},
      {"negative port loads", R"({"api":{"port":-5}})", nullptr, -5, "", false, 0},
      {"a second value is ignored", R"({"api":{"port":2}}{"api":{"port":"bad"}})", nullptr, 2, "",
       false, 0},
      {"port as text", R"({"api":{"port":"8080"}})", "api.port", 0, "", false, 0},
      {"host as number", R"({"api":{"host":5}})", "api.host", 0, "", false, 0},
      {"flag as text", R"({"log":{"debug":"yes"}})", "log.debug", 0, "", false, 0},
      {"login value not a text", R"({"api":{"login":{"u":1}}})", "api.login.u", 0, "", false, 0},
      {"serial port not a text", R"({"mapping":[{"serial_ports":[1]}]})",
       "mapping[0].serial_ports[0]", 0, "", false, 0},
      {"empty file", "", "unexpected end of input", 0, "", false, 0},
      {"not JSON", "port=80", "parse error", 0, "", false, 0},
      {"missing file", nullptr, "config.json", 0, "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = WriteConfig(c.name, c.text);
    // A truthy zor::Error means the load failed; Text() carries the message the rows search in.
    zor::Error err = config::LoadApp(dir);
    if (c.error) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Text().find(c.error), std::string::npos) << err.Text();
    } else {
      ASSERT_FALSE(err) << err.Text();
      const auto& app = config::App();
      EXPECT_EQ(app.Api.Port, c.port);
      EXPECT_EQ(app.Api.Host, c.host);
      EXPECT_EQ(app.LogFlags().ToFile, c.toFile);
      EXPECT_EQ(app.Mapping.size(), c.mappings);
    }
    // The directory is removed only at the end of an iteration, so a failed ASSERT leaves it
    // behind in the temp directory.
    fs::remove_all(dir);
  }
}

TEST(LoadApp, KeepsEveryFieldAndLeavesTheRecordUntouchedOnFailure) {
  std::string dir =
      WriteConfig("full", R"({"log":{"to_file":false,"debug":true,"log":true},)"
                          R"("api":{"https":"d.example","login":{"u":"p"}},)"
                          R"("mapping":[{"serial_ports":["COM3","COM4"],"tcp_port":":4001"}]})");
  // The first load must succeed and fill every field that the later expectations read.
  ASSERT_FALSE(config::LoadApp(dir));
  std::string bad = WriteConfig("bad", R"({"api":{"https":1}})");
  // This load fails because "https" is a number, and the expectations below still see the values
  // from the first file, so a failed load must not touch the record even partly.
  ASSERT_TRUE(config::LoadApp(bad));

  const auto& app = config::App();
  EXPECT_TRUE(app.LogFlags().Debug);
  EXPECT_TRUE(app.LogFlags().Log);
  EXPECT_EQ(app.Api.Https, "d.example");
  EXPECT_EQ(app.Api.Login.at("u"), "p");
  ASSERT_EQ(app.Mapping.size(), 1u);
  EXPECT_EQ(app.Mapping[0].SerialPorts, (std::vector<std::string>{"COM3", "COM4"}));
  EXPECT_EQ(app.Mapping[0].TcpPort, ":4001");
  fs::remove_all(dir);
  fs::remove_all(bad);
}

TEST(LoadApp, MappingLineSettings) {
  std::string dir = WriteConfig(
      "line", R"({"mapping":[{"serial_ports":["COM1"]},{"serial_ports":["COM2"],"baud":2400,)"
              R"("data_bits":7,"parity":"even","stop_bits":2,"flow":"rtscts","rfc2217":true},)"
              R"({"data_bits":5,"parity":"space","stop_bits":1.5,"flow":"xonxoff"}]})");
  ASSERT_FALSE(config::LoadApp(dir));
  const auto& m = config::App().Mapping;
  ASSERT_EQ(m.size(), 3u);
  // The first mapping has no line keys, so it must equal a default-built config::Line, whose baud
  // is 115200.
  EXPECT_EQ(m[0].Line, config::Line{}) << "without the keys, as before";
  EXPECT_EQ(m[0].Line.Baud, 115200u);
  EXPECT_FALSE(m[0].Rfc2217);
  EXPECT_EQ(m[1].Line, (config::Line{2400, 7, config::LineParity::Even, config::LineStop::Two,
                                     config::LineFlow::RtsCts}));
  EXPECT_TRUE(m[1].Rfc2217);
  // The third mapping has no baud and no serial_ports, yet it loads: the baud takes its default,
  // and 1.5 stop bits are accepted together with 5 data bits.
  EXPECT_EQ(m[2].Line, (config::Line{115200, 5, config::LineParity::Space,
                                     config::LineStop::OnePointFive, config::LineFlow::XonXoff}));
  fs::remove_all(dir);

  // Each bad entry is placed in the second mapping, behind a valid first one that sets baud 9600,
  // so the error must name index 1 and not just the field name.
  const struct {
    const char* entry;
    const char* field;
  } bad[] = {
      {R"("baud":0)", "mapping[1].baud"},
      {R"("baud":-9600)", "mapping[1].baud"},
      {R"("baud":"9600")", "mapping[1].baud"},
      {R"("baud":5000000)", "mapping[1].baud"},
      {R"("data_bits":4)", "mapping[1].data_bits"},
      {R"("data_bits":9)", "mapping[1].data_bits"},
      {R"("parity":"EVEN")", "mapping[1].parity"},
      {R"("parity":1)", "mapping[1].parity"},
      {R"("stop_bits":3)", "mapping[1].stop_bits"},
      {R"("stop_bits":"1")", "mapping[1].stop_bits"},
      {R"("stop_bits":1.5)", "mapping[1].stop_bits"},  // needs 5 data bits
      {R"("flow":"hardware")", "mapping[1].flow"},
      {R"("rfc2217":"yes")", "mapping[1].rfc2217"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.entry);
    // The text is built as {"mapping":[{"baud":9600},{"serial_ports":["COM2"],<entry>}]}, and the
    // entry is the only key that varies.
    const std::string text =
        std::string(R"({"mapping":[{"baud":9600},{"serial_ports":["COM2"],)") + c.entry + "}]}";
    dir = WriteConfig("line-bad", text.c_str());
    zor::Error err = config::LoadApp(dir);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Text().find(c.field), std::string::npos) << err.Text();
    fs::remove_all(dir);
  }
}

TEST(LoadApp, FileNameIsThePrefixFollowedDirectlyByConfigJson) {
  std::string dir = WriteConfig("prefix", nullptr);
  std::ofstream(dir + "abcconfig.json") << R"({"api":{"port":7}})";
  // The prefix "<dir>/abc" makes LoadApp read "<dir>/abcconfig.json", with no separator added
  // between the two.
  ASSERT_FALSE(config::LoadApp(dir + "abc"));
  EXPECT_EQ(config::App().Api.Port, 7);
  fs::remove_all(dir);
}

TEST(LoadApp, HttpsSettingsHaveDefaultsAndCanBeSet) {
  std::string dir = WriteConfig("https-defaults", R"({"api":{"https":"d.example"}})");
  ASSERT_FALSE(config::LoadApp(dir));
  // Only "https" is set, so https_port, acme_directory and acme_root all come from their defaults.
  EXPECT_EQ(config::App().Api.HttpsPort, 443);
  EXPECT_EQ(config::App().Api.AcmeDirectory, "https://acme-v02.api.letsencrypt.org/directory");
  EXPECT_EQ(config::App().Api.AcmeRoot, "");
  fs::remove_all(dir);

  dir = WriteConfig("https-set", R"({"api":{"https_port":8443,"acme_directory":"https://ca/dir",)"
                                 R"("acme_root":"roots.pem"}})");
  ASSERT_FALSE(config::LoadApp(dir));
  EXPECT_EQ(config::App().Api.HttpsPort, 8443);
  EXPECT_EQ(config::App().Api.AcmeDirectory, "https://ca/dir");
  EXPECT_EQ(config::App().Api.AcmeRoot, "roots.pem");
  fs::remove_all(dir);
}
