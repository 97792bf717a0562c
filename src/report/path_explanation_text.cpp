/*
 * Renders a path explanation as a heading and six "Label: value" lines: enumerations by their
 * names, flags as true or false, and reasons joined with commas.
 */
#include "report/path_explanation_text.h"

#include "util/quoted.h"

namespace tawn::report {

std::string render_path_explanation_text(const engine::PathExplanation& explanation) {
  const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  std::string reasons;
  for (engine::ExplainReason reason : explanation.reasons) {
    // The separator goes before every reason but the first; with no reasons the line is just
    // "Reasons: ".
    if (!reasons.empty()) {
      reasons += ", ";
    }
    reasons += engine::serialize_explain_reason(reason);
  }
  std::string text = "Path explanation\n";
  // The path is escaped because its control characters could otherwise break the line layout.
  text += "Path: " + util::escape_controls(explanation.path) + "\n";
  text += "Kind: " + std::string(engine::entry_kind_name(explanation.kind)) + "\n";
  text += "Symlink: " + flag(explanation.symlink) + "\n";
  text += "Explicit: " + flag(explanation.is_explicit) + "\n";
  text += "Decision: " + std::string(engine::path_decision_name(explanation.decision)) + "\n";
  text += "Reasons: " + reasons + "\n";
  return text;
}

}  // namespace tawn::report
