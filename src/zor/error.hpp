#pragma once
// Errors are values. A fixed error is made once and compared by identity; any other error carries
// its own text and equals only its own copies.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zor {

class Error {
 public:
  Error() = default;  // no error

  static Error New(std::string text) {
    return Error(std::make_shared<const std::string>(std::move(text)));
  }

  explicit operator bool() const { return text_ != nullptr; }

  // The error's text; empty for no error.
  const std::string& Text() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }

  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }

 private:
  explicit Error(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  std::shared_ptr<const std::string> text_;
};

// Raised where an operation is abandoned instead of failing with a returned error (for example a
// payload too long to send). Caught at the operation's edge, which turns it into `error`.
class Abandon : public std::exception {
 public:
  explicit Abandon(Error error) : error_(std::move(error)) {}
  const Error& error() const { return error_; }
  const char* what() const noexcept override { return error_.Text().c_str(); }

 private:
  Error error_;
};

// An error whose text is formatted like printf.
Error Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A value or an error, never both.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace zor
