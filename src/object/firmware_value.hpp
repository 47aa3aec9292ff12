#pragma once
// The values exchanged with the firmware transfer object (id 13).

#include <array>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "object/wire.hpp"
#include "zor/json.hpp"

namespace object {

// The first payload byte of every exchange with object 13.
enum class FirmwareRequest : std::uint8_t {
  Status = 3,
  FirstMissingBlock = 5,
  Enabled = 7,
  Block = 8,
  Initiate = 9,
  Verify = 10,
  Activate = 11,
  AfterActivation = 12,
};

enum ImageTransferStatus : std::uint8_t {
  kImageNotInitiated = 0,
  kImageInitiated = 1,
  kImageVerificationInitiated = 2,
  kImageVerificationSuccessful = 3,
  kImageVerificationFailed = 4,
  kImageActivationInitiated = 5,
  kImageActivationSuccessful = 6,
  kImageActivationFailed = 7,
};

// The header announcing an image: the image file's first 32 bytes plus the body size.
struct ImageInitial {
  std::uint32_t AppVer = 0;
  std::uint32_t BootVer = 0;
  std::uint32_t Crc32 = 0;
  std::array<std::uint8_t, 8> Identifier{};
  std::array<std::uint8_t, 12> AuthTag{};
  std::uint32_t Size = 0;  // image bytes after the 32-byte header

  friend bool operator==(const ImageInitial&, const ImageInitial&) = default;
};

template <class V>
void Fields(V& v, ImageInitial& r) {
  v("AppVer", r.AppVer);
  v("BootVer", r.BootVer);
  v("Crc32", r.Crc32);
  v("Identifier", r.Identifier);
  v("AuthTag", r.AuthTag);
  v("Size", r.Size);
}

constexpr std::size_t kImageHeaderSize = 32;
constexpr std::size_t kImageInitialSize = 36;

// The announce record's fields on the wire, for writing (H const) and reading alike.
template <class V, class H>
requires std::same_as<std::remove_const_t<H>, ImageInitial>
void Wire(V& v, H& h) {
  v.U32Le(h.AppVer);
  v.U32Le(h.BootVer);
  v.U32Le(h.Crc32);
  v.Bytes(h.Identifier);
  v.Bytes(h.AuthTag);
  v.U32Le(h.Size);
}

inline void Put(wire::Writer& w, const ImageInitial& h) {
  Wire(w, h);
}

inline bool Get(wire::Reader& r, ImageInitial& h) {
  if (r.Left() < kImageInitialSize) return false;
  Wire(r, h);
  return true;
}

}  // namespace object
