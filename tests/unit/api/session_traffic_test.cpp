// A session's traffic lines reach each browser in the order they were logged, and the lines of one
// exchange (the request and its answer, or the request and its time-out) in one batch.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "api/ports/ports.hpp"
#include "api/session/instance.hpp"
#include "api/session/traffic.hpp"
#include "support/memory_stream.hpp"
#include "zor_simple/object.hpp"

namespace {

using namespace std::chrono_literals;
using teststream::Bytes;
using Batch = std::vector<std::string>;

// One browser connection of the session: what it was sent, batch by batch, as "code data".
class Browser {
 public:
  api::WriteFunc Func() {
    return [this](std::vector<api::WsConn::Message> batch) {
      Batch texts;
      for (const auto& m : batch) {
        auto j = zor::json::Json::parse(*m);
        const auto& data = j.at("data");
        texts.push_back(j.at("code").get<std::string>() + " " +
                        (data.is_string() ? data.get<std::string>() : data.dump()));
      }
      std::lock_guard lock(mu_);
      batches_.push_back(std::move(texts));
      return zor::Error();
    };
  }
  // The batches once `count` messages have come (or after two seconds).
  std::vector<Batch> Batches(std::size_t count) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mu_);
        std::size_t n = 0;
        for (const auto& b : batches_)
          n += b.size();
        if (n >= count) return batches_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mu_);
    return batches_;
  }

 private:
  std::mutex mu_;
  std::vector<Batch> batches_;
};

struct Rig {
  api::ports registry;
  std::shared_ptr<teststream::MemoryStream> port = std::make_shared<teststream::MemoryStream>();
  api::instance session;
  Browser browser;

  explicit Rig(int repeat) {
    session.Subscribe(&browser, browser.Func());
    auto link = session.Connect(
        registry, "mem",
        [this](bool) -> zor::Result<std::shared_ptr<io::Stream>> {
          return std::shared_ptr<io::Stream>(port);
        },
        100ms, repeat);
    EXPECT_TRUE(link.ok());
  }
  ~Rig() { session.Disconnect(); }
};

const std::string kSent = "log <-- 1A 06 00 00 01 CD A6";  // the serial-number read

TEST(SessionTraffic, AnAnsweredReadsLinesGoOutTogetherBeforeItsData) {
  Rig rig(0);
  const Bytes answer = zor_simple::NewObject(zor_simple::Request::Get, 1, std::nullopt,
                                             zor_simple::NewPdu(Bytes{'V', 'T', '1'}))
                           .Next()
                           .bytes;
  std::thread device([&] {
    if (rig.port->Written().recv()) rig.port->Feed(answer);
  });
  auto got = rig.session.GetObject(1, {}, nullptr);
  device.join();
  ASSERT_TRUE(got.ok()) << got.error().Text();

  const auto batches = rig.browser.Batches(3);
  Batch all;
  for (const auto& b : batches)
    all.insert(all.end(), b.begin(), b.end());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], kSent);
  EXPECT_EQ(all[1], "log " + api::TrafficLine(logger::Rx{answer}));
  EXPECT_EQ(all[2].substr(0, 13), R"(data {"id":1,)");
  EXPECT_EQ(Batch(batches.front().begin(), batches.front().begin() + 2), (Batch{all[0], all[1]}));
}

TEST(SessionTraffic, EachTimedOutAttemptGoesOutWithItsTimeout) {
  Rig rig(1);
  EXPECT_EQ(rig.session.GetObject(1, {}, nullptr).error(), zor_simple::ErrTimeOut);
  const auto batches = rig.browser.Batches(4);
  EXPECT_EQ(batches, (std::vector<Batch>{{kSent, "log timeout"}, {kSent, "log timeout"}}));
}

}  // namespace
