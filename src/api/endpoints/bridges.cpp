/*
 * Answers the request with the current bridge statuses as success.
 */
#include "api/endpoints/bridges.hpp"

#include "api/http/rest.hpp"
#include "bridge/status.hpp"

namespace api {

void bridgesHandle(Response& w) {
  RespOk(w, bridge::Statuses());
}

}  // namespace api
