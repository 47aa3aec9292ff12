#pragma once
// The protocol's fixed errors; each exists once and is compared by identity.

#include "zor/error.hpp"

namespace zor_simple {

// An incoming frame failed the FCS check.
inline const zor::Error ErrFcs16 = zor::Error::New("fcs16_error");
// A payload over 1024 bytes was built, or an incoming length field announced over 1035 bytes.
inline const zor::Error ErrFrameTooLong = zor::Error::New("FrameTooLong");
// A request got no answer within its time-out and repetitions.
inline const zor::Error ErrTimeOut = zor::Error::New("timeout");
// An incoming frame, or its length field, too short for the fields its size implies (a 4-byte
// frame has no object id; 8 to 10 bytes cut the fragment counters; a length field below 3).
inline const zor::Error ErrFrameTooShort = zor::Error::New("FrameTooShort");

}  // namespace zor_simple
