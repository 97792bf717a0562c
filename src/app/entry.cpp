#include "app/entry.h"

namespace tawn::app {

int main_entry(int /*argc*/, char** /*argv*/) {
  return 2;
}

}  // namespace tawn::app
