#pragma once

#include <string>

#include "report/model.h"

namespace tawn::report {

// The report as the unstyled text of a `--report text=PATH` file: the finding blocks of the
// text report without any escape sequence, then "Found {} duplicate group(s)." (or "No
// duplicate code found.") and "{} duplicate line(s) ({:.2}%).". No tables, and nothing about
// an incomplete scan. Every line, the last included, ends with "\n". Cannot fail.
std::string render_plain_text_report(const Report& report);

}  // namespace tawn::report
