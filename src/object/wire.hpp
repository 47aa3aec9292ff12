#pragma once
// Byte order is explicit at every field: the device link is little-endian, except the clock and
// daylight-saving rule payloads, which are big-endian.
//
// Writer and Reader have the same field calls, so a record states its fields once, in one
// function template over either:
//   template <class V, class R> void Wire(V& v, R& r) { v.U8(r.a); v.U16Le(r.b); }
// (R const when writing). A Reader's call returns false, and reads nothing, when the field does not
// fit; records check their whole size first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace object::wire {

class Writer {
 public:
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16Le(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U16Be(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void I16Le(std::int16_t v) { U16Le(static_cast<std::uint16_t>(v)); }
  void I16Be(std::int16_t v) { U16Be(static_cast<std::uint16_t>(v)); }
  void U32Le(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64Le(std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
      U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  const std::vector<std::uint8_t>& Data() const& { return out_; }
  std::vector<std::uint8_t> Take() && { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// Reads fields from the front of a payload. A field that does not fit in what is left is not
// read: the call returns false and leaves its target unchanged.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  std::size_t Left() const { return in_.size() - pos_; }

  bool U8(std::uint8_t& v) {
    if (Left() < 1) return false;
    v = in_[pos_++];
    return true;
  }
  bool U16Le(std::uint16_t& v) {
    if (Left() < 2) return false;
    v = static_cast<std::uint16_t>(in_[pos_] | in_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool U16Be(std::uint16_t& v) {
    if (Left() < 2) return false;
    v = static_cast<std::uint16_t>(in_[pos_] << 8 | in_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool I16Le(std::int16_t& v) { return Signed(&Reader::U16Le, v); }
  bool I16Be(std::int16_t& v) { return Signed(&Reader::U16Be, v); }
  bool U32Le(std::uint32_t& v) {
    if (Left() < 4) return false;
    v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | in_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return true;
  }
  bool U64Le(std::uint64_t& v) {
    if (Left() < 8) return false;
    v = 0;
    for (int i = 7; i >= 0; --i)
      v = v << 8 | in_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 8;
    return true;
  }
  bool Bytes(std::span<std::uint8_t> out) {
    if (Left() < out.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), in_.data() + pos_, out.size());
    pos_ += out.size();
    return true;
  }
  std::span<const std::uint8_t> Rest() {
    auto rest = in_.subspan(pos_);
    pos_ = in_.size();
    return rest;
  }

 private:
  bool Signed(bool (Reader::*read)(std::uint16_t&), std::int16_t& v) {
    std::uint16_t u = 0;
    if (!(this->*read)(u)) return false;
    v = static_cast<std::int16_t>(u);
    return true;
  }

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

}  // namespace object::wire
