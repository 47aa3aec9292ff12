#include "report/workbook.hpp"

#include <filesystem>

namespace report {

zor::Error LxwError(lxw_error err) {
  return zor::Error::New(lxw_strerror(err));
}

zor::Result<std::unique_ptr<Workbook>> Workbook::New() {
  auto file = platform::ScratchFile::New("workbook.xlsx");
  if (!file) return file.error();
  // The writer's own temporary files go to the user's temporary folder: on Windows its default
  // is the root of the drive, which a user may not write to.
  const std::string tmpdir = std::filesystem::temp_directory_path().string();
  lxw_workbook_options options{};
  options.tmpdir = const_cast<char*>(tmpdir.c_str());  // only read
  lxw_workbook* book = workbook_new_opt((*file)->Path().c_str(), &options);
  if (!book) return zor::Error::New("cannot make a new workbook");
  return std::unique_ptr<Workbook>(new Workbook(std::move(*file), book));
}

Workbook::Workbook(std::unique_ptr<platform::ScratchFile> file, lxw_workbook* book)
    : file_(std::move(file)), book_(book), sheet_(workbook_add_worksheet(book, nullptr)) {}

Workbook::~Workbook() {
  if (book_) workbook_close(book_);
}

zor::Result<std::string> Workbook::Bytes() {
  const lxw_error err = workbook_close(book_);
  book_ = nullptr;
  sheet_ = nullptr;
  if (err != LXW_NO_ERROR) return LxwError(err);
  return file_->Read();
}

lxw_error SetColumnWidth(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                         lxw_format* format) {
  constexpr double kPaddingChars = 5.0 / 7;  // 5 pixels at 7 pixels per character
  const double given = width > 1 + kPaddingChars ? width - kPaddingChars : width;
  return worksheet_set_column(sheet, first, last, given, format);
}

}  // namespace report
