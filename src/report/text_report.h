#pragma once

#include <string>

#include "report/model.h"
#include "report/summary.h"
#include "report/text_style.h"

namespace tawn::report {

// The text report: one block per finding in report order, then the summary tables. Styled
// only when `color` is set; without it the text holds no escape character. Cannot fail.
std::string render_text_report(const Report& report, const ReportSummary& summary, bool color);

// The summary part alone (--summary-only); equals the text after the last finding block of
// the full report.
std::string render_text_summary_only(const ReportSummary& summary, bool color);

// Appends the opening line, the Summary table and, with findings, Breakdown and Hotspots.
void render_text_summary(std::string& out, const ReportSummary& summary, const TextStyles& styles);

}  // namespace tawn::report
