#pragma once
// Reads a workbook back with an independent reader (python3-openpyxl) for tests.

#include <string>

#include "zor/json.hpp"

namespace testsupport {

// The workbook `bytes` as tests/support/xlsx_dump.py describes it; a failing reader fails the
// calling test and gives null.
zor::json::Json DumpXlsx(const std::string& bytes);

// The bytes of the base64 text under "file" of a report reply.
std::string DecodeFileReply(const std::string& replyBody);

}  // namespace testsupport
