// The simulated device on its own: the answers it gives, seen from the wire.

#include "devsim/device.hpp"

#include <gtest/gtest.h>

#include "devsim/crc32.hpp"
#include "devsim/frames.hpp"
#include "zor_simple/object.hpp"

namespace devsim {
namespace {

// The area flag is raised whenever a payload is given, and area=true forces it for an empty
// payload as well, so a request with an empty area can be sent.
Answer Ask(Device& d, Device::Conversation& c, std::uint8_t kind, std::uint8_t id, Bytes p = {},
           bool area = false) {
  return d.Handle(Request{kind, id, area || !p.empty(), std::move(p)}, c);
}

TEST(Device, AnswerFramesDecodeWithTheProtocolParser) {
  struct Case {
    Answer a;
    std::size_t size;
  };
  // Each row is an answer with the exact frame length Encode must produce. From rows one and
  // three, an empty payload area adds 4 bytes (7 to 11), and row two shows that each payload byte
  // adds one more (11 plus 2 gives 13).
  const Case cases[] = {{Answer{0, 1, false, 1, 1, {}}, 7u},
                        {Answer{1, 6, true, 2, 3, {0xAA, 0x1A}}, 13u},
                        {Answer{0, 7, true, 1, 1, {}}, 11u}};
  for (const auto& c : cases) {
    Bytes frame = Encode(c.a);
    ASSERT_EQ(frame.size(), c.size);
    // The frame must decode with the protocol parser itself; the second argument is false in every
    // call this test makes.
    auto o = zor_simple::parse(frame, false);
    ASSERT_TRUE(o.ok()) << o.error().Text();
    EXPECT_EQ(o->response, c.a.response);
    EXPECT_EQ(o->objectId, c.a.id);
    ASSERT_EQ(o->pdu.has_value(), c.a.payloadArea);
    if (o->pdu) {
      EXPECT_EQ(o->pdu->Cf, c.a.cf);
      EXPECT_EQ(o->pdu->Fn, c.a.fn);
      EXPECT_EQ(o->pdu->Payload, c.a.payload);
    }
  }
  // Pins Crc32 to a fixed check value over the nine ASCII digits '1' to '9', so the firmware test
  // below can rely on it.
  EXPECT_EQ(Crc32(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
}

TEST(Device, TableInPortions) {
  for (std::size_t portion : {1u, 3u, 8u, 20u}) {
    SCOPED_TRACE(portion);
    Device d(portion);
    Device::Conversation c;
    Answer a = Ask(d, c, 0, 6);
    // The device holds 8 table entries, so the portion count is the ceiling of 8 / portion; a
    // portion of 3 gives (8+2)/3 = 3 portions holding 3, 3 and 2 entries.
    std::size_t portions = (8 + portion - 1) / portion, entries = 0;
    EXPECT_EQ(a.fn, portions);
    for (std::size_t i = 1;; ++i) {
      ASSERT_TRUE(a.payloadArea);
      EXPECT_EQ(a.cf, i);
      // Each portion starts with a little-endian 16-bit entry count, followed by 11 bytes per
      // entry.
      std::size_t count = a.payload[0] | a.payload[1] << 8;
      EXPECT_EQ(a.payload.size(), 2 + 11 * count);
      entries += count;
      if (a.cf == a.fn) break;
      // Kind 16 asks for the next portion within the same conversation; cf counts portions from 1
      // up to fn.
      a = Ask(d, c, 16, 6);
    }
    EXPECT_EQ(entries, 8u);
    EXPECT_EQ(Ask(d, c, 16, 6).response, 1);  // nothing more to continue
  }
  Device d(3);
  Device::Conversation c;
  // After a request of kind 2 to object 6, the table must read back as one portion with a zero
  // count, not as zero portions.
  Ask(d, c, 2, 6);
  Answer empty = Ask(d, c, 0, 6);
  EXPECT_EQ(empty.fn, 1);
  EXPECT_EQ(empty.payload, (Bytes{0, 0}));
}

TEST(Device, ResultsStatusCodes) {
  Device d;
  Device::Conversation c;
  Bytes meter = d.Meters()[0].Entry();
  auto request = [&](std::uint8_t type, std::uint8_t from, std::uint8_t format, int year,
                     std::uint8_t month, int number) {
    // Result query layout: type, memory, the meter's entry bytes, format, a little-endian 16-bit
    // year, the month, and a little-endian 16-bit result number.
    Bytes q{type, from};
    q.insert(q.end(), meter.begin(), meter.end());
    q.insert(q.end(), {format, std::uint8_t(year), std::uint8_t(year >> 8), month,
                       std::uint8_t(number), std::uint8_t(number >> 8)});
    return q;
  };
  struct Case {
    const char* name;
    Bytes q;
    std::uint8_t status;
    int number;  // -1: not checked
  };
  Bytes unknownMeter = request(0, 0, 0, 0, 0, 0);
  // Index 3 falls inside the meter entry, which starts at index 2, so the device no longer knows
  // the meter.
  unknownMeter[3] = 0x99;
  const Case cases[] = {
      {"flash info", request(0, 0, 1, 0, 0, 0), 0, 4},
      {"flash get", request(1, 0, 1, 0, 0, 4), 0, 4},
      {"flash get beyond", request(1, 0, 1, 0, 0, 5), 7, 5},
      {"card info of a past month", request(0, 1, 0, 2000, 1, 0), 0, 0},
      {"bad type", request(2, 0, 0, 0, 0, 0), 1, -1},
      {"bad memory", request(0, 2, 0, 0, 0, 0), 2, -1},
      {"bad format", request(0, 0, 2, 0, 0, 0), 3, -1},
      {"bad month", request(0, 1, 0, 2024, 13, 0), 4, -1},
      {"unknown meter", unknownMeter, 5, -1},
      {"short request", Bytes{0, 0, 1}, 6, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Answer a = Ask(d, c, 0, 7, k.q);
    ASSERT_GE(a.payload.size(), 3u);
    EXPECT_EQ(a.payload[0], k.status);
    if (k.number >= 0) {
      // Every answer begins with a status byte and a little-endian 16-bit number; the result data
      // follows from byte 3.
      EXPECT_EQ(a.payload[1] | a.payload[2] << 8, k.number);
    }
  }
  // Format 1 gives a text line with ';'-separated fields, and format 0 gives binary data whose
  // first byte is 0x68 and whose last is 0x16.
  Answer csv = Ask(d, c, 0, 7, request(1, 0, 1, 0, 0, 1));
  std::string line(csv.payload.begin() + 3, csv.payload.end());
  EXPECT_NE(line.find(";12345678;KAM;heat;"), std::string::npos) << line;
  Answer bin = Ask(d, c, 0, 7, request(1, 0, 0, 0, 0, 1));
  EXPECT_EQ(bin.payload[3], 0x68);
  EXPECT_EQ(bin.payload.back(), 0x16);
}

TEST(Device, ForcedResultCount) {
  Device d;
  Device::Conversation c;
  Bytes meter = d.Meters()[0].Entry();
  auto ask = [&](std::uint8_t type, std::uint8_t from, int number) {
    Bytes q{type, from};
    q.insert(q.end(), meter.begin(), meter.end());
    q.insert(q.end(), {1, std::uint8_t(2000), std::uint8_t(2000 >> 8), 1, std::uint8_t(number),
                       std::uint8_t(number >> 8)});
    Answer a = Ask(d, c, 0, 7, q);
    EXPECT_GE(a.payload.size(), 3u);
    // The number is read as a signed 16-bit value, so a forced count of -1 comes back as -1 and
    // not as 65535.
    return std::pair{int(a.payload.at(0)),
                     int(std::int16_t(a.payload.at(1) | a.payload.at(2) << 8))};
  };
  struct Case {
    std::optional<std::int16_t> forced;
    int flash, card;  // the INFO counts
  };
  // A forced count overrides both memories alike; with nullopt the defaults come back: 4 results
  // in flash and none on the card.
  const Case cases[] = {{6, 6, 6}, {0, 0, 0}, {-1, -1, -1}, {std::nullopt, 4, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.forced.value_or(999));
    d.SetResultCount(k.forced);
    EXPECT_EQ(ask(0, 0, 0), std::pair(0, k.flash));
    EXPECT_EQ(ask(0, 1, 0), std::pair(0, k.card));
    // The last counted result can be read, the one after it cannot.
    if (k.flash > 0) {
      EXPECT_EQ(ask(1, 0, k.flash), std::pair(0, k.flash));
    }
    // With a count of 0 or -1 this still reads number 1, or 0 in the -1 case, and both must be
    // refused with status 7.
    EXPECT_EQ(ask(1, 0, k.flash + 1).first, 7);
  }
}

TEST(Device, FirmwareStates) {
  Device d;
  Device::Conversation c;
  // A 300-byte image goes in as block 0 with 256 bytes and block 1 with 44.
  Bytes body(300, 0x5A);
  std::uint32_t crc = Crc32(body);
  Bytes header(36, 0);
  // The header stores the image CRC as a little-endian 32-bit value at offset 8, and the length
  // 300 the same way at offset 32; every other byte stays zero.
  for (int i = 0; i < 4; ++i) {
    header[8 + i] = std::uint8_t(crc >> (8 * i));
    header[32 + i] = std::uint8_t(300 >> (8 * i));
  }
  // Object 13 handles firmware: kind 0 with {3} reads the state, kind 3 runs actions (9 starts a
  // transfer with the header, 10 verifies, 11 initiates activation, 12 activates), and kind 1 with
  // a leading 8 sends a block, whose number is a little-endian 32-bit value.
  auto status = [&] { return Ask(d, c, 0, 13, {3}).payload.at(0); };
  auto action = [&](Bytes p) { return Ask(d, c, 3, 13, std::move(p)).response; };
  auto block = [&](std::uint32_t n, std::size_t from, std::size_t len) {
    Bytes p{8, std::uint8_t(n), 0, 0, 0};
    p.insert(p.end(), body.begin() + std::ptrdiff_t(from),
             body.begin() + std::ptrdiff_t(from + len));
    return Ask(d, c, 1, 13, p).response;
  };
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(block(0, 0, 256), 1);  // not initiated
  EXPECT_EQ(action({10}), 1);      // nothing to verify
  Bytes init{9};
  init.insert(init.end(), header.begin(), header.end());
  EXPECT_EQ(action(init), 0);
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(block(1, 256, 44), 1);  // out of order
  EXPECT_EQ(block(0, 0, 256), 0);
  EXPECT_EQ(block(0, 0, 256), 0);  // a repeat is taken and ignored
  // After block 0 is taken, query {5} reports 1 as a four-byte little-endian value.
  EXPECT_EQ(Ask(d, c, 0, 13, {5}).payload, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(block(1, 256, 44), 0);
  // With one verify read, state 2 is seen once and then gives way to the outcome, 3 when the CRC
  // matches.
  d.SetVerifyReads(1);
  EXPECT_EQ(action({10}), 0);
  EXPECT_EQ(status(), 2);  // still verifying for one read
  EXPECT_EQ(status(), 3);
  EXPECT_EQ(action({12}), 1);  // activation not initiated yet
  EXPECT_EQ(action({11}), 0);
  EXPECT_EQ(status(), 5);
  EXPECT_EQ(action({12}), 0);
  EXPECT_EQ(status(), 6);
  EXPECT_EQ(d.Firmware().body, body);

  // the same image with one byte changed fails verification
  d.SetVerifyReads(0);
  // A new transfer is accepted even after activation, and with zero verify reads the outcome shows
  // on the first status read.
  EXPECT_EQ(action(init), 0);
  // The header still carries the CRC of the unchanged image, so the flipped bit makes verification
  // end in state 4.
  body[7] ^= 1;
  EXPECT_EQ(block(0, 0, 256), 0);
  EXPECT_EQ(block(1, 256, 44), 0);
  EXPECT_EQ(action({10}), 0);
  EXPECT_EQ(status(), 4);

  Ask(d, c, 1, 13, {7, 0});
  EXPECT_EQ(Ask(d, c, 0, 13, {7}).payload, (Bytes{0}));
  EXPECT_EQ(action(init), 1);  // transfer switched off
}

}  // namespace
}  // namespace devsim
