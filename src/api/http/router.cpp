/*
 * Keeps routes in the order they were added and hands each request to the first route whose path
 * and method fit. A path that only fits on method gives 405; no fit at all gives 404.
 */
#include "api/http/router.hpp"

namespace api {

std::string_view TargetPath(std::string_view target) {
  return target.substr(0, target.find('?'));
}

void Router::Add(std::string path, std::optional<http::verb> method, bool prefix, Handler handler) {
  routes_.push_back({std::move(path), method, prefix, std::move(handler)});
}

void Router::Serve(Exchange& ex) const {
  const std::string_view path = TargetPath(ex.req.target());
  bool pathFits = false;
  for (const Route& r : routes_) {
    // The prefix test is textual: "/api" also fits "/apix".
    if (r.prefix ? !path.starts_with(r.path) : path != r.path) continue;
    if (r.method && *r.method != ex.req.method()) {
      // Remembered so that a 405 replaces the 404, unless a later route serves the request.
      pathFits = true;
      continue;
    }
    r.handler(ex);
    return;
  }
  ex.res.body().clear();
  if (pathFits) {
    ex.res.result(http::status::method_not_allowed);
    return;
  }
  ex.res.result(http::status::not_found);
  ex.res.set(http::field::content_type, "text/plain; charset=utf-8");
  ex.res.body() = "404 page not found\n";
}

}  // namespace api
