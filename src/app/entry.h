#pragma once

namespace tawn::app {

// The program: parses the command line, runs the chosen mode, prints its output, and returns
// the exit code.
int main_entry(int argc, char** argv);

}  // namespace tawn::app
