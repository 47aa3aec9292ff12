/*
 * Answers the request with the current bridge statuses as success.
 */
#include "api/bridges.hpp"

#include "api/rest.hpp"
#include "bridge/status.hpp"

namespace api {

void bridgesHandle(Response& w) {
  RespOk(w, bridge::Statuses());
}

}  // namespace api
