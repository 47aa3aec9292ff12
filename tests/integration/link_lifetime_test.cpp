// The life of a session's device link: racing connects of one session, and how the end of a link
// shows to browsers that arrive later and to the operations asked after it.

#include <gtest/gtest.h>

#include <future>

#include "api/ports/ports.hpp"
#include "devsim/simulator.hpp"
#include "link_fixture.hpp"

namespace {

using namespace linktest;
using zor::json::Json;

TEST(LinkLife, RacingConnectsOfOneSessionLeaveOneLinkAndTheLoserIsSuperseded) {
  Rig rig;
  devsim::Options o;
  o.tcp = "127.0.0.1:0";
  auto other = devsim::Simulator::Start(o);
  ASSERT_TRUE(other.ok()) << other.error().Text();
  Json toOther = rig.NetSettings();
  toOther["netPort"] = (*other)->Port();
  const std::string otherName = "127.0.0.1:" + std::to_string((*other)->Port());
  const auto shares = [&] {
    return api::portList().Shares(rig.NetName()) + api::portList().Shares(otherName);
  };

  // Two tabs of one session connect to two devices at once.
  auto tabA = rig.Browser("race"), tabB = rig.Browser("race");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    const auto post = [&](Json settings) {
      return std::async(std::launch::async, [&rig, start, settings] {
        start.wait();
        return rig.Connect("race", settings);
      });
    };
    auto a = post(rig.NetSettings()), b = post(toOther);
    go.set_value();
    const auto replies = {a.get(), b.get()};
    int linked = 0;
    for (const auto& r : replies) {
      if (r.result_int() == 200) {
        ++linked;
      } else {
        EXPECT_EQ(Json::parse(r.body()), Json({{"error", "superseded"}}));
      }
    }
    EXPECT_GE(linked, 1);
    EXPECT_EQ(shares(), 1u) << "exactly one link, holding one share";
    EXPECT_TRUE(rig.Session("race")->Linked());
    if (round % 2) {
      ASSERT_EQ(rig.Connect("race", Json::object(), false).result_int(), 200);
      EXPECT_EQ(shares(), 0u) << "no share left after disconnect";
    }
    Drain(*tabA, std::chrono::milliseconds(20));
    Drain(*tabB, std::chrono::milliseconds(20));
  }
  tabA.reset();
  tabB.reset();
  for (int i = 0; i < 100 && shares() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(shares(), 0u) << "no share left after the tabs closed";
}

// The greeting's "connected" of a browser that arrives now.
Json greetedConnected(Rig& rig, const std::string& token) {
  apitest::WsClient ws(rig.server.port);
  EXPECT_TRUE(ws.Open());
  ws.Send(Json{{"token", token}}.dump());
  auto got = Until(ws, [](const Json& m) { return m.at("code") == "connected"; });
  return got.empty() ? Json() : got.back().at("data");
}

TEST(LinkLife, AfterTheLinkEndsPagesAreGreetedUnlinkedAndOperationsAnswerNotConnected) {
  struct Case {
    const char* name;
    bool deviceHangsUp;  // else the browser disconnects
  };
  for (const Case c : {Case{"the device hangs up", true}, Case{"disconnect", false}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto ws = rig.Browser("ended");
    rig.Link("ended", *ws);
    if (c.deviceHangsUp) {
      rig.sim->Stop();
    } else {
      ASSERT_EQ(rig.Connect("ended", Json::object(), false).result_int(), 200);
    }
    auto end = Until(*ws, [](const Json& m) { return m.at("code") == "connected"; });
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back().at("data"), false);

    // A page that opens or reloads now (the service may not have seen the end yet).
    EXPECT_EQ(greetedConnected(rig, "ended"), false);

    ws->Send(R"({"getObject":{"id":1,"background":true}})");
    auto got = Until(*ws, [](const Json& m) { return m.at("code") == "errorText"; });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Json::parse(R"({"code":"errorText","data":"ui.notConnected"})"));
    auto reply = rig.Post("/get", "ended", R"({"id":1})");
    EXPECT_EQ(reply.result_int(), 500);
    EXPECT_EQ(Json::parse(reply.body()), Json::parse(R"({"error":"notConnected"})"));
    EXPECT_EQ(api::portList().Shares(rig.NetName()), 0u);
  }
}

}  // namespace
