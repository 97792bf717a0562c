#pragma once

#include <signal.h>

namespace tawn::testing {

// Signals that end a process by default and can be caught, those a user, a timer or a limit
// sends: a run stopped by any of them must leave no temporary file behind.
inline constexpr int kEndingSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

}  // namespace tawn::testing
