#pragma once
// The reply of both report endpoints: the workbook's bytes as base64 text under "file".

#include <string_view>

#include "zor/json.hpp"

namespace report {

zor::json::Json FileReply(std::string_view bytes);

}  // namespace report
