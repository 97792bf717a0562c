#include "app/suppression_command.h"

namespace tawn::app {

RunOutput run_suppression_status(const Cli& /*cli*/) {
  return {"", "error: suppression status is not available yet", 2};
}

}  // namespace tawn::app
