#include "app/explain_path_command.h"

namespace tawn::app {

RunOutput run_explain_path(const Cli& /*cli*/) {
  return {"", "error: path explanation is not available yet", 2};
}

}  // namespace tawn::app
