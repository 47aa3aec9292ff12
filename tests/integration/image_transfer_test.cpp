// Firmware image transfer end to end: a browser's WebSocket messages through the real service and
// a real dispatcher to the device simulator, which checks the image's CRC-32 when asked to verify.

#include <gtest/gtest.h>

#include <algorithm>

#include "devsim/crc32.hpp"
#include "link_fixture.hpp"
#include "object/any.hpp"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using apitest::WsClient;
using zor::json::Json;
using Bytes = std::vector<std::uint8_t>;

// A browser of the session "fw", linked to the simulator through "/connect", with every request
// to object 13 recorded from here on.
std::unique_ptr<WsClient> Linked(Rig& rig) {
  auto ws = rig.Browser("fw");
  rig.Link("fw", *ws);
  Drain(*ws);
  // Recording starts only after Link and Drain, so requests made while linking are not part of
  // what Requests returns.
  rig.sim->device().RecordRequests(13);
  return ws;
}

// What reached object 13 since the last call, one line per request: kind and payload in hex,
// blocks shortened to their number and length.
std::vector<std::string> Requests(Rig& rig) {
  std::vector<std::string> lines;
  for (const auto& q : rig.sim->device().Recorded()) {
    char line[64];
    // A write whose payload starts with 8 is shown as a block: bytes 1 and 2 give its number, low
    // byte first, and the data follows a 5-byte prefix. An action starting with 9 shows bytes 33
    // to 36 as the size, so Image(600) gives a body of 600 = 0x258, printed as "58 02 00 00".
    if (q.kind == 1 && q.payload.size() >= 5 && q.payload[0] == 8)
      std::snprintf(line, sizeof line, "write block %u, %zu bytes",
                    unsigned(q.payload[1] | q.payload[2] << 8), q.payload.size() - 5);
    else if (q.kind == 3 && !q.payload.empty() && q.payload[0] == 9)
      std::snprintf(line, sizeof line, "action 09 size %02X %02X %02X %02X, %zu bytes",
                    q.payload[33], q.payload[34], q.payload[35], q.payload[36], q.payload.size());
    else {
      // Other requests give their kind and then each payload byte in hex, with n tracking where
      // the next byte goes; a read whose payload is the single byte 03 prints as "read 03".
      int n = std::snprintf(line, sizeof line, "%s",
                            q.kind == 0   ? "read"
                            : q.kind == 1 ? "write"
                                          : "action");
      for (auto b : q.payload)
        n += std::snprintf(line + n, sizeof line - std::size_t(n), " %02X", b);
    }
    lines.emplace_back(line);
  }
  // Recording restarts here, so the next call returns only requests that come after this one.
  rig.sim->device().RecordRequests(13);
  return lines;
}

// A firmware image: 32-byte header (version, CRC-32 of the body) and a patterned body.
Bytes Image(std::size_t bodySize) {
  // Made whole at once and filled in place: GCC 12 misreads an insert after the header at -O3.
  Bytes image(32 + bodySize, 0);
  // Each body byte is i * 7 + 3 cut to 8 bits; for example, i = 37 gives 262, which is stored as
  // 6.
  for (std::size_t i = 0; i < bodySize; ++i)
    image[32 + i] = std::uint8_t(i * 7 + 3);
  // The CRC covers the body from offset 32 onward, so the header bytes written below do not change
  // it.
  const std::uint32_t crc = devsim::Crc32(std::span<const std::uint8_t>(image).subspan(32));
  image[0] = 0x03;
  image[1] = 0x05;
  image[2] = 0x02;
  // The CRC is stored low byte first at offsets 8 to 11.
  for (int i = 0; i < 4; ++i)
    image[8 + i] = std::uint8_t(crc >> (8 * i));
  return image;
}

// `counted`: as pages that show the transfer in their progress window ask for it.
std::string Message(const Bytes& image, int action, bool counted = false) {
  // The JSON is built as text, and a counted message adds "background":false after the action.
  return R"({"imageTransfer":{"image":")" + object::Base64(image) + R"(","action":)" +
         std::to_string(action) + (counted ? R"(,"background":false)" : "") + "}}";
}

// The messages of one "imageTransfer" as "code data" lines, up to a pause; the objects' values and
// the link traffic left out.
std::vector<std::string> Replies(WsClient& ws, std::chrono::milliseconds quiet = 700ms) {
  std::vector<std::string> got;
  for (const auto& m : Drain(ws, quiet)) {
    // Object values and log lines are skipped, so only the transfer's status, size, error and
    // progress messages are compared.
    if (m.at("code") == "data" || m.at("code") == "log") continue;
    // The data is dumped as JSON, so string data keeps its quotes, as in errorText
    // "ui.badRequest", while numbers appear bare.
    got.push_back(m.at("code").get<std::string>() + " " + m.at("data").dump());
  }
  return got;
}

TEST(ImageTransfer, AnnouncementWithoutImageReadsTheStatusOnly) {
  Rig rig;
  auto ws = Linked(rig);
  // Neither a null image nor an empty array carries any bytes.
  for (const char* image : {"null", "[]"}) {
    SCOPED_TRACE(image);
    ws->Send(std::string(R"({"imageTransfer":{"image":)") + image + R"(,"action":1}})");
    EXPECT_EQ(Replies(*ws), (std::vector<std::string>{"ImageTransferStatus 0", "ImageSize 0"}));
    EXPECT_EQ(Requests(rig), (std::vector<std::string>{"read 03"}));
  }
  // Choosing a file announces its size without sending anything but the status read.
  ws->Send(Message(Image(600), 0));
  // Action 0 announces the whole image, 32 + 600 = 632 bytes, and the device still sees nothing
  // but the status read.
  EXPECT_EQ(Replies(*ws), (std::vector<std::string>{"ImageTransferStatus 0", "ImageSize 632"}));
  EXPECT_EQ(Requests(rig), (std::vector<std::string>{"read 03"}));
}

TEST(ImageTransfer, BadImagesAreRefusedWithoutTouchingTheDevice) {
  Rig rig;
  auto ws = Linked(rig);
  // These are either strings that are not valid base64 or values that are not strings at all.
  for (const char* image : {R"("not base64!")", R"("QUJD=A")", "[1,2]", "7"}) {
    SCOPED_TRACE(image);
    ws->Send(std::string(R"({"imageTransfer":{"image":)") + image + R"(,"action":1}})");
    EXPECT_EQ(Replies(*ws), (std::vector<std::string>{R"(errorText "ui.badRequest")"}));
    // Not even the status read goes out, so the image is refused before the device is contacted.
    EXPECT_TRUE(Requests(rig).empty());
  }
}

TEST(ImageTransfer, FromNotInitiatedThroughActivationInOneMessage) {
  Rig rig;
  auto ws = Linked(rig);
  const Bytes image = Image(600);
  ws->Send(Message(image, 1));
  // TransferredSize counts the header plus the blocks written: 288 = 32 + 256, 544 = 32 + 512 and
  // 632 = 32 + 600.
  EXPECT_EQ(Replies(*ws), (std::vector<std::string>{
                              "ImageTransferStatus 0", "ImageSize 632", "ImageTransferStatus 0",
                              "ImageTransferStatus 1", "TransferredSize 288", "TransferredSize 544",
                              "TransferredSize 632", "ImageTransferStatus 3",
                              "ImageTransferStatus 5", "ImageTransferStatus 6"}));
  // The 600-byte body goes out in 256-byte blocks, 256 + 256 + 88, numbered 0 to 2.
  EXPECT_EQ(Requests(rig),
            (std::vector<std::string>{"read 03", "read 07", "read 03",
                                      "action 09 size 58 02 00 00, 37 bytes", "read 03", "read 05",
                                      "write block 0, 256 bytes", "write block 1, 256 bytes",
                                      "write block 2, 88 bytes", "action 0A", "read 03",
                                      "action 0B", "read 03", "action 0C", "read 03"}));
  const auto fw = rig.sim->device().Firmware();
  // The device holds the body alone, without the 32-byte header.
  EXPECT_EQ(fw.body, Bytes(image.begin() + 32, image.end()));
  EXPECT_EQ(fw.status, 6);
}

TEST(ImageTransfer, AnImageShorterThanItsHeaderAnnouncesNoBody) {
  Rig rig;
  auto ws = Linked(rig);
  // Twenty bytes of 0xAB are too short to hold the 32-byte header.
  ws->Send(Message(Bytes(20, 0xAB), 1));
  EXPECT_EQ(Replies(*ws),
            (std::vector<std::string>{"ImageTransferStatus 0", "ImageSize 20",
                                      "ImageTransferStatus 0", "ImageTransferStatus 1",
                                      // the header's CRC does not fit no body
                                      "ImageTransferStatus 4"}));
  const auto sent = Requests(rig);
  ASSERT_GE(sent.size(), 5u);
  // With no body, the size sent is zero.
  EXPECT_EQ(sent[3], "action 09 size 00 00 00 00, 37 bytes");
  EXPECT_EQ(sent[5], "read 05");
  EXPECT_EQ(sent[6], "action 0A");
  EXPECT_EQ(sent.size(), 8u);
}

TEST(ImageTransfer, ACutTransferResumesAtTheBlockTheDeviceAsksFor) {
  Rig rig;
  auto ws = Linked(rig);
  const Bytes image = Image(600);
  // The simulator leaves block 2 unanswered, so the dispatcher waits out its one-second time-out.
  rig.sim->faults().silentBlock = 2;
  ws->Send(Message(image, 1));
  const auto cut = Replies(*ws, 2500ms);  // past the one-second time-out
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), R"(errorText "ui.timeout")");
  // Block 2 never reached the device, and no verify followed.
  EXPECT_EQ(Requests(rig).back(), "write block 1, 256 bytes");
  // The device kept blocks 0 and 1 and expects block 2 next.
  EXPECT_EQ(rig.sim->device().Firmware().nextBlock, 2u);

  // Setting -1 turns the fault off.
  rig.sim->faults().silentBlock = -1;
  ws->Send(Message(image, 1));
  // This time the status starts at 1, and TransferredSize still reports 288 and 544 for the blocks
  // the device already holds, before the single new block brings it to 632.
  EXPECT_EQ(Replies(*ws),
            (std::vector<std::string>{
                "ImageTransferStatus 1", "ImageSize 632", "ImageTransferStatus 1",
                "TransferredSize 288", "TransferredSize 544", "TransferredSize 632",
                "ImageTransferStatus 3", "ImageTransferStatus 5", "ImageTransferStatus 6"}));
  // There is no second action 09, and writing starts at block 2, the block the device asked for.
  EXPECT_EQ(Requests(rig),
            (std::vector<std::string>{"read 03", "read 07", "read 03", "read 05",
                                      "write block 2, 88 bytes", "action 0A", "read 03",
                                      "action 0B", "read 03", "action 0C", "read 03"}));
  EXPECT_EQ(rig.sim->device().Firmware().body, Bytes(image.begin() + 32, image.end()));
}

TEST(ImageTransfer, TheTransferIsSwitchedOnBeforeTheStatusRead) {
  Rig rig;
  auto ws = Linked(rig);
  // The session writes object 13 before the transfer starts.
  ASSERT_FALSE(rig.Session("fw")->SetObject(
      13,
      object::List{object::Any(object::FirmwareRequest::Enabled), object::Any(std::uint8_t{0})}));
  // This call throws away the requests made by the setup, so the next one sees only the
  // transfer's.
  Requests(rig);
  ws->Send(Message(Image(10), 1));
  Replies(*ws);
  const auto sent = Requests(rig);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
            (std::vector<std::string>{"read 03", "read 07", "write 07 01", "read 03"}));
  EXPECT_EQ(rig.sim->device().Firmware().status, 6);
}

TEST(ImageTransfer, AVerificationStillRunningIsActivatedByALaterMessage) {
  Rig rig;
  // With this setting, the test expects the first transfer to stop at status 2 after its verify
  // and to go no further.
  rig.sim->device().SetVerifyReads(1);
  auto ws = Linked(rig);
  const Bytes image = Image(300);
  ws->Send(Message(image, 1));
  auto first = Replies(*ws);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "ImageTransferStatus 2");
  auto sent = Requests(rig);
  EXPECT_EQ(sent.back(), "read 03");
  // The first message never reached action 0B.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "action 0B"), 0);

  ws->Send(Message(image, 1));
  // The second message writes no blocks: it starts from status 3 and goes straight on to 0B and
  // 0C.
  EXPECT_EQ(Replies(*ws), (std::vector<std::string>{
                              "ImageTransferStatus 3", "ImageSize 332", "ImageTransferStatus 3",
                              "ImageTransferStatus 5", "ImageTransferStatus 6"}));
  EXPECT_EQ(Requests(rig), (std::vector<std::string>{"read 03", "read 07", "read 03", "action 0B",
                                                     "read 03", "action 0C", "read 03"}));
}

TEST(ImageTransfer, ALongTransferOutlivesTheHeartbeatLimit) {
  RigOptions options;
  options.service.ws.heartbeatPeriod = 250ms;  // a browser silent for one second is cut off
  options.timeout = 2s;
  Rig rig(std::move(options));
  rig.sim->faults().baud = 10'000'000;
  auto ws = Linked(rig);
  // A 1 MiB body makes 4096 blocks of 256 bytes.
  const Bytes image = Image(1 << 20);
  const auto started = std::chrono::steady_clock::now();
  ws->Send(Message(image, 1));
  std::string last;
  // The socket is read directly here rather than through Until or Drain, so heartbeats have to be
  // answered in this loop. The loop ends at status 6, or after five seconds without a message.
  while (auto m = ws->RecvJson(5s)) {
    if (m->at("code") == "ImageTransferStatus") last = m->at("data").dump();
    if (m->at("code") == "heartbeat") ws->Send(R"({"heartbeat":)" + m->at("data").dump() + "}");
    if (last == "6") break;
  }
  EXPECT_EQ(last, "6");
  // The transfer ran for longer than a silent browser would be allowed to.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 1s);
  // The socket is still open after the transfer.
  EXPECT_FALSE(ws->WaitClosed(100ms));
  EXPECT_EQ(rig.sim->device().Firmware().body, Bytes(image.begin() + 32, image.end()));
}

// The progress records among Replies, the counted ones as "done/total unit".
std::vector<std::string> Progress(const std::vector<std::string>& replies) {
  std::vector<std::string> out;
  for (const auto& r : replies) {
    // An rfind at position 0 tests only the prefix "progress ".
    if (r.rfind("progress ", 0) != 0) continue;
    // Nine is the length of "progress ", so the JSON data that follows it is parsed.
    const Json d = Json::parse(r.substr(9));
    // Counted records carry done, total and unit; all others, such as the text record or null, are
    // kept as their JSON.
    if (d.is_object() && d.contains("done"))
      out.push_back(d.at("done").dump() + "/" + d.at("total").dump() + " " +
                    d.at("unit").get<std::string>());
    else
      out.push_back(d.dump());
  }
  return out;
}

TEST(ImageTransfer, ACountedTransferReportsItsBlocksFromWhereTheDeviceStands) {
  Rig rig;
  auto ws = Linked(rig);
  const Bytes image = Image(600);
  // Cut after two blocks, then resumed: the blocks the device holds count as done.
  rig.sim->faults().silentBlock = 2;
  ws->Send(Message(image, 1, true));
  auto cut = Replies(*ws, 2500ms);
  // The 600-byte body makes 3 blocks, and the count stops at the two the device took before the
  // cut.
  EXPECT_EQ(Progress(cut), (std::vector<std::string>{R"({"text":"ui.setObject"})", "0/3 blocks",
                                                     "1/3 blocks", "2/3 blocks", "null"}));
  // The error is second to last, because the closing progress null comes after it.
  EXPECT_EQ(cut.at(cut.size() - 2), R"(errorText "ui.timeout")");
  rig.sim->faults().silentBlock = -1;
  ws->Send(Message(image, 1, true));
  auto resumed = Replies(*ws);
  // The count resumes at 2/3, the blocks the device already held.
  EXPECT_EQ(Progress(resumed), (std::vector<std::string>{R"({"text":"ui.setObject"})", "2/3 blocks",
                                                         "3/3 blocks", "null"}));
  EXPECT_EQ(resumed.back(), "progress null");
  EXPECT_EQ(rig.sim->device().Firmware().status, 6);
  // Without the page asking, the transfer shows no progress, as ever.
  ws->Send(Message(image, 1));
  EXPECT_TRUE(Progress(Replies(*ws)).empty());
}

TEST(ImageTransfer, ACancelledTransferStopsBetweenBlocksAndResumesThere) {
  Rig rig;
  auto ws = Linked(rig);
  // This body is exactly 40 full blocks, so every block the resumed transfer sends is 256 bytes
  // long.
  const Bytes image = Image(40 * 256);
  // Each device answer is delayed so that the cancel arrives while blocks are still going out.
  rig.sim->faults().delayMs = 20;
  ws->Send(Message(image, 1, true));
  // The cancel is sent once three blocks have been reported done.
  Until(*ws, [](const Json& m) {
    return m.at("code") == "progress" && m.at("data").is_object() &&
           m.at("data").value("done", 0) == 3;
  });
  ws->Send(R"({"cancel":true})");
  const auto cancelled = Replies(*ws);
  ASSERT_GE(cancelled.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(cancelled.end() - 2, cancelled.end()),
            (std::vector<std::string>{R"(errorText "ui.cancelled")", "progress null"}));
  // The device took every block that went out, and was not asked to verify.
  const auto sent = Requests(rig);
  const auto blocks = std::count_if(sent.begin(), sent.end(), [](const std::string& q) {
    return q.rfind("write block", 0) == 0;
  });
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "action 0A"), 0);
  const auto held = rig.sim->device().Firmware().nextBlock;
  // Every block that went out was kept by the device, so its next block equals the number of block
  // writes recorded.
  EXPECT_EQ(held, std::size_t(blocks));
  EXPECT_GE(held, 3u);
  // The cancel took effect before the last block.
  EXPECT_LT(held, 40u);

  rig.sim->faults().delayMs = 0;
  ws->Send(Message(image, 1, true));
  const auto resumed = Replies(*ws);
  EXPECT_TRUE(std::find(resumed.begin(), resumed.end(), R"(errorText "ui.cancelled")") ==
              resumed.end());
  const auto again = Requests(rig);
  const auto first = std::find_if(again.begin(), again.end(), [](const std::string& q) {
    return q.rfind("write block", 0) == 0;
  });
  ASSERT_NE(first, again.end());
  // The resumed transfer's first write is the block the device held next, a full 256-byte block.
  EXPECT_EQ(*first, "write block " + std::to_string(held) + ", 256 bytes");
  EXPECT_EQ(rig.sim->device().Firmware().body, Bytes(image.begin() + 32, image.end()));
  EXPECT_EQ(rig.sim->device().Firmware().status, 6);
}

}  // namespace
