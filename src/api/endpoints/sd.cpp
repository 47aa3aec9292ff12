#include "api/endpoints/sd.hpp"

#include <algorithm>
#include <vector>

#include "api/http/rest.hpp"
#include "config/catalogue.hpp"
#include "config/config.hpp"
#include "multipart/parser.hpp"
#include "object/flat.hpp"
#include "report/file_reply.hpp"
#include "report/form.hpp"
#include "report/sheet.hpp"

namespace api {

namespace {

zor::Error tooLarge(std::uint64_t maxUpload) {
  return zor::Errorf("upload larger than %llu bytes", static_cast<unsigned long long>(maxUpload));
}

// Feeds the whole body to `parser` as it arrives.
zor::Error readForm(Exchange& ex, std::uint64_t maxUpload, multipart::Parser& parser) {
  if (!ex.body) {
    if (ex.req.body().size() > maxUpload) return tooLarge(maxUpload);
    if (auto err = parser.Feed(ex.req.body())) return err;
    return parser.Finish();
  }
  if (auto length = ex.body->Length(); length && *length > maxUpload) return tooLarge(maxUpload);
  std::vector<char> chunk(1 << 18);
  for (std::uint64_t total = 0;;) {
    auto n = ex.body->Read(chunk.data(), chunk.size());
    if (!n) return n.error();
    if (*n == 0) break;
    total += *n;
    if (total > maxUpload) return tooLarge(maxUpload);
    if (auto err = parser.Feed(std::string_view(chunk.data(), *n))) return err;
  }
  return parser.Finish();
}

}  // namespace

void sd(Exchange& ex, std::int64_t maxUploadSetting) {
  const std::uint64_t maxUpload =
      std::uint64_t(maxUploadSetting > 0 ? maxUploadSetting : config::ApiConfig{}.MaxUpload);
  auto boundary = multipart::Boundary(ex.req[http::field::content_type]);
  if (!boundary) {
    RespError(ex.res, 500, boundary.error());
    return;
  }
  report::ReportForm form;
  multipart::Parser parser(std::move(*boundary), form);
  if (auto err = readForm(ex, maxUpload, parser)) {
    RespError(ex.res, 500, err);
    return;
  }
  if (auto err = form.Finish()) {
    RespError(ex.res, 500, err);
    return;
  }
  // Without a flats file or texts the report goes on with empty flats and types.
  auto flats = object::GetFlat("");
  auto le = config::GetLe();
  auto bytes =
      report::BuildReport(form.from(), form.to(), form.devices(),
                          flats ? *flats : object::MapFlat{}, le ? *le : config::LeCollection{});
  if (!bytes) {
    RespError(ex.res, 500, bytes.error());
    return;
  }
  // The meters the report holds: none means the files were no archive files or had no reading up to
  // the period's end, which the browser tells the user instead of offering an empty workbook.
  const auto meters =
      std::count_if(form.devices().begin(), form.devices().end(),
                    [](const auto& d) { return !d.second.Unit.empty() && d.second.Current > 0; });
  auto reply = report::FileReply(*bytes);
  reply["meters"] = meters;
  RespOk(ex.res, reply);
}

}  // namespace api
