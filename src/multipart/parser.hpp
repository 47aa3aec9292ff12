#pragma once
// A multipart/form-data parser that takes the body as it arrives: each part's data is handed on
// in pieces as soon as it is known not to hold the next boundary, so memory stays bounded whatever
// the parts' sizes.

#include <cstddef>
#include <string>
#include <string_view>

#include "zor/error.hpp"

namespace multipart {

// The boundary parameter of a "multipart/form-data" content type.
zor::Result<std::string> Boundary(std::string_view contentType);

struct PartHeader {
  std::string name;      // the form field's name
  std::string fileName;  // the base name of the part's file; empty for a plain field
};

// What the parser reports, part by part. An error stops the parse and is returned by Feed.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual zor::Error Begin(const PartHeader& part) = 0;
  virtual zor::Error Data(std::string_view bytes) = 0;
  virtual zor::Error End() = 0;
};

class Parser {
 public:
  static constexpr std::size_t kMaxHeader = 16 << 10;  // bytes of one part's header block

  Parser(std::string boundary, Handler& handler);

  // The next bytes of the body.
  zor::Error Feed(std::string_view bytes);

  // The body has ended: fails unless the closing boundary was read.
  zor::Error Finish();

 private:
  enum class State { Preamble, AfterBoundary, Headers, Body, Done, Failed };

  zor::Error step(bool& progress);
  zor::Error preamble(bool& progress);
  zor::Error afterBoundary(bool& progress);
  zor::Error headers(bool& progress);
  zor::Error body(bool& progress);

  // Where the delimiter next begins in `data` at or after `from`; npos when nowhere.
  std::size_t findDelimiter(std::string_view data, std::size_t from) const;

  std::string delimiter_;  // CR LF "--" boundary
  Handler& handler_;
  State state_ = State::Preamble;
  std::string buf_;        // bytes held back from earlier pieces
  std::string_view data_;  // during Feed: the bytes being parsed, buf_ or the caller's piece
  std::size_t pos_ = 0;    // start of the unread bytes in data_
  bool atStart_ = true;    // nothing of the body read yet
};

}  // namespace multipart
