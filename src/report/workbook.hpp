#pragma once
// A new XLSX workbook with its one sheet "Sheet1", written into memory. The writer library only
// writes to a path, so it gets the path of a scratch file (in memory where the system allows).

#include <xlsxwriter.h>

#include <memory>
#include <string>

#include "platform/files.hpp"
#include "zor/error.hpp"

namespace report {

// The writer library's text for `err`.
zor::Error LxwError(lxw_error err);

class Workbook {
 public:
  static zor::Result<std::unique_ptr<Workbook>> New();
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_workbook* Book() { return book_; }
  lxw_worksheet* Sheet() { return sheet_; }

  // Closes the workbook and gives the file's bytes; the workbook is unusable afterwards.
  zor::Result<std::string> Bytes();

 private:
  Workbook(std::unique_ptr<platform::ScratchFile> file, lxw_workbook* book);
  std::unique_ptr<platform::ScratchFile> file_;
  lxw_workbook* book_;
  lxw_worksheet* sheet_;
};

// Sets the width of columns `first`..`last` (from 0) so that the file stores `width` itself: the
// writer adds the cell padding of 5 pixels to what it is given.
lxw_error SetColumnWidth(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                         lxw_format* format = nullptr);

}  // namespace report
