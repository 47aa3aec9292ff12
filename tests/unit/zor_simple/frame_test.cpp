/*
 * Checks the FCS-16 helpers and the framing of objects: Object::Next builds outgoing frames and
 * parse reads them back. The expected bytes show the layout: a start byte, then a little-endian
 * length counting every byte after the start byte, then the request byte and the object id.
 * Optional fragment and fragment-count words, an address byte and the payload come next, and the
 * FCS closes the frame. Parse tests seal hand-built bodies with Seal and check both the accepted
 * objects and the error each malformed frame gives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frames.hpp"
#include "zor_simple/fcs16.hpp"
#include "zor_simple/object.hpp"

using namespace zor_simple;
using testframes::FromHex;
using testframes::Hex;
using testframes::Seal;

TEST(Fcs16, CheckValueAndResidue) {
  const std::string text = "123456789";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The complemented FCS of the nine ASCII digits must equal the check value 0x906E.
  EXPECT_EQ(static_cast<std::uint16_t>(~pppfcs16(kFcsInit, bytes)), 0x906E);
  // Appending the complemented FCS low byte first gives the good residue.
  bytes.push_back(0x6E);
  bytes.push_back(0x90);
  // Running the FCS over data followed by its own FCS must land on the fixed kFcsGood residue, so
  // a receiver can check a frame without splitting the FCS off.
  EXPECT_EQ(pppfcs16(kFcsInit, bytes), kFcsGood);
}

TEST(Fcs16, TableIsThePolynomialsAndFastPathMatchesByteWise) {
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = b;
    for (int k = 0; k < 8; ++k)
      v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    ASSERT_EQ(fcstab[b], v) << b;
  }
  std::vector<std::uint8_t> data(67);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 151 + 7);
  // Every prefix length from 0 through 67, the empty span included, must match the
  // one-byte-at-a-time reference.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    // A start value other than kFcsInit shows that the seed argument is used.
    std::uint16_t slow = 0x1234;
    for (std::size_t i = 0; i < n; ++i)
      slow = static_cast<std::uint16_t>((slow >> 8) ^ fcstab[(slow ^ data[i]) & 0xFF]);
    ASSERT_EQ(pppfcs16(0x1234, std::span(data).first(n)), slow) << n;
  }
}

TEST(Frame, OutgoingFramesByteForByte) {
  struct Case {
    std::string name;
    Object object;
    std::string want;  // hex; "" for the 1024-byte case checked by length
  };
  // The fourth byte is the request: 00 Get, 01 Set, 10 Continue. In the Set case 01 00 01 00 is
  // fragment 1 of 1, little-endian, and the one payload byte follows it.
  const std::vector<Case> cases = {
      {"get of object 1", NewObject(Request::Get, 1, std::nullopt, std::nullopt),
       "1A 06 00 00 01 CD A6"},
      {"set of object 11 with 01", NewObject(Request::Set, 11, std::nullopt, NewPdu(Bytes{1})),
       "1A 0B 00 01 0B 01 00 01 00 01 CB EA"},
      {"continue for object 6", NewObject(Request::Continue, 6, std::nullopt, std::nullopt),
       "1A 06 00 10 06 E3 47"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Frame f = tc.object.Next();
    // Each of these objects fits in one frame, so the first Next is already the last.
    EXPECT_TRUE(f.end);
    EXPECT_EQ(Hex(f.bytes), tc.want);
  }
}

TEST(Frame, AddressGoesAheadOfThePayloadOrBecomesIt) {
  // The address alone becomes a one-byte payload of fragment 1 of 1.
  Frame alone = NewObject(Request::Get, 5, std::uint8_t{0x42}, std::nullopt).Next();
  // 29 characters are the first ten bytes, stopping before the FCS; 0x0B = 11 counts those ten
  // minus the start byte plus the two FCS bytes.
  EXPECT_EQ(Hex(alone.bytes).substr(0, 29), "1A 0B 00 00 05 01 00 01 00 42");
  Pdu pdu = NewPduFragment(2, 3, {0xAA, 0xBB});
  Frame with = NewObject(Request::Set, 5, std::uint8_t{0x42}, pdu).Next();
  // 35 characters cover twelve bytes: fragment 2 of 3 as 02 00 03 00, the address 0x42 ahead of AA
  // BB, and 0x0D = 13 bytes after the start byte.
  EXPECT_EQ(Hex(with.bytes).substr(0, 35), "1A 0D 00 01 05 02 00 03 00 42 AA BB");
  for (const Frame* f : {&alone, &with})
    EXPECT_EQ(pppfcs16(kFcsInit, std::span(f->bytes).subspan(1)), kFcsGood);

  // With the address flag set, parse takes the byte after the counters as the address and leaves
  // only AA BB as the payload.
  auto decoded = parse(with.bytes, true);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->addr, 0x42);
  EXPECT_EQ(decoded->pdu, pdu);
}

TEST(Frame, LargestPayloadMakesTheLargestFrame) {
  auto pdu = NewPdu(Bytes(1024, 0x5A));
  ASSERT_TRUE(pdu);
  Frame f = NewObject(Request::Set, 13, std::nullopt, pdu).Next();
  // The frame is 1024 payload bytes + 4 counter bytes + request + id + 2 length bytes + 2 FCS
  // bytes + start byte = 1035 bytes, which must be kMaxFrame.
  ASSERT_EQ(f.bytes.size(), kMaxFrame);
  // The length word leaves out only the start byte: 1035 - 1 = 1034.
  EXPECT_EQ(f.bytes[1] | f.bytes[2] << 8, 1034);
  auto back = parse(f.bytes, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Pdu(), Bytes(1024, 0x5A));
}

TEST(Frame, ParseChecksEveryByteAfterTheStartByte) {
  for (std::string hex :
       {"1A 06 00 00 01 CD A6", "1A 0B 00 01 0B 01 00 01 00 01 CB EA", "1A 06 00 10 06 E3 47"}) {
    SCOPED_TRACE(hex);
    Bytes frame = FromHex(hex);
    ASSERT_TRUE(parse(frame, false));
    for (std::size_t i = 1; i < frame.size(); ++i) {
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes bad = frame;
        bad[i] ^= flip;
        auto got = parse(bad, false);
        // A flip in any byte after the start byte must be reported as an FCS error, even in the
        // length or FCS bytes, never as a size error.
        ASSERT_FALSE(got) << "byte " << i;
        EXPECT_EQ(got.error(), ErrFcs16);
      }
    }
    Bytes otherStart = frame;
    otherStart[0] = 0x00;
    // The start byte is not checked: a zero there still parses.
    EXPECT_TRUE(parse(otherStart, false));
  }
}

TEST(Frame, ParseByFrameSize) {
  struct Case {
    std::string name;
    Bytes body;  // from the start byte up to the FCS, which Seal appends
    bool withAddress;
    zor::Error err;
    std::optional<Object> want;
  };
  Object shortAnswer;
  shortAnswer.response = 0x07;
  shortAnswer.objectId = 12;
  Object emptyPayload = shortAnswer;
  emptyPayload.pdu = Pdu{2, 5, {}};
  Object addressed = emptyPayload;
  addressed.addr = 0x33;
  Object withPayload = shortAnswer;
  withPayload.pdu = Pdu{1, 1, {0xDE, 0xAD}};

  // Seal adds two bytes, so the frame size is the body length plus two. Seven bytes is a header
  // alone, 8 to 10 break off inside the counters, and 11 ends just after them. On an addressed
  // link 11 is too short, because the address byte is required.
  const std::vector<Case> cases = {
      {"4 bytes: no room for the object id", {0x1A, 0x03}, false, ErrFrameTooShort, {}},
      {"7 bytes", {0x1A, 0x06, 0x00, 0x07, 12}, false, {}, shortAnswer},
      {"8 bytes", {0x1A, 0x07, 0x00, 0x07, 12, 0x02}, false, ErrFrameTooShort, {}},
      {"9 bytes", {0x1A, 0x08, 0x00, 0x07, 12, 0x02, 0x00}, false, ErrFrameTooShort, {}},
      {"10 bytes", {0x1A, 0x09, 0x00, 0x07, 12, 0x02, 0x00, 0x05}, false, ErrFrameTooShort, {}},
      {"11 bytes: counters, empty payload",
       {0x1A, 0x0A, 0x00, 0x07, 12, 0x02, 0x00, 0x05, 0x00},
       false,
       {},
       emptyPayload},
      {"11 bytes on an addressed link",
       {0x1A, 0x0A, 0x00, 0x07, 12, 0x02, 0x00, 0x05, 0x00},
       true,
       ErrFrameTooShort,
       {}},
      {"12 bytes on an addressed link: address, empty payload",
       {0x1A, 0x0B, 0x00, 0x07, 12, 0x02, 0x00, 0x05, 0x00, 0x33},
       true,
       {},
       addressed},
      {"13 bytes, plain link",
       {0x1A, 0x0C, 0x00, 0x07, 12, 0x01, 0x00, 0x01, 0x00, 0xDE, 0xAD},
       false,
       {},
       withPayload},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // An exact-size copy, so that ASan catches any read past the frame.
    Bytes sealed = Seal(tc.body);
    auto exact = std::make_unique<std::uint8_t[]>(sealed.size());
    std::copy(sealed.begin(), sealed.end(), exact.get());
    auto got = parse(std::span<const std::uint8_t>(exact.get(), sealed.size()), tc.withAddress);
    if (tc.err) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), tc.err);
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, *tc.want);
    }
  }
  // An empty span is reported as too short.
  EXPECT_EQ(parse({}, false).error(), ErrFrameTooShort);
}

TEST(Frame, PduAccessorIsEmptyWithoutPayloadArea) {
  auto got = parse(FromHex("1A 06 00 00 01 CD A6"), false);
  ASSERT_TRUE(got);
  // A frame that ends after the object id has no Pdu, and the Pdu accessor then gives empty bytes.
  EXPECT_FALSE(got->pdu);
  EXPECT_TRUE(got->Pdu().empty());
}

TEST(NewPdu, EncodesOrGivesNothing) {
  EXPECT_FALSE(NewPdu(Bytes{}));

  auto listed = NewPdu(Bytes{0x07, 0x01, 0x0A, 0x0B});
  ASSERT_TRUE(listed);
  EXPECT_EQ(Hex(listed->Payload), "07 01 0A 0B");
  // A payload that fits in one fragment is fragment 1 of 1.
  EXPECT_EQ(listed->Cf, 1);
  EXPECT_EQ(listed->Fn, 1);

  auto full = NewPdu(Bytes(1024, 1));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Payload.size(), 1024u);

  try {
    // 1025 is one byte over the largest payload; NewPdu throws zor::Abandon here instead of giving
    // an empty result.
    NewPdu(Bytes(1025, 1));
    FAIL() << "a 1025-byte payload was accepted";
  } catch (const zor::Abandon& e) {
    EXPECT_EQ(e.error(), ErrFrameTooLong);
    EXPECT_STREQ(e.what(), "FrameTooLong");
  }
}
