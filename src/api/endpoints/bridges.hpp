#pragma once
// GET "/bridges": what the serial-to-TCP bridges are doing, for the browser's read-only view.

#include "api/http/http.hpp"

namespace api {

void bridgesHandle(Response& w);

}  // namespace api
