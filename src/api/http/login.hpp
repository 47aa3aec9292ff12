#pragma once
// HTTP Basic authentication against api.login: user name -> password hash in crypt(3) form
// (such as `openssl passwd -6` makes), checked with the system's crypt. Guessing is made slow: an
// unknown user costs as much as a wrong password, and a client address with repeated failures may
// try only once per pause.

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/password.hpp"
#include "zor/error.hpp"

namespace api {

// Failed logins per client address. Safe from any thread.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // Failures in a row an address may have before it is slowed down.
  static constexpr int kFreeFailures = 10;
  // The pause after the first failure beyond those; it doubles with each further one.
  static constexpr std::chrono::milliseconds kFirstPause{1000};
  static constexpr std::chrono::milliseconds kLongestPause{30000};

  // Whether `peer` may try now.
  bool MayTry(const boost::asio::ip::address& peer, Clock::time_point now = Clock::now());
  void Failed(const boost::asio::ip::address& peer, Clock::time_point now = Clock::now());
  void Succeeded(const boost::asio::ip::address& peer);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point next{};  // no attempt before this
    Clock::time_point last{};  // the last failure
  };
  void forgetOld(Clock::time_point now);

  std::mutex mu_;
  std::map<boost::asio::ip::address, Record> records_;
};

class Login {
 public:
  enum class Verdict { Ok, Refused, SlowedDown };

  // crypt(3) of a password with a setting (a whole hash will do); empty when it cannot.
  using Hasher =
      std::function<std::string(const std::string& password, const std::string& setting)>;

  // Fails with a message saying how to make a hash when a value is not one. `hash` is the
  // system's crypt but for tests that count what is hashed.
  static zor::Result<Login> New(const std::map<std::string, std::string>& users,
                                Hasher hash = platform::CryptPassword);

  // False when api.login is empty: then nobody needs to log in.
  bool Enabled() const { return !users_.empty(); }

  // Whether `authorization` ("Basic " + base64 of user:password) names a user with that
  // password. A Basic attempt that fails counts against `peer`; while `peer` is slowed down, its
  // credentials are not checked at all.
  Verdict Check(std::string_view authorization, const boost::asio::ip::address& peer) const;

  // The check alone, without the throttle.
  bool Check(std::string_view authorization) const;

 private:
  std::map<std::string, std::string> users_;
  Hasher hash_;
  std::string dummy_;  // a hash of the first user's kind, checked for unknown users
  std::shared_ptr<LoginThrottle> throttle_ = std::make_shared<LoginThrottle>();
};

}  // namespace api
