/*
 * Passes the arguments to the application entry and returns its status.
 */
#include "app/entry.h"

int main(int argc, char** argv) {
  return tawn::app::main_entry(argc, argv);
}
