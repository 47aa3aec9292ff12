/*
 * Builds the report workbook with libxlsxwriter through the Workbook wrapper. BuildReport writes
 * the template rows and collects the meters that have a unit. It attaches each meter's flat and
 * type and sorts them by flat, then by meter number, using NaturalLess. Each meter gets one row
 * from the sixth sheet row on. Prev and Current are then summed per unit into total rows beside a
 * merged "Разом" label.
 */
#include "report/sheet.hpp"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "report/workbook.hpp"

namespace report {

namespace {

using Cell = std::variant<std::monostate, std::string, double>;  // monostate: absent

// The empty string is not all digits, so it sorts among the texts.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes the n-th value into column n of `row` (from 0), skipping absent ones; a failing cell
// ends the row.
void set(lxw_worksheet* sheet, lxw_row_t row, const std::vector<Cell>& values) {
  // Values map to columns by position. An absent value leaves its cell untouched, which is how a
  // total row keeps the unit written into column 3 beforehand.
  for (std::size_t col = 0; col < values.size(); ++col) {
    lxw_error err = LXW_NO_ERROR;
    if (const auto* text = std::get_if<std::string>(&values[col]))
      err = worksheet_write_string(sheet, row, lxw_col_t(col), text->c_str(), nullptr);
    else if (const auto* number = std::get_if<double>(&values[col]))
      err = worksheet_write_number(sheet, row, lxw_col_t(col), *number, nullptr);
    // Later cells of the row stay empty, and no error reaches the caller.
    if (err != LXW_NO_ERROR) return;
  }
}

struct Formats {
  lxw_format* title;
  lxw_format* centred;
};

Formats addFormats(lxw_workbook* book) {
  Formats f{workbook_add_format(book), workbook_add_format(book)};
  format_set_bold(f.title);
  format_set_pattern(f.title, LXW_PATTERN_SOLID);
  format_set_bg_color(f.title, 0xFFFF00);
  format_set_align(f.title, LXW_ALIGN_CENTER);
  format_set_align(f.title, LXW_ALIGN_VERTICAL_CENTER);
  format_set_align(f.centred, LXW_ALIGN_CENTER);
  return f;
}

// The template's rows 1 to 5, with the period text in place of the title.
void writeTemplate(lxw_worksheet* sheet, const Formats& f, const std::string& period) {
  // libxlsxwriter counts rows and columns from 0, so this merges columns A to G of the first row.
  worksheet_merge_range(sheet, 0, 0, 0, 6, period.c_str(), f.title);
  worksheet_merge_range(sheet, 1, 0, 1, 6, "", f.centred);
  worksheet_merge_range(sheet, 2, 0, 2, 6, "", f.centred);
  const char* row4[] = {"Точка обліку", "Номер лічильника", "Тип лічильника", "Oд. вим."};
  for (lxw_col_t col = 0; col < 4; ++col)
    worksheet_write_string(sheet, 3, col, row4[col], nullptr);
  worksheet_merge_range(sheet, 3, 4, 3, 6, "Кількість теплової енергії", nullptr);
  // After the merge these blanks give cells F4 and G4 the centred format.
  worksheet_write_blank(sheet, 3, 5, f.centred);
  worksheet_write_blank(sheet, 3, 6, f.centred);
  worksheet_write_string(sheet, 4, 4, "Попередні", nullptr);
  worksheet_write_string(sheet, 4, 5, "Поточні", nullptr);
  worksheet_write_string(sheet, 4, 6, "Різниця", nullptr);
  SetColumnWidth(sheet, 4, 4, 10.85546875);
}

struct MeterRow {
  std::string flat, type;
  const deviceData* meter;
};

std::string typeName(const config::LeCollection& le, std::uint8_t deviceType) {
  // A missing level (no items, no "deviceTypes" list, no entry for the type) gives an empty type,
  // not an error.
  if (!le.Items) return {};
  auto list = le.Items->find("deviceTypes");
  if (list == le.Items->end()) return {};
  // Keys are the type's decimal text: type 7 looks up "7".
  auto text = list->second.find(std::to_string(deviceType));
  return text == list->second.end() ? std::string() : text->second.En;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  const bool an = allDigits(a), bn = allDigits(b);
  // Numbers come before texts: "12" sorts before "A", and "A" never sorts before "12".
  if (an != bn) return an;
  if (an) {
    auto strip = [](std::string_view s) {
      // Leading zeros are dropped: "007" and "7" both become "7", and "000" becomes empty, so it
      // sorts before "1".
      const std::size_t nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    const std::string_view as = strip(a), bs = strip(b);
    // More significant digits means a larger number, so "9" comes before "10". At equal length,
    // text order matches numeric order.
    if (as.size() != bs.size()) return as.size() < bs.size();
    if (as != bs) return as < bs;
  }
  // Ties fall back to plain text order, so "07" sorts before "7" and the order stays strict.
  return a < b;
}

zor::Result<std::string> BuildReport(std::string_view from, std::string_view to,
                                     const Devices& devices, const object::MapFlat& flats,
                                     const config::LeCollection& le) {
  auto book = Workbook::New();
  if (!book) return book.error();
  lxw_worksheet* sheet = (*book)->Sheet();
  const Formats formats = addFormats((*book)->Book());
  writeTemplate(sheet, formats, "Звітній період: " + std::string(from) + " - " + std::string(to));

  std::vector<MeterRow> rows;
  for (const auto& [number, meter] : devices) {
    // A file without a header line leaves its meter with no unit, so that meter is left out of the
    // rows and the totals.
    if (meter.Unit.empty()) continue;
    MeterRow row{{}, {}, &meter};
    // A meter missing from flats still gets a row with an empty flat and type, which sorts after
    // every numeric flat.
    if (auto flat = flats.find(meter.Number); flat != flats.end()) {
      row.flat = flat->second.Flat;
      row.type = typeName(le, flat->second.DeviceType);
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const MeterRow& a, const MeterRow& b) {
    if (a.flat != b.flat) return NaturalLess(a.flat, b.flat);
    return NaturalLess(a.meter->Number, b.meter->Number);
  });

  std::map<std::string, deviceData> total;  // by unit
  // Index 5 is the sixth sheet row, the first one below the five template rows.
  lxw_row_t row = 5;
  for (const MeterRow& r : rows) {
    const deviceData& m = *r.meter;
    // Totals are keyed by unit, so readings in different units are never added together. The last
    // column is Current minus Prev: 120 and 150 give 30.
    deviceData& sum = total[m.Unit];
    sum.Prev += m.Prev;
    sum.Current += m.Current;
    set(sheet, row++, {r.flat, m.Number, r.type, m.Unit, m.Prev, m.Current, m.Current - m.Prev});
  }
  // With no meters the label fills one cell. Otherwise it is merged down columns A to C over one
  // row per unit: two units span the next two rows.
  if (total.empty()) {
    worksheet_write_string(sheet, row, 0, "Разом", nullptr);
  } else {
    worksheet_merge_range(sheet, row, 0, row + lxw_row_t(total.size()) - 1, 2, "Разом", nullptr);
  }
  for (const auto& [unit, sum] : total) {
    worksheet_write_string(sheet, row, 3, unit.c_str(), nullptr);
    set(sheet, row++, {{}, {}, {}, {}, sum.Prev, sum.Current, sum.Current - sum.Prev});
  }
  return (*book)->Bytes();
}

}  // namespace report
