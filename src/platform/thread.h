#pragma once

#include <cstddef>

namespace tawn::platform {

// Runs `body(context)` on a new thread whose stack holds `stack_bytes`, and waits for it to
// end. False when no such thread could be started; `body` has not run then. `body` must not
// let an exception escape.
bool run_with_stack(std::size_t stack_bytes, void (*body)(void*), void* context);

// `run_with_stack` for any callable taking no arguments.
template <class F>
bool run_with_stack(std::size_t stack_bytes, F& function) {
  return run_with_stack(
      stack_bytes, [](void* callable) { (*static_cast<F*>(callable))(); }, &function);
}

}  // namespace tawn::platform
