#pragma once
// The browser application: its start page, rewritten once to point at the configured addresses,
// and its other files, served from a read-only tree built into the program.

#include "api/http/http.hpp"
#include "config/config.hpp"
#include "zor/embedded.hpp"
#include "zor/error.hpp"

namespace api {

// The handler over `tree` (the files of ui/dist) for the addresses of `api`. Fails when the tree
// has no index.html.
zor::Result<Handler> NewUI(const zor::EmbeddedTree& tree, const config::ApiConfig& api);

// NewUI over the application built into the program, for the loaded configuration.
zor::Result<Handler> getUI();

// The start page with "window.data = data" replaced by the addresses browsers use.
std::string RewriteStartPage(std::string page, const config::ApiConfig& api);

// The content type for a file name, by its extension.
std::string_view ContentType(std::string_view name);

}  // namespace api
