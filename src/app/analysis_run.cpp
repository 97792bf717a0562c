#include "app/analysis_run.h"

namespace tawn::app {

RunOutput run_app(const Cli& /*cli*/, RunContext /*context*/) {
  return {"", "error: analysis is not available yet", 2};
}

}  // namespace tawn::app
