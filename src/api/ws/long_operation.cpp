/*
 * Lets a long operation act as its own request watch: Before refuses requests once a cancel came
 * after the operation's stamp, Answered hands each answer to an optional callback, and Count sends
 * progress to every browser of the session.
 */
#include "api/ws/long_operation.hpp"

namespace api {

const zor::Error ErrCancelled = zor::Error::New("cancelled");

LongOperation::LongOperation(instance& session, std::string text, bool background,
                             const Cancels& cancels, Cancels::Stamp stamp)
    : session_(session),
      text_(std::move(text)),
      background_(background),
      cancels_(cancels),
      stamp_(stamp) {}

void LongOperation::Count(std::uint64_t done, std::uint64_t total, std::string_view unit) {
  // A background operation sends no progress messages.
  if (background_) return;
  session_.wsWrite(
      "progress",
      zor::json::Json{{"text", text_}, {"done", done}, {"total", total}, {"unit", unit}});
}

zor::Error LongOperation::Before() {
  // Any cancel counted since the stamp refuses this and every later request.
  return Cancelled() ? ErrCancelled : zor::Error{};
}

void LongOperation::Answered(const zor_simple::Object& answer) {
  if (onAnswer_) onAnswer_(answer);
}

}  // namespace api
