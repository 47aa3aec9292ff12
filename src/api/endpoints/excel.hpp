#pragma once
// POST "/excel": the results records the browser shows, written into a new workbook, one row each.

#include <vector>

#include "api/http/http.hpp"
#include "api/session/instance.hpp"
#include "object/results_value.hpp"
#include "zor/json.hpp"

namespace api {

struct ExcelRequest {
  std::vector<zor::json::Json> Header;  // column titles, any JSON values
  std::vector<double> Width;            // column widths; 0 or less keeps the default
  std::vector<object::Response> Data;
};

template <class V>
void Fields(V& v, ExcelRequest& r) {
  v("header", r.Header);
  v("width", r.Width);
  v("data", r.Data);
}

// Needs a session token, though the session itself is not used.
void excel(const instances& sessions, Exchange& ex);

}  // namespace api
