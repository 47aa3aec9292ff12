#include "report/workbook.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace report {

zor::Error LxwError(lxw_error err) {
  return zor::Error::New(lxw_strerror(err));
}

zor::Result<std::unique_ptr<Workbook>> Workbook::New() {
  const int fd = ::memfd_create("workbook.xlsx", MFD_CLOEXEC);
  if (fd < 0) return zor::Errorf("memfd_create: %s", std::strerror(errno));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) {
    ::close(fd);
    return zor::Error::New("cannot make a new workbook");
  }
  return std::unique_ptr<Workbook>(new Workbook(fd, book));
}

Workbook::Workbook(int fd, lxw_workbook* book)
    : fd_(fd), book_(book), sheet_(workbook_add_worksheet(book, nullptr)) {}

Workbook::~Workbook() {
  if (book_) workbook_close(book_);
  ::close(fd_);
}

zor::Result<std::string> Workbook::Bytes() {
  const lxw_error err = workbook_close(book_);
  book_ = nullptr;
  sheet_ = nullptr;
  if (err != LXW_NO_ERROR) return LxwError(err);
  std::string bytes;
  char chunk[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return zor::Errorf("read workbook: %s", std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

lxw_error SetColumnWidth(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                         lxw_format* format) {
  constexpr double kPaddingChars = 5.0 / 7;  // 5 pixels at 7 pixels per character
  const double given = width > 1 + kPaddingChars ? width - kPaddingChars : width;
  return worksheet_set_column(sheet, first, last, given, format);
}

}  // namespace report
