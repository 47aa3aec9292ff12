#pragma once
// The consumption report: the built-in template sheet filled with one row per meter and one total
// row per unit.

#include <string>
#include <string_view>

#include "config/catalogue.hpp"
#include "object/flat.hpp"
#include "report/archive.hpp"
#include "zor/error.hpp"

namespace report {

// Orders flat numbers and meter numbers: numbers in numeric order, then other texts.
bool NaturalLess(std::string_view a, std::string_view b);

// The report for the period `from`..`to` as workbook bytes. Meters without a unit get no row;
// `flats` gives a meter its flat and, through the "deviceTypes" texts of `le`, its type.
zor::Result<std::string> BuildReport(std::string_view from, std::string_view to,
                                     const Devices& devices, const object::MapFlat& flats,
                                     const config::LeCollection& le);

}  // namespace report
