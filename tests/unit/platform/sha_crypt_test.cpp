// The SHA crypt the Windows build checks passwords with, against this system's crypt(3).

#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/password.hpp"

namespace {

std::string SystemCrypt(const std::string& password, const std::string& setting) {
  crypt_data data{};
  const char* out = crypt_r(password.c_str(), setting.c_str(), &data);
  return out ? out : "";
}

TEST(ShaCrypt, MatchesTheSystemCrypt) {
  struct Case {
    std::string password;
    std::string setting;
  };
  // Passwords around the digest lengths (32, 64) and empty; default and explicit rounds, rounds
  // below the minimum (refused), salts longer than 16 and ending the setting.
  const Case cases[] = {
      {"secret", "$6$saltsalt$"},
      {"", "$6$x$"},
      {"Hello world!", "$6$rounds=10000$saltstringsaltstring"},
      {std::string(64, 'p'), "$6$rounds=1000$abcdefghijklmnop$"},
      {std::string(65, 'q'), "$6$rounds=10$short$"},
      {"\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", "$6$ua$"},
      {"secret", "$5$saltsalt$"},
      {std::string(33, 'r'), "$5$rounds=5001$toolongsaltstring$"},
      {"x", "$5$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " " + c.setting);
    const std::string want = SystemCrypt(c.password, c.setting);
    ASSERT_FALSE(want.empty());
    if (want[0] == '*') {
      EXPECT_EQ(platform::ShaCrypt(c.password, c.setting), "");
      continue;
    }
    EXPECT_EQ(platform::ShaCrypt(c.password, c.setting), want);
    // A whole hash serves as the setting, as in api.login.
    EXPECT_EQ(platform::ShaCrypt(c.password, want), want);
  }
}

TEST(ShaCrypt, RefusesOtherMethodsAndMalformedRounds) {
  for (const char* setting : {"$1$salt$", "$y$j9T$salt$", "plain", "", "$6$rounds=$x$",
                              "$6$rounds=12x$x$", "$6$rounds=5000"}) {
    EXPECT_EQ(platform::ShaCrypt("secret", setting), "") << setting;
  }
}

}  // namespace
