/*
 * Turns report replies into data a test can check: DecodeFileReply takes the base64 text under
 * "file" of a JSON reply and decodes it, and DumpXlsx writes such bytes to a temporary .xlsx, runs
 * XLSX_DUMP_SCRIPT on it with python3 and parses what it prints as JSON. Both record problems as
 * non-fatal gtest failures and return null or an empty string instead of throwing.
 */
#include "support/xlsx_dump.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace testsupport {

zor::json::Json DumpXlsx(const std::string& bytes) {
  char path[] = "/tmp/xlsx_dumpXXXXXX.xlsx";
  // A suffix length of 5 keeps ".xlsx" after the six X's that mkstemps replaces.
  const int fd = ::mkstemps(path, 5);
  EXPECT_GE(fd, 0);
  if (fd < 0) return nullptr;
  ::close(fd);
  // Only the name is needed now; the file is reopened by name and the workbook written into it.
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string cmd = std::string("/usr/bin/python3 ") + XLSX_DUMP_SCRIPT + " " + path;
  std::string out;
  // pclose as the deleter closes the pipe and waits for python3 on every path; if popen fails, out
  // stays empty and the parse below fails.
  if (std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose); p) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;)
      out.append(buf, n);
  }
  ::unlink(path);
  // With no callback and exceptions off, bad input gives a discarded value instead of a throw.
  auto json = zor::json::Json::parse(out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "openpyxl could not read the workbook: " << out;
  return json.is_discarded() ? nullptr : json;
}

std::string DecodeFileReply(const std::string& replyBody) {
  auto reply = zor::json::Json::parse(replyBody, nullptr, false);
  if (reply.is_discarded() || !reply.contains("file") || !reply["file"].is_string()) {
    ADD_FAILURE() << "no file in the reply: " << replyBody;
    return {};
  }
  const std::string text = reply["file"].get<std::string>();
  // Every 4 base64 characters give at most 3 bytes, e.g. 8 characters need a 6-byte buffer.
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  EXPECT_GE(n, 0);
  // EVP_DecodeBlock counts padding as zero bytes: 8 characters ending in "==" give n = 6 and pad =
  // 2, so 4 bytes remain.
  std::size_t pad = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
    ++pad;
  bytes.resize(n < 0 ? 0 : std::size_t(n) - pad);
  return bytes;
}

}  // namespace testsupport
