#pragma once
// Loading a firmware image into the device through object 13: status, enable, announce with the
// image's header, the body in 256-byte blocks from the block the device asks for, verify, activate.
// The device keeps the transfer's state between messages, so a cut transfer resumes where it
// stopped.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "api/session/instance.hpp"
#include "api/ws/long_operation.hpp"
#include "object/any.hpp"
#include "zor/json.hpp"

namespace api {

constexpr std::size_t kImageBlockSize = 256;

// The image of an "imageTransfer" message: base64 text, or no image for null or an empty list.
// Nothing for any other value or text that is not base64.
std::optional<object::Bytes> ImageBytes(const zor::json::Json& image);

// The announce record: the image's first 32 bytes (missing ones zero) and the body's size.
object::ImageInitial ImageHeader(std::span<const std::uint8_t> image);

class ImageTransfer {
 public:
  // `report` sends one message to the connection that asked. The requests pass through `op`, which
  // counts the body's blocks and may cancel the transfer between two of them; the device then
  // keeps the blocks it took, and the next transfer resumes from there.
  using Report = std::function<void(std::string_view code, const zor::json::Json& data)>;
  ImageTransfer(instance& session, Report report, LongOperation& op);

  // Reads object 13 with selector `s` into `d`; a status read (3) is reported.
  zor::Error checkStatus(object::FirmwareRequest s, object::Any& d);

  // Takes the device from whatever status it reports as far as the image and that status allow.
  zor::Error Transfer(std::span<const std::uint8_t> image);

 private:
  zor::Error check(object::FirmwareRequest s, object::Any& d, RequestWatch* watch);
  zor::Error readStatus(std::uint8_t& status);
  zor::Error sendBody(std::span<const std::uint8_t> body);

  instance& session_;
  Report report_;
  LongOperation& op_;
};

}  // namespace api
