#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/prepared_file.h"

namespace tawn::engine {

// The settings that decide which files are read and what counts as a duplicate, with their
// built-in defaults. The configuration file and the command line may each override any of them.
struct DetectionSettings {
  std::uint32_t min_lines = 4;
  bool ignore_comments = true;
  bool ignore_docstrings = true;
  bool ignore_imports = true;
  bool ignore_signatures = true;
  bool same_file = true;
  bool hidden = false;
  std::vector<std::string> exclude;

  NormalizationOptions normalization_options() const {
    return {ignore_comments, ignore_docstrings, ignore_imports, ignore_signatures};
  }
  friend bool operator==(const DetectionSettings&, const DetectionSettings&) = default;
};

// The settings of a run as the reports echo them.
struct AnalysisSettings : DetectionSettings {
  bool baseline_enabled = false;
  std::vector<std::string> focus;
  std::optional<std::string> virtual_source;
  bool keep_going = false;
};

}  // namespace tawn::engine
