#pragma once

namespace tawn::e2e {

// Two functions whose bodies are one duplicate group of four lines (lines 2-5 of each).
inline constexpr const char* kAlpha =
    "def alpha(x):\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n";
inline constexpr const char* kBeta =
    "def beta(x):\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n";

}  // namespace tawn::e2e
