/*
 * Loads a firmware image into the device through the software update object. ImageBytes decodes
 * the browser's image, ImageHeader builds the announce record, and Transfer walks the device's
 * status through enable, initiate, block upload, verify and activate. Every request of Transfer
 * passes through the LongOperation, which refuses the next request once the browser cancels.
 * sendBody reports progress as block counts and as transferred bytes.
 */
#include "api/ws/image_transfer.hpp"

#include <algorithm>
#include <array>

#include "object/wire.hpp"

namespace api {

namespace {
using object::Any;
using object::FirmwareRequest;
}  // namespace

std::optional<object::Bytes> ImageBytes(const zor::json::Json& image) {
  // Null and an empty list both mean no image and give empty bytes rather than nothing, so the
  // caller announces size 0 and stops.
  if (image.is_null() || (image.is_array() && image.empty())) return object::Bytes{};
  if (!image.is_string()) return std::nullopt;
  return object::FromBase64(image.get_ref<const std::string&>());
}

object::ImageInitial ImageHeader(std::span<const std::uint8_t> image) {
  // The file's header is the announce record without its size; missing bytes count as zero.
  std::array<std::uint8_t, object::kImageInitialSize> record{};
  std::copy_n(image.begin(), std::min(image.size(), object::kImageHeaderSize), record.begin());
  object::ImageInitial h;
  object::wire::Reader in(record);
  object::Get(in, h);
  // Size is the body only: a 1000-byte image with its 32-byte header announces 968; an image no
  // longer than the header announces 0.
  h.Size = image.size() > object::kImageHeaderSize
               ? std::uint32_t(image.size() - object::kImageHeaderSize)
               : 0;
  return h;
}

ImageTransfer::ImageTransfer(instance& session, Report report, LongOperation& op)
    : session_(session), report_(std::move(report)), op_(op) {}

// No watch, so this read is neither counted nor refused by a cancel.
zor::Error ImageTransfer::checkStatus(FirmwareRequest s, Any& d) {
  return check(s, d, nullptr);
}

zor::Error ImageTransfer::check(FirmwareRequest s, Any& d, RequestWatch* watch) {
  if (auto read = session_.GetObject(object::kSoftwareUpdateId, Any(s), &d, watch); !read)
    return read.error();
  // Only Status reads reach the browser, as "ImageTransferStatus" with the decoded value.
  if (s == FirmwareRequest::Status) report_("ImageTransferStatus", object::ToJson(d));
  return {};
}

zor::Error ImageTransfer::readStatus(std::uint8_t& status) {
  Any d(status);
  if (zor::Error err = check(FirmwareRequest::Status, d, &op_)) return err;
  // d starts as a uint8_t, so the answer is read back as that type.
  status = *d.If<std::uint8_t>();
  return {};
}

zor::Error ImageTransfer::Transfer(std::span<const std::uint8_t> image) {
  Any enabled(std::uint8_t{0});
  if (zor::Error err = check(FirmwareRequest::Enabled, enabled, &op_)) return err;
  // A device reporting the transfer disabled (0) is enabled by setting selector Enabled to 1
  // before the status is read.
  if (*enabled.If<std::uint8_t>() == 0) {
    if (zor::Error err = session_.SetObject(
            object::kSoftwareUpdateId,
            object::List{Any(FirmwareRequest::Enabled), Any(std::uint8_t{1})}, &op_))
      return err;
  }
  std::uint8_t status = 0;
  if (zor::Error err = readStatus(status)) return err;

  // Each step tests the status read just before it, so a device already past a step skips it: one
  // reporting kImageInitiated goes straight to the body. A status matching no step ends the call
  // without error.
  if (status == object::kImageNotInitiated) {
    if (zor::Error err = session_.ActionObject(
            object::kSoftwareUpdateId,
            object::List{Any(FirmwareRequest::Initiate), Any(ImageHeader(image))}, &op_))
      return err;
    if (zor::Error err = readStatus(status)) return err;
  }
  if (status == object::kImageInitiated) {
    // An image no longer than its header sends an empty body, which uploads no blocks before
    // verify.
    const auto body = image.size() > object::kImageHeaderSize
                          ? image.subspan(object::kImageHeaderSize)
                          : std::span<const std::uint8_t>{};
    if (zor::Error err = sendBody(body)) return err;
    if (zor::Error err =
            session_.ActionObject(object::kSoftwareUpdateId, Any(FirmwareRequest::Verify), &op_))
      return err;
    if (zor::Error err = readStatus(status)) return err;
  }
  if (status == object::kImageVerificationSuccessful) {
    if (zor::Error err =
            session_.ActionObject(object::kSoftwareUpdateId, Any(FirmwareRequest::Activate), &op_))
      return err;
    if (zor::Error err = readStatus(status)) return err;
  }
  if (status == object::kImageActivationInitiated) {
    if (zor::Error err = session_.ActionObject(object::kSoftwareUpdateId,
                                               Any(FirmwareRequest::AfterActivation), &op_))
      return err;
    if (zor::Error err = readStatus(status)) return err;
  }
  return {};
}

zor::Error ImageTransfer::sendBody(std::span<const std::uint8_t> body) {
  Any next(std::uint32_t{0});
  if (auto read = session_.GetObject(object::kSoftwareUpdateId,
                                     Any(FirmwareRequest::FirstMissingBlock), &next, &op_);
      !read)
    return read.error();
  std::uint32_t bn = *next.If<std::uint32_t>();
  // Rounds up: a 1000-byte body is (1000+255)/256 = 4 blocks, the last one 232 bytes.
  const std::uint64_t blocks = (body.size() + kImageBlockSize - 1) / kImageBlockSize;
  // The blocks an earlier transfer left in the device count as done from the start.
  if (blocks > 0) op_.Count(std::min<std::uint64_t>(bn, blocks), blocks, "blocks");
  std::uint32_t c = 0;
  // Every block is visited, but only one whose number equals bn is sent, and bn then moves on, so
  // from the device's first missing block onwards every later block goes out. If bn is at or past
  // the last block, nothing is sent.
  for (std::size_t at = 0; at < body.size(); at += kImageBlockSize, ++c) {
    const auto block = body.subspan(at, std::min(kImageBlockSize, body.size() - at));
    // Blocks below the device's number were taken in an earlier transfer.
    if (c == bn) {
      if (zor::Error err =
              session_.SetObject(object::kSoftwareUpdateId,
                                 object::List{Any(FirmwareRequest::Block), Any(c),
                                              Any(object::Bytes(block.begin(), block.end()))},
                                 &op_))
        return err;
      ++bn;
      op_.Count(c + 1, blocks, "blocks");
    }
    // Counts the header plus everything up to this block's end, skipped blocks included: a
    // 1000-byte body reports 288, 544, 800, 1032.
    report_("TransferredSize", object::kImageHeaderSize + at + block.size());
  }
  return {};
}

}  // namespace api
