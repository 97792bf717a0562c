/*
 * Renders a suppression audit as plain lines: a heading, then the four counts read straight from
 * the audit, then one line per region in the audit's order.
 */
#include "report/suppression_status_text.h"

#include "util/quoted.h"

namespace tawn::report {

std::string render_suppression_status_text(const engine::SuppressionAudit& audit) {
  std::string out = "Suppression status\n";
  out += "Files: " + std::to_string(audit.files) + "\n";
  out += "Total suppressions: " + std::to_string(audit.total) + "\n";
  out += "Active suppressions: " + std::to_string(audit.active) + "\n";
  out += "Stale suppressions: " + std::to_string(audit.stale) + "\n";
  for (const auto& region : audit.regions) {
    out += engine::region_status_name(region.status);
    out += ": ";
    out += util::escape_controls(region.path);
    out += ":" + std::to_string(region.start_line) + "-";
    // A region with no end line runs to the end of its file and is shown as EOF, for example
    // "src/a.py:12-EOF".
    out += region.end_line ? std::to_string(*region.end_line) : std::string{"EOF"};
    out += " (";
    out += engine::region_termination_name(region.termination);
    out += ")\n";
  }
  return out;
}

}  // namespace tawn::report
