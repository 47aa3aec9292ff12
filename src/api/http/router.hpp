#pragma once
// The route table: routes are tried in the order they were added. A path that fits a route whose
// method does not match, and that no later route serves, gets 405 with an empty body; a path that
// fits nothing gets 404.

#include <optional>
#include <string>
#include <vector>

#include "api/http/http.hpp"

namespace api {

class Router {
 public:
  // `method` absent: any method. `prefix`: the route serves `path` and every path below it.
  void Add(std::string path, std::optional<http::verb> method, bool prefix, Handler handler);

  void Serve(Exchange& ex) const;

 private:
  struct Route {
    std::string path;
    std::optional<http::verb> method;
    bool prefix;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);

}  // namespace api
