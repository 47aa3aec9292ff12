/*
 * Handles the multipart callbacks for the report form. For each part the parser calls Begin, then
 * Data, then End. Begin picks a Kind that sends the part's bytes to a live ArchiveReader, a
 * temporary file, the value buffer or nowhere. Files spooled before both dates were known are read
 * only by Finish, which must run after the whole form.
 */
#include "report/form.hpp"

#include <cerrno>
#include <cstring>

namespace report {

namespace {

const zor::Error ErrPeriodMissing = zor::Error::New("from and to are required");
const zor::Error ErrValuesTooLarge = zor::Error::New("multipart: form values too large");

// errno must still hold the failing call's code, so this is called right after that call.
zor::Error fileError(const char* what, const std::string& name) {
  return zor::Errorf("%s %s: %s", what, name.c_str(), std::strerror(errno));
}

}  // namespace

ArchiveReader& ReportForm::startReader(const std::string& fileName) {
  const std::string number(MeterNumber(fileName));
  // Files of one meter share one record; each reader only raises its Prev and Current further.
  deviceData& record = devices_[number];
  record.Number = number;
  // Replaces any earlier reader. The reader holds a reference into devices_, and std::map keeps
  // that reference valid as other entries are added.
  return reader_.emplace(record, *from_, *to_);
}

zor::Error ReportForm::Begin(const multipart::PartHeader& part) {
  reader_.reset();
  if (!part.fileName.empty()) {
    if (from_ && to_) {
      startReader(part.fileName);
      kind_ = Kind::Read;
      return {};
    }
    // A tmpfile is deleted when it is closed, so the spooled copy needs no cleanup of its own.
    File file(std::tmpfile(), &std::fclose);
    if (!file) return fileError("open temporary file for", part.fileName);
    waiting_.push_back({part.fileName, std::move(file)});
    ++spooled_;
    kind_ = Kind::Wait;
    return {};
  }
  // A part with neither a file name nor a field name is skipped whole.
  kind_ = part.name.empty() ? Kind::Ignore : Kind::Value;
  field_ = part.name;
  value_.clear();
  return {};
}

zor::Error ReportForm::Data(std::string_view bytes) {
  switch (kind_) {
    case Kind::Read:
      reader_->Feed(bytes);
      return {};
    case Kind::Wait:
      if (std::fwrite(bytes.data(), 1, bytes.size(), waiting_.back().file.get()) != bytes.size())
        return fileError("write temporary file for", waiting_.back().fileName);
      return {};
    case Kind::Value:
      valueBytes_ += bytes.size();
      // The count runs across all value parts, so many small fields reach the limit too.
      if (valueBytes_ > kMaxValues) return ErrValuesTooLarge;
      value_.append(bytes);
      return {};
    case Kind::Ignore:
      return {};
  }
  return {};
}

zor::Error ReportForm::End() {
  if (kind_ == Kind::Value) {
    // Only the first value of each field counts; later duplicates are dropped.
    if (field_ == "from" && !from_) from_ = value_;
    if (field_ == "to" && !to_) to_ = value_;
  }
  reader_.reset();
  kind_ = Kind::Ignore;
  return {};
}

zor::Error ReportForm::Finish() {
  if (!from_ || !to_) return ErrPeriodMissing;
  std::vector<char> chunk(1 << 16);
  for (Waiting& w : waiting_) {
    std::FILE* f = w.file.get();
    // Rewinds because writing left the stream positioned at its end.
    if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
      return fileError("open", w.fileName);
    ArchiveReader& reader = startReader(w.fileName);
    // Stops early once the reader has given up on the file, for example at an overlong line.
    for (std::size_t n;
         !reader.Stopped() && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;)
      reader.Feed(std::string_view(chunk.data(), n));
    if (std::ferror(f)) return fileError("read", w.fileName);
    reader_.reset();
    // Closes, and so deletes, each temporary file as soon as it has been read.
    w.file.reset();
  }
  waiting_.clear();
  return {};
}

}  // namespace report
