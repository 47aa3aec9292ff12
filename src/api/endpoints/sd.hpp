#pragma once
// POST "/sd": the consumption report from archive files of the device's memory card, uploaded as a
// multipart form with the period's "from" and "to". Needs no session and no device link.

#include <cstdint>

#include "api/http/http.hpp"

namespace api {

// The route's path; the server streams its bodies to it.
inline constexpr const char* kSdPath = "/sd";

// `maxUpload`: bytes of the whole form; a larger upload is refused (0 or less: the default).
void sd(Exchange& ex, std::int64_t maxUpload);

}  // namespace api
