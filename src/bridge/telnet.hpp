#pragma once
// The Telnet layer of an RFC 2217 client connection: splits what the client sends into data
// (with doubled IAC bytes made single), option requests and subnegotiations.

#include <cstdint>
#include <span>
#include <vector>

namespace bridge::telnet {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3, kComPort = 44;

// Longest subnegotiation kept; the rest of a longer one is dropped (the longest one RFC 2217
// sends is a signature text).
constexpr std::size_t kMaxSubneg = 256;

class Decoder {
 public:
  struct Sink {
    virtual ~Sink() = default;
    virtual void Data(std::span<const std::uint8_t> bytes) = 0;
    virtual void Option(std::uint8_t verb, std::uint8_t option) = 0;  // WILL, WONT, DO, DONT
    virtual void Subneg(std::span<const std::uint8_t> body) = 0;      // between SB and IAC SE
  };

  // Passes `in` on to `sink` in order: data that precedes a command reaches the sink first.
  // A command split across calls is completed by the next one.
  void Feed(std::span<const std::uint8_t> in, Sink& sink);

 private:
  enum class State { Data, Iac, Verb, Sub, SubIac };
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sub_;
};

// IAC SB `option` `body` IAC SE, with the IAC bytes of `body` doubled.
std::vector<std::uint8_t> Subneg(std::uint8_t option, std::span<const std::uint8_t> body);

}  // namespace bridge::telnet
