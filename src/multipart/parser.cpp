#include "multipart/parser.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace multipart {

namespace {

const zor::Error ErrUnexpectedEnd = zor::Error::New("multipart: unexpected end of the body");
const zor::Error ErrHeaderTooLong = zor::Error::New("multipart: part header too long");
const zor::Error ErrBadBoundaryLine = zor::Error::New("multipart: bad boundary line");

constexpr std::size_t kMaxPadding = 256;  // blanks allowed after a boundary before its line end

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters of "type; key=value; key="quoted \" value"" with lower-case keys; nothing when
// the list is malformed.
std::optional<Params> parameters(std::string_view s) {
  Params params;
  std::size_t at = s.find(';');
  if (at == std::string_view::npos) return params;
  s.remove_prefix(at + 1);
  for (;;) {
    s = trim(s);
    if (s.empty()) return params;
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key(trim(s.substr(0, eq)));
    for (auto& c : key)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    s.remove_prefix(eq + 1);
    s = trim(s);
    std::string value;
    if (!s.empty() && s.front() == '"') {
      std::size_t i = 1;
      for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value.push_back(s[i]);
      }
      if (i >= s.size()) return std::nullopt;
      s.remove_prefix(i + 1);
      s = trim(s);
      if (!s.empty() && s.front() != ';') return std::nullopt;
    } else {
      const std::size_t end = std::min(s.find(';'), s.size());
      value = std::string(trim(s.substr(0, end)));
      s.remove_prefix(end);
    }
    params.emplace_back(std::move(key), std::move(value));
    if (!s.empty()) s.remove_prefix(1);  // the ';'
  }
}

// The name after the last '/' or '\': a file name sent with a path uses only its last part.
std::string baseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

zor::Result<std::string> Boundary(std::string_view contentType) {
  const std::string_view type = trim(contentType.substr(0, contentType.find(';')));
  if (!equalsNoCase(type, "multipart/form-data"))
    return zor::Error::New("request Content-Type isn't multipart/form-data");
  const auto params = parameters(contentType);
  if (!params) return zor::Error::New("mime: invalid media parameter");
  std::string boundary;
  for (const auto& [key, value] : *params)
    if (key == "boundary") boundary = value;
  if (boundary.empty() || boundary.size() > 70)
    return zor::Error::New("no multipart boundary param in Content-Type");
  return boundary;
}

Parser::Parser(std::string boundary, Handler& handler)
    : delimiter_("\r\n--" + boundary), handler_(handler) {}

std::size_t Parser::findDelimiter(std::string_view data, std::size_t from) const {
  // The delimiter has two dashes after its line end, which lines of data seldom hold: eight bytes
  // at a time are tested for two neighbouring dashes, and only there is the delimiter compared.
  const std::size_t m = delimiter_.size();
  if (data.size() < m || from > data.size() - m) return std::string_view::npos;
  const char* const d = data.data();
  const std::size_t lastDash = data.size() - m + 2;  // the dashes of the last possible delimiter
  auto at = [&](std::size_t dash) {
    return d[dash] == '-' && d[dash + 1] == '-' &&
           std::memcmp(d + dash - 2, delimiter_.data(), m) == 0;
  };
  constexpr std::uint64_t kOnes = 0x0101010101010101, kLow7 = 0x7f7f7f7f7f7f7f7f;
  std::size_t j = from + 2;
  // Overlapping words, seven bytes apart, so that every neighbouring pair lies in one of them.
  for (; j + 8 <= data.size() && j <= lastDash; j += 7) {
    std::uint64_t w;
    std::memcpy(&w, d + j, 8);
    const std::uint64_t t = w ^ (kOnes * '-');
    const std::uint64_t dash = ~(((t & kLow7) + kLow7) | t | kLow7);  // the top bit of each '-'
    if ((dash & (dash >> 8)) == 0) continue;
    for (std::size_t k = j; k < j + 7 && k <= lastDash; ++k)
      if (at(k)) return k - 2;
  }
  for (; j <= lastDash; ++j)
    if (at(j)) return j - 2;
  return std::string_view::npos;
}

zor::Error Parser::Feed(std::string_view bytes) {
  if (state_ == State::Failed) return ErrBadBoundaryLine;
  if (state_ == State::Done) return {};  // the epilogue is ignored
  // The caller's piece is parsed where it lies unless bytes of earlier pieces were held back.
  const bool held = !buf_.empty();
  if (held) buf_.append(bytes);
  data_ = held ? std::string_view(buf_) : bytes;
  for (bool progress = true; progress && state_ != State::Done;) {
    progress = false;
    if (auto err = step(progress)) {
      state_ = State::Failed;
      return err;
    }
  }
  if (held)
    buf_.erase(0, pos_);
  else
    buf_.assign(data_.substr(pos_));
  data_ = {};
  pos_ = 0;
  return {};
}

zor::Error Parser::Finish() {
  if (state_ == State::Done) return {};
  return ErrUnexpectedEnd;
}

zor::Error Parser::step(bool& progress) {
  switch (state_) {
    case State::Preamble:
      return preamble(progress);
    case State::AfterBoundary:
      return afterBoundary(progress);
    case State::Headers:
      return headers(progress);
    case State::Body:
      return body(progress);
    default:
      return {};
  }
}

zor::Error Parser::preamble(bool& progress) {
  // The first boundary may open the body without the line end before it.
  const std::string_view dash = std::string_view(delimiter_).substr(2);
  const std::string_view rest = data_.substr(pos_);
  if (atStart_) {
    if (rest.size() < dash.size()) return {};
    atStart_ = false;
    if (rest.starts_with(dash)) {
      pos_ += dash.size();
      state_ = State::AfterBoundary;
      progress = true;
      return {};
    }
  }
  const std::size_t at = rest.find(delimiter_);
  if (at == std::string_view::npos) {
    if (rest.size() >= delimiter_.size()) pos_ += rest.size() - (delimiter_.size() - 1);
    return {};
  }
  pos_ += at + delimiter_.size();
  state_ = State::AfterBoundary;
  progress = true;
  return {};
}

zor::Error Parser::afterBoundary(bool& progress) {
  const std::string_view rest = data_.substr(pos_);
  if (rest.size() < 2) return {};
  if (rest.starts_with("--")) {
    state_ = State::Done;
    pos_ = data_.size();
    progress = true;
    return {};
  }
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
    ++i;
  if (i > kMaxPadding) return ErrBadBoundaryLine;
  if (rest.size() < i + 2) return {};
  if (rest.substr(i, 2) != "\r\n") return ErrBadBoundaryLine;
  pos_ += i + 2;
  state_ = State::Headers;
  progress = true;
  return {};
}

zor::Error Parser::headers(bool& progress) {
  const std::string_view rest = data_.substr(pos_);
  // A part without header lines starts with the empty line at once.
  const std::size_t end = rest.starts_with("\r\n") ? 0 : rest.find("\r\n\r\n");
  if (end == std::string_view::npos)
    return rest.size() > kMaxHeader ? ErrHeaderTooLong : zor::Error();
  if (end > kMaxHeader) return ErrHeaderTooLong;
  PartHeader part;
  std::string_view lines = rest.substr(0, end);
  while (!lines.empty()) {
    const std::size_t nl = std::min(lines.find("\r\n"), lines.size());
    const std::string_view line = lines.substr(0, nl);
    lines.remove_prefix(std::min(nl + 2, lines.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return zor::Error::New("multipart: malformed part header");
    if (!equalsNoCase(trim(line.substr(0, colon)), "content-disposition")) continue;
    const std::string_view value = line.substr(colon + 1);
    const auto params = parameters(value);
    if (!params) return zor::Error::New("mime: invalid media parameter");
    for (const auto& [key, v] : *params) {
      if (key == "name") part.name = v;
      if (key == "filename") part.fileName = baseName(v);
    }
  }
  pos_ += end + (end == 0 ? 2 : 4);
  state_ = State::Body;
  progress = true;
  return handler_.Begin(part);
}

zor::Error Parser::body(bool& progress) {
  const std::string_view all = data_;
  for (std::size_t from = pos_;;) {
    const std::size_t at = findDelimiter(all, from);
    if (at == std::string_view::npos) break;
    // A boundary counts only when "--" or the line end (after blanks) follows it.
    const std::size_t after = at + delimiter_.size();
    std::size_t i = after;
    while (i < all.size() && i - after <= kMaxPadding && (all[i] == ' ' || all[i] == '\t'))
      ++i;
    const bool padded = i - after > kMaxPadding;
    if (all.size() < after + 2 || (!padded && all.size() < i + 2)) {
      // Too few bytes to tell: hand on what comes before and wait for more.
      if (auto err = handler_.Data(all.substr(pos_, at - pos_))) return err;
      pos_ = at;
      return {};
    }
    if (all.substr(after, 2) == "--" || (!padded && all.substr(i, 2) == "\r\n")) {
      if (auto err = handler_.Data(all.substr(pos_, at - pos_))) return err;
      if (auto err = handler_.End()) return err;
      pos_ = after;
      state_ = State::AfterBoundary;
      progress = true;
      return {};
    }
    from = at + 1;  // the boundary's text inside the data
  }
  // Keep only an end that begins the delimiter: mostly nothing, so that the next piece can be
  // parsed where it lies.
  std::size_t keep = std::min(all.size() - pos_, delimiter_.size() - 1);
  while (keep > 0 && !std::string_view(delimiter_).starts_with(all.substr(all.size() - keep)))
    --keep;
  const std::size_t give = all.size() - pos_ - keep;
  if (give > 0) {
    if (auto err = handler_.Data(all.substr(pos_, give))) return err;
    pos_ += give;
  }
  return {};
}

}  // namespace multipart
