#include "app/entry.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  tawn::platform::restart_with_large_page_heap(argv);
  return tawn::app::main_entry(argc, argv);
}
