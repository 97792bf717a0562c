#pragma once

#include <string>
#include <string_view>

#include "report/model.h"

namespace tawn::report {

// The report as a Markdown document: title, the incomplete-scan warning and processing errors
// when the scan is incomplete, one section per finding (locations as code-span headings,
// source in a fence longer than any backtick run in it), and the summary list. Paths and
// messages are not escaped beyond their code spans; source is written unchanged. Ends with
// "\n". Cannot fail.
std::string render_markdown_report(const Report& report);

// Appends `text` as a code span whose fence is one backtick longer than the longest backtick
// run in `text`, padded with a space on each side when `text` starts or ends with a backtick.
void push_markdown_inline_code(std::string& out, std::string_view text);

}  // namespace tawn::report
