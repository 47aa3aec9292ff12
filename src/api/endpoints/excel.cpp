#include "api/endpoints/excel.hpp"

#include <sstream>

#include "api/http/rest.hpp"
#include "report/file_reply.hpp"
#include "report/workbook.hpp"

namespace api {

namespace {

using zor::json::Json;

// A JSON value as one cell: texts, numbers and true/false keep their type, null leaves the cell
// empty, and a list or map is written as its JSON text.
lxw_error writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Json& v) {
  if (v.is_null()) return LXW_NO_ERROR;
  if (v.is_string())
    return worksheet_write_string(sheet, row, col, v.get_ref<const std::string&>().c_str(),
                                  nullptr);
  if (v.is_number()) return worksheet_write_number(sheet, row, col, v.get<double>(), nullptr);
  if (v.is_boolean()) return worksheet_write_boolean(sheet, row, col, v.get<bool>(), nullptr);
  return worksheet_write_string(sheet, row, col, zor::json::Dump(v).c_str(), nullptr);
}

// Writes `values` into row `row` + 1 from column A on; the first error, after trying them all.
zor::Error set(lxw_worksheet* sheet, std::size_t row, const std::vector<Json>& values) {
  lxw_error first = LXW_NO_ERROR;
  for (std::size_t col = 0; col < values.size(); ++col) {
    const lxw_error err = row >= LXW_ROW_MAX || col >= LXW_COL_MAX
                              ? LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE
                              : writeCell(sheet, static_cast<lxw_row_t>(row),
                                          static_cast<lxw_col_t>(col), values[col]);
    if (first == LXW_NO_ERROR) first = err;
  }
  return first == LXW_NO_ERROR ? zor::Error() : report::LxwError(first);
}

}  // namespace

void excel(const instances& sessions, Exchange& ex) {
  if (!sessions.getInst(ex.req, ex.res)) return;
  ExcelRequest q;
  std::istringstream body(ex.req.body());
  if (auto err = zor::json::Decode(body, q)) {
    RespError(ex.res, 500, err);
    return;
  }
  auto book = report::Workbook::New();
  if (!book) {
    RespError(ex.res, 500, book.error());
    return;
  }
  lxw_worksheet* sheet = (*book)->Sheet();
  (void)set(sheet, 0, q.Header);  // a header that does not fit is left out, not refused
  for (std::size_t i = 0; i < q.Data.size(); ++i) {
    const object::Response& r = q.Data[i];
    const std::vector<Json> row = {r.DevId.SecondaryAddrHex(), r.Number, std::to_string(r.Status),
                                   r.Data};
    if (auto err = set(sheet, i + 1, row)) {
      RespError(ex.res, 500, err);
      return;
    }
  }
  for (std::size_t col = 0; col < q.Width.size() && col < LXW_COL_MAX; ++col) {
    if (q.Width[col] > 0)
      report::SetColumnWidth(sheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                             q.Width[col]);
  }
  auto bytes = (*book)->Bytes();
  if (!bytes) {
    RespError(ex.res, 500, bytes.error());
    return;
  }
  RespOk(ex.res, report::FileReply(*bytes));
}

}  // namespace api
