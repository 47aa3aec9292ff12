#pragma once
// The device as its firmware would see it: every object's state, and what it answers to each
// request. Written from the device's point of view; it shares nothing with the service's objects.
// Thread-safe: several connections may talk to one device.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/firmware.hpp"
#include "devsim/frames.hpp"

namespace devsim {

struct Request {
  std::uint8_t kind = 0;  // 0 read, 1 write, 2 clear, 3 action, 16 next portion
  std::uint8_t id = 0;
  bool payloadArea = false;
  Bytes payload;
};

struct Meter {
  std::uint8_t primary = 0;
  std::uint32_t number = 0;  // identification number, as printed on the meter (8 decimal digits)
  std::uint16_t man = 0;     // manufacturer code, three letters packed
  std::uint16_t conf = 0;
  std::uint8_t version = 0;
  std::uint8_t medium = 0;  // device type: 2 electricity, 3 gas, 4 heat, 6 warm water, 7 water...

  Bytes Entry() const;  // the 11-byte table entry
  static std::optional<Meter> FromEntry(std::span<const std::uint8_t> e);
};

std::uint16_t ManufacturerCode(const char letters[3]);

class Device {
 public:
  // `portion`: meters per portion of a table answer (at least 1).
  explicit Device(std::size_t portion = 10);

  // Where one conversation's multi-portion table read stands.
  struct Conversation {
    std::vector<Bytes> portions;
    std::size_t next = 0;
  };

  Answer Handle(const Request& q, Conversation& c);

  // For tests and the console: a look at the state.
  std::vector<Meter> Meters() const;
  std::string SerialNumber() const;
  int Restarts() const;
  int Interviews() const;
  FirmwareState Firmware() const;
  void SetPortion(std::size_t portion);
  // Keeps verification running (status 2) for this many status reads before it resolves.
  void SetVerifyReads(int reads);
  // Makes every meter hold `count` results in flash and in each card month, whatever the real
  // count (nothing: back to the real one). Counts of 0 and below are answered as they stand.
  void SetResultCount(std::optional<std::int16_t> count);
  // Starts keeping every request to object `id` (-1 stops and forgets them), for tests that check
  // what reached the device and in which order.
  void RecordRequests(int id);
  std::vector<Request> Recorded() const;

 private:
  Answer Get(const Request& q, Conversation& c);
  Answer Set(const Request& q);
  Answer Clear(const Request& q);
  Answer Action(const Request& q);
  Answer Results(const Request& q) const;
  Bytes Clock() const;
  Bytes Schedule() const;
  std::vector<Bytes> TablePortions() const;

  mutable std::mutex mu_;  // guards everything below
  std::size_t portion_;
  std::array<std::uint8_t, 16> serial_{};
  std::array<std::uint8_t, 32> fwVersion_{};
  std::uint8_t mode_ = 3;
  std::uint8_t addr_ = 1;
  std::uint8_t addrMode_ = 0;
  bool dstEnable_ = true;
  Bytes dstBegin_, dstEnd_;              // 12 bytes each, big-endian date-time
  std::chrono::seconds clockOffset_{0};  // device local time minus host UTC
  std::int16_t deviation_ = -120;        // UTC minus local, minutes
  std::uint8_t clockStatus_ = 0;
  std::uint8_t every_ = 3, scheduleSecond_ = 0, scheduleMinute_ = 0, scheduleHour_ = 2;
  std::vector<Meter> meters_;
  bool resultsCleared_ = false;
  int restarts_ = 0;
  int interviews_ = 0;
  devsim::Firmware firmware_;
  std::optional<std::int16_t> resultCount_;
  int recordId_ = -1;
  std::vector<Request> recorded_;
};

}  // namespace devsim
