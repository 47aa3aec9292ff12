/*
 * Serves the built-in browser application. The start page at "/" is rewritten once with the
 * configured addresses and shared by every copy of the handler. Every other path is
 * percent-decoded and cleaned to a tree path, then answered with the file, a redirect to its
 * canonical form, the directory's index.html, a generated listing or 404. Redirect locations are
 * rebuilt only from the cleaned path and escaped, and listing names are HTML-escaped. The handler
 * captures the tree by reference, so the tree must outlive it.
 */
#include "api/http/ui.hpp"

#include <array>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

#include "api/http/router.hpp"

// The files of ui/dist (or a placeholder page while there are none), made by cmake/embed.cmake.
const zor::EmbeddedTree& embeddedUI();

namespace api {

namespace {

constexpr std::string_view htmlType = "text/html; charset=utf-8";

void notFound(Response& res) {
  res.result(http::status::not_found);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = "404 page not found\n";
}

// A redirect to the tree path `rel` (as clean gives it) of this service. Every byte but letters,
// digits, "/" and "-._~" is escaped, so that the location can only be a path here: no "//host"
// or "/\\host" that a browser would take for another site, no header break.
void redirect(Response& res, std::string_view rel, bool slash) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string location = "/";
  for (unsigned char c : rel) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      location.push_back(static_cast<char>(c));
    } else {
      // Each other byte becomes %XX from its high and low four bits: a space (0x20) becomes "%20".
      location += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  // No slash is added for the root, whose location is already "/".
  if (slash && !rel.empty()) location.push_back('/');
  res.result(http::status::moved_permanently);
  res.set(http::field::location, location);
  res.body().clear();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every %XX is decoded and '+' is kept as it is. A '%' without two hex digits after it fails the
// whole path.
std::optional<std::string> unescape(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // Both digits must lie inside the string: in "a%4" (size 3), i = 1 gives 3 >= 3, so decoding
    // fails.
    if (i + 2 >= path.size()) return std::nullopt;
    const int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The decoded byte may be '/' or '.'. Because cleaning runs afterwards, "%2e%2e" is treated as
    // "..".
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// "/a/./b/../c/" -> "a/c": the path inside the tree, never above its root.
std::string clean(std::string_view path) {
  // A ".." at the root is dropped, so "/../x" gives "x" and "/" gives "".
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

std::string escapeHtml(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        // Quotes are escaped because names are also written inside an href attribute.
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void listDir(const zor::EmbeddedTree& tree, const std::string& dir, Response& res) {
  std::set<std::string> entries;
  // An empty dir is the root, where every file fits the empty prefix.
  const std::string prefix = dir.empty() ? "" : dir + "/";
  for (const auto& f : tree.Files()) {
    if (!f.path.starts_with(prefix)) continue;
    std::string_view rest = f.path.substr(prefix.size());
    const size_t slash = rest.find('/');
    // A subdirectory is entered as "name/" and the set keeps it once. The set also sorts the
    // listing.
    entries.insert(slash == std::string_view::npos ? std::string(rest)
                                                   : std::string(rest.substr(0, slash + 1)));
  }
  std::string body = "<pre>\n";
  for (const auto& e : entries)
    body += "<a href=\"" + escapeHtml(e) + "\">" + escapeHtml(e) + "</a>\n";
  body += "</pre>\n";
  res.result(http::status::ok);
  res.set(http::field::content_type, htmlType);
  res.body() = std::move(body);
}

void serveFile(const zor::EmbeddedFile& f, Response& res) {
  res.result(http::status::ok);
  res.set(http::field::content_type, ContentType(f.path));
  res.body().assign(f.data.data(), f.data.size());
}

}  // namespace

std::string_view ContentType(std::string_view name) {
  // The extension is matched exactly and case-sensitively, so ".PNG" falls through to
  // application/octet-stream.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", htmlType},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".ico", "image/vnd.microsoft.icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The extension comes from the last path component and its last dot: "app.min.js" gives ".js",
  // and "a.b/c" has none.
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = base.substr(dot);
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string RewriteStartPage(std::string page, const config::ApiConfig& api) {
  constexpr std::string_view marker = "window.data = data";
  // When api.https is set, it wins, and the page gets wss and https addresses built from it.
  const bool tls = !api.Https.empty();
  const std::string& host = tls ? api.Https : api.Host;
  const std::string replacement =
      tls ? "window.data={api:{ws: \"wss://" + host + "\",rest:\"https://" + host + "\"}}"
          : "window.data={api:{ws: \"ws://" + host + "\",rest:\"http://" + host + "\"}}";
  // Only the first occurrence is replaced. A page without the marker is served unchanged.
  if (const size_t at = page.find(marker); at != std::string::npos)
    page.replace(at, marker.size(), replacement);
  return page;
}

zor::Result<Handler> NewUI(const zor::EmbeddedTree& tree, const config::ApiConfig& api) {
  const zor::EmbeddedFile* index = tree.Find("index.html");
  if (!index) return zor::Error::New("open ui/dist/index.html: file does not exist");
  // Rewritten once here rather than per request. The shared pointer lets every copy of the handler
  // use the same string.
  auto indexData =
      std::make_shared<const std::string>(RewriteStartPage(std::string(index->data), api));

  return Handler([&tree, indexData](Exchange& ex) {
    Response& res = ex.res;
    const std::string_view target = TargetPath(ex.req.target());
    // TargetPath has already dropped the query, so "/?x" also gets the rewritten page.
    if (target == "/") {
      res.result(http::status::ok);
      res.set(http::field::content_type, htmlType);
      res.body() = *indexData;
      return;
    }
    auto path = unescape(target);
    if (!path) return notFound(res);
    // The unrewritten start page is never served.
    if (path->ends_with("/index.html"))
      return redirect(res, clean(path->substr(0, path->size() - 10)), true);
    const std::string rel = clean(*path);
    // Taken from the decoded path before cleaning, which drops trailing slashes.
    const bool slash = path->ends_with('/');
    if (const zor::EmbeddedFile* f = tree.Find(rel)) {
      // A file asked for as a directory is sent to its name without the slash.
      if (slash) return redirect(res, rel, false);
      return serveFile(*f, res);
    }
    if (tree.IsDir(rel)) {
      // A directory without its slash is redirected to one, so relative links in its pages resolve
      // inside it.
      if (!slash) return redirect(res, rel, true);
      // A directory's own index.html is served as stored. Only the root start page is rewritten.
      if (const zor::EmbeddedFile* f = tree.Find(rel + "/index.html")) return serveFile(*f, res);
      return listDir(tree, rel, res);
    }
    notFound(res);
  });
}

zor::Result<Handler> getUI() {
  // The configuration is read when this runs, not per request.
  return NewUI(embeddedUI(), config::App().Api);
}

}  // namespace api
