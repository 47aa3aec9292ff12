// The real dispatcher and the device objects against the device simulator, over TCP and over the
// simulator's pty: every object read and written end to end, and the retry paths under faults.

#include <gtest/gtest.h>

#include <thread>

#include "devsim/crc32.hpp"
#include "devsim/simulator.hpp"
#include "io/serial_stream.hpp"
#include "io/tcp_stream.hpp"
#include "object/any.hpp"
#include "object/device_table.hpp"
#include "object/objects.hpp"
#include "object/results_from_meter.hpp"
#include "zor_simple/dispatcher.hpp"

namespace {

using object::Any;
using object::RawJson;

// A dispatcher on a stream with its event queue drained, as a session would run it.
class Link {
 public:
  // The drain thread counts only zor::Error entries, the errors of refused frames; decoded frames
  // that no request took and reported objects are discarded. Draining matters because Modified
  // blocks while the queue is full.
  Link(std::shared_ptr<io::Stream> stream, std::chrono::milliseconds timeOut, int repeat)
      : d_(zor_simple::NewDispatcher(std::move(stream), nullptr, timeOut, repeat, false)) {
    drain_ = std::thread([events = d_->Receive(), this] {
      while (auto e = events->recv()) {
        if (std::holds_alternative<zor::Error>(*e)) ++errors_;
      }
    });
  }
  // Stop has to come before join: the drain thread leaves its loop only once recv yields nothing.
  ~Link() {
    d_->Stop();
    drain_.join();
  }
  zor_simple::Dispatcher& d() { return *d_; }
  int Errors() const { return errors_; }

  // One object per id, as a session's cache holds them.
  std::shared_ptr<object::DeviceObject> Obj(object::ObjectId id) {
    // operator[] inserts an empty pointer for a new id, so the first call builds the object
    // through Creator and every later call returns that same instance. A table read therefore
    // keeps its device list for the next step.
    auto& o = objects_[id];
    if (!o) o = object::Creator().at(id)();
    return o;
  }
  Any Read(object::ObjectId id, Any data = {}) {
    auto o = Obj(id);
    // Each helper reaches the object through the interface its operation needs, and dynamic_cast
    // on a reference throws std::bad_cast when the object lacks it. The value read comes back
    // through Updater::Data.
    zor::Error err = dynamic_cast<object::Getter&>(*o).Get(*d_, data, nullptr);
    EXPECT_FALSE(err) << "read " << int(id) << ": " << err.Text();
    return dynamic_cast<object::Updater&>(*o).Data();
  }
  void Write(object::ObjectId id, Any data) {
    zor::Error err = dynamic_cast<object::Setter&>(*Obj(id)).Set(*d_, data);
    EXPECT_FALSE(err) << "write " << int(id) << ": " << err.Text();
  }
  void Act(object::ObjectId id, Any data = {}) {
    zor::Error err = dynamic_cast<object::Actor&>(*Obj(id)).Action(*d_, data);
    EXPECT_FALSE(err) << "action " << int(id) << ": " << err.Text();
  }
  // Firmware exchanges: read into a destination of the given kind.
  Any Firmware(object::FirmwareRequest selector, Any dest) {
    // Object 13 answers into dest, so the caller's Any chooses the result type, such as
    // std::uint8_t for Status or std::uint32_t for FirstMissingBlock.
    zor::Error err = dynamic_cast<object::Getter&>(*Obj(13)).Get(*d_, Any(selector), &dest);
    EXPECT_FALSE(err) << err.Text();
    return dest;
  }

 private:
  std::shared_ptr<zor_simple::Dispatcher> d_;
  std::thread drain_;
  std::atomic<int> errors_{0};
  std::map<object::ObjectId, std::shared_ptr<object::DeviceObject>> objects_;
};

std::string Json(const Any& v) {
  return zor::json::Dump(object::ToJson(v));
}

// A firmware image: 32-byte header (versions, CRC-32 of the body) and the body.
object::Bytes Image(std::size_t bodySize, bool goodCrc) {
  object::Bytes body(bodySize);
  for (std::size_t i = 0; i < bodySize; ++i)
    body[i] = std::uint8_t(i * 7 + 3);
  // A bad image keeps the right body but flips the lowest CRC bit, so only the verification step
  // can tell the two apart.
  std::uint32_t crc = devsim::Crc32(body) ^ (goodCrc ? 0 : 1);
  object::Bytes image(32 + bodySize, 0);
  image[0] = 0x03;  // application 2.5.3
  image[1] = 0x05;
  image[2] = 0x02;
  // The CRC goes into header bytes 8 to 11, lowest byte first, which is where Transfer reads it
  // back with U32Le after AppVer and BootVer.
  for (int i = 0; i < 4; ++i)
    image[8 + i] = std::uint8_t(crc >> (8 * i));
  std::copy(body.begin(), body.end(), image.begin() + 32);
  return image;
}

// Announces, sends and verifies an image the way the transfer procedure does; returns the status.
std::uint8_t Transfer(Link& link, const object::Bytes& image) {
  using object::FirmwareRequest;
  object::ImageInitial header;
  object::wire::Reader in(image);
  in.U32Le(header.AppVer);
  in.U32Le(header.BootVer);
  in.U32Le(header.Crc32);
  // Size counts the body only: for a 600-byte body it is 600, out of a 632-byte image.
  header.Size = std::uint32_t(image.size() - 32);
  link.Act(13, Any(object::List{Any(FirmwareRequest::Initiate), Any(header)}));
  // Right after Initiate no block has arrived, so the first missing one is block 0; the 99 only
  // gives the destination its type.
  Any next = link.Firmware(FirmwareRequest::FirstMissingBlock, Any(std::uint32_t{99}));
  EXPECT_EQ(Json(next), "0");
  // Blocks are 256-byte slices of everything after the header: a 600-byte body goes out as blocks
  // 0, 1 and 2 of 256, 256 and 88 bytes.
  for (std::size_t at = 32, block = 0; at < image.size(); at += 256, ++block) {
    object::Bytes chunk(image.begin() + std::ptrdiff_t(at),
                        image.begin() + std::ptrdiff_t(std::min(at + 256, image.size())));
    link.Write(13, Any(object::List{Any(FirmwareRequest::Block), Any(std::uint32_t(block)),
                                    Any(std::move(chunk))}));
  }
  link.Act(13, Any(FirmwareRequest::Verify));
  return *link.Firmware(FirmwareRequest::Status, Any(std::uint8_t{0})).If<std::uint8_t>();
}

// The steps build on one another: the serial number written here is read back from the simulator,
// the image transferred later is what the restart near the end reports as 2.5.3, and the table is
// rebuilt to eight meters before it is cleared.
void ExerciseEveryObject(Link& link, devsim::Simulator& sim) {
  // identity and mode
  EXPECT_EQ(Json(link.Read(1)), "\"VT2400123\"");
  link.Write(1, Any(RawJson{"\"SN-7\""}));
  EXPECT_EQ(Json(link.Read(1)), "\"SN-7\"");
  EXPECT_EQ(sim.device().SerialNumber(), "SN-7");
  EXPECT_EQ(Json(link.Read(2)), "\"VETRA 2.4.1\"");
  // The write itself must succeed; the check is that the version still reads the same afterwards.
  link.Write(2, Any("X"));  // the device keeps its own version
  EXPECT_EQ(Json(link.Read(2)), "\"VETRA 2.4.1\"");
  EXPECT_EQ(Json(link.Read(3)), "3");
  link.Write(3, Any("1"));
  EXPECT_EQ(Json(link.Read(3)), "1");
  link.Act(3, Any(4.0));
  link.Write(9, Any(RawJson{"5"}));
  EXPECT_EQ(Json(link.Read(9)), "5");
  link.Write(11, Any(RawJson{"1"}));
  EXPECT_EQ(Json(link.Read(11)), "1");
  link.Write(17, Any(RawJson{"false"}));
  EXPECT_EQ(Json(link.Read(17)), "false");

  // clock and daylight-saving rules
  link.Write(
      12, Any(RawJson{R"({"year":2024,"month":3,"day_of_month":31,"day_of_week":7,"hour":3,)"
                      R"("minute":0,"second":0,"hundredths":0,"deviation":-180,"status":128})"}));
  Any clockValue = link.Read(12);
  auto clock = clockValue.If<object::DateTime>();
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->Year, 2024);
  EXPECT_EQ(clock->Month, 3);
  EXPECT_EQ(clock->DayOfMonth, 31);
  EXPECT_EQ(clock->DayOfWeek, 7);
  EXPECT_EQ(clock->Hour, 3);
  EXPECT_EQ(clock->Deviation, -180);
  EXPECT_EQ(clock->Status, 128);
  object::DateTime rule{65535, 10, 254, 7, 4, 0, 0, 0, 0, 0};
  link.Write(18, Any(rule));
  EXPECT_EQ(Json(link.Read(18)), Json(Any(rule)));
  link.Write(19, Any(rule));
  EXPECT_EQ(Json(link.Read(19)), Json(Any(rule)));

  // schedule
  link.Write(8, Any(RawJson{R"({"every":4,"date_time":{"hour":2,"minute":30,"second":15}})"}));
  Any scheduleValue = link.Read(8);
  auto schedule = scheduleValue.If<object::ScheduleGet>();
  ASSERT_NE(schedule, nullptr);
  EXPECT_EQ(schedule->Every, 4);
  EXPECT_EQ(schedule->DateTime.Hour, 2);
  EXPECT_EQ(schedule->DateTime.Minute, 30);
  EXPECT_EQ(schedule->DateTime.Second, 15);
  link.Act(8);
  EXPECT_EQ(sim.device().Interviews(), 1);

  // meter table in portions of three, with a flat-less read
  auto table = std::dynamic_pointer_cast<object::DeviceTable>(link.Obj(6));
  // The eight meters exceed the simulator's portion of three, so this single Read has to collect
  // more than one portion.
  link.Read(6);
  ASSERT_EQ(table->Devices().size(), 8u);
  EXPECT_EQ(table->Devices()[0].Id(), "12345678");
  link.Write(6, Any(RawJson{R"({"primary_addr":"40","secondary_addr":[1,0,0,16],"man_id":[45,44],)"
                            R"("conf":[0,0],"version":"1","device_type":"7"})"}));
  link.Read(6);
  ASSERT_EQ(table->Devices().size(), 9u);
  EXPECT_EQ(table->Devices()[8].Id(), "10000001");

  // results of the first meter: flash count, then one CSV and one BIN reading
  object::ResultsFromMeterRequest q;
  q.DevId = table->Devices()[0];
  q.Format = object::kFormatCsv;
  auto results = std::dynamic_pointer_cast<object::ResultsFromMeter>(link.Obj(7));
  // This first read, before ResultType is set to kResultGet, returns only how many results flash
  // holds: Number 4.
  link.Read(7, Any(q));
  EXPECT_EQ(results->Record().Status, 0);
  EXPECT_EQ(results->Record().Number, 4);
  q.ResultType = object::kResultGet;
  q.ResNumber = 2;
  link.Read(7, Any(q));
  ASSERT_TRUE(results->Record().NameData.has_value());
  EXPECT_EQ(results->Record().NameData->at(1), "12345678");
  q.Format = object::kFormatBin;
  // The same request goes in as JSON text here, so the object must accept that form as well as the
  // struct.
  link.Read(7, Any(zor::json::Encode(q)));
  EXPECT_EQ(results->Record().Data.get<std::string>().substr(0, 2), "68");
  q.ResNumber = 5;  // beyond the four in flash
  link.Read(7, Any(q));
  EXPECT_EQ(results->Record().Status, 7);

  // firmware: a bad image fails verification, a good one goes through to activation
  using object::FirmwareRequest;
  // The 9 in the destination only sets its type; the expected 0 is the device's status.
  EXPECT_EQ(Json(link.Firmware(FirmwareRequest::Status, Any(std::uint8_t{9}))), "0");
  link.Write(13, Any(object::List{Any(FirmwareRequest::Enabled), Any(std::uint8_t{1})}));
  EXPECT_EQ(Json(link.Firmware(FirmwareRequest::Enabled, Any(std::uint8_t{0}))), "1");
  EXPECT_EQ(Transfer(link, Image(600, false)), object::kImageVerificationFailed);
  EXPECT_EQ(Transfer(link, Image(600, true)), object::kImageVerificationSuccessful);
  EXPECT_EQ(sim.device().Firmware().body.size(), 600u);
  link.Act(13, Any(FirmwareRequest::Activate));
  EXPECT_EQ(Json(link.Firmware(FirmwareRequest::Status, Any(std::uint8_t{0}))), "5");
  link.Act(13, Any(FirmwareRequest::AfterActivation));
  EXPECT_EQ(Json(link.Firmware(FirmwareRequest::Status, Any(std::uint8_t{0}))), "6");

  // restart takes the new version; rebuild, clear and memory clear
  link.Act(4);
  EXPECT_EQ(sim.device().Restarts(), 1);
  EXPECT_EQ(Json(link.Read(2)), "\"VETRA 2.5.3\"");
  link.Act(6);
  link.Read(6);
  EXPECT_EQ(table->Devices().size(), 8u);
  // Clear is called on the table directly, since Link has no helper for it; the table read after
  // it must come back empty.
  zor::Error err = table->Clear(link.d(), Any());
  EXPECT_FALSE(err) << err.Text();
  link.Read(6);
  EXPECT_TRUE(table->Devices().empty());
  link.Act(6);
  link.Act(5);
  EXPECT_TRUE(sim.device().Meters().empty());
}

devsim::Options Ephemeral(bool pty) {
  devsim::Options o;
  // Port 0 lets the simulator choose a free port, read back through Port(). With pty set, no TCP
  // listener is requested.
  o.tcp = pty ? std::nullopt : std::optional<std::string>("127.0.0.1:0");
  o.pty = pty;
  o.portion = 3;
  return o;
}

TEST(DeviceLink, EveryObjectOverTcp) {
  auto sim = devsim::Simulator::Start(Ephemeral(false));
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  auto stream = io::DialTcp("127.0.0.1:" + std::to_string((*sim)->Port()));
  ASSERT_TRUE(stream.ok()) << stream.error().Text();
  // A one-second time-out and no repetitions: on a fault-free link every request must succeed at
  // the first try.
  Link link(*stream, std::chrono::milliseconds(1000), 0);
  ExerciseEveryObject(link, **sim);
  EXPECT_EQ(link.Errors(), 0);
}

// The same run over the simulator's pty at 115200 baud, through the serial stream instead of TCP.
TEST(DeviceLink, EveryObjectOverThePty) {
  auto sim = devsim::Simulator::Start(Ephemeral(true));
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  ASSERT_FALSE((*sim)->PtyPath().empty());
  auto stream = io::OpenSerial((*sim)->PtyPath(), 115200);
  ASSERT_TRUE(stream.ok()) << stream.error().Text();
  Link link(*stream, std::chrono::milliseconds(1000), 0);
  ExerciseEveryObject(link, **sim);
  EXPECT_EQ(link.Errors(), 0);
}

TEST(DeviceLink, RepetitionsCarryReadsThroughFaults) {
  struct Case {
    const char* name;
    void (*set)(devsim::Faults&);
    int repeat;
    bool ok;
    bool errorEvents;  // refused frames reported on the event queue
  };
  // Dropped and corrupted answers need one repetition to succeed. Only a corrupted frame is
  // refused by the FCS check and so shows up as an error event, while a dropped one just runs into
  // the time-out. A silent object fails even with a repetition.
  const Case cases[] = {
      {"every second answer dropped", [](devsim::Faults& f) { f.dropEvery = 2; }, 1, true, false},
      {"every second FCS corrupted", [](devsim::Faults& f) { f.corruptEvery = 2; }, 1, true, true},
      {"answers split in 3-byte pieces", [](devsim::Faults& f) { f.splitBytes = 3; }, 0, true,
       false},
      {"slow line and delay",
       [](devsim::Faults& f) {
         f.baud = 9600;
         f.delayMs = 20;
       },
       0, true, false},
      {"silent object", [](devsim::Faults& f) { f.silentId = 1; }, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = devsim::Simulator::Start(Ephemeral(false));
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    c.set((*sim)->faults());
    auto stream = io::DialTcp("127.0.0.1:" + std::to_string((*sim)->Port()));
    ASSERT_TRUE(stream.ok());
    Link link(*stream, std::chrono::milliseconds(300), c.repeat);
    auto serial = link.Obj(1);
    // Four reads in a row, so a fault on every second answer hits at least two of them.
    for (int i = 0; i < 4; ++i) {
      zor::Error err = dynamic_cast<object::Getter&>(*serial).Get(link.d(), Any(), nullptr);
      if (c.ok) {
        EXPECT_FALSE(err) << err.Text();
      } else {
        EXPECT_EQ(err, zor_simple::ErrTimeOut);
      }
    }
    if (c.ok) {
      EXPECT_EQ(Json(dynamic_cast<object::Updater&>(*serial).Data()), "\"VT2400123\"");
    }
    link.d().Stop();
    EXPECT_EQ(link.Errors() > 0, c.errorEvents);
  }
}

TEST(DeviceLink, FaultsChangeWhileRunningAndStopIsClean) {
  auto sim = devsim::Simulator::Start(Ephemeral(false));
  ASSERT_TRUE(sim.ok());
  auto stream = io::DialTcp("127.0.0.1:" + std::to_string((*sim)->Port()));
  ASSERT_TRUE(stream.ok());
  Link link(*stream, std::chrono::milliseconds(300), 0);
  link.Read(3);
  (*sim)->faults().silentId = 3;
  auto mode = link.Obj(3);
  EXPECT_EQ(dynamic_cast<object::Getter&>(*mode).Get(link.d(), Any(), nullptr),
            zor_simple::ErrTimeOut);
  (*sim)->faults().silentId = -1;
  link.Read(3);
  (*sim)->Stop();  // with the connection still open
  // The simulator stopped under an open connection, so the next Get must fail with some error
  // rather than succeed.
  EXPECT_TRUE(dynamic_cast<object::Getter&>(*mode).Get(link.d(), Any(), nullptr));
}

}  // namespace
