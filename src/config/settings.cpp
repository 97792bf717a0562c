/*
 * Layers one DetectionOverrides onto resolved detection settings. Each member the layer holds
 * replaces the current value, and an absent member leaves it alone, so when layers are applied in
 * sequence the later one wins. A present `exclude` list replaces the earlier list as a whole.
 */
#include "config/settings.h"

namespace tawn::config {

namespace {

template <class T>
void set_if_present(T& target, const std::optional<T>& value) {
  if (value) {
    target = *value;
  }
}

}  // namespace

void apply_overrides(engine::DetectionSettings& settings, const DetectionOverrides& overrides) {
  set_if_present(settings.min_lines, overrides.min_lines);
  set_if_present(settings.ignore_comments, overrides.ignore_comments);
  set_if_present(settings.ignore_docstrings, overrides.ignore_docstrings);
  set_if_present(settings.ignore_imports, overrides.ignore_imports);
  set_if_present(settings.ignore_signatures, overrides.ignore_signatures);
  set_if_present(settings.same_file, overrides.same_file);
  set_if_present(settings.hidden, overrides.hidden);
  set_if_present(settings.exclude, overrides.exclude);
}

}  // namespace tawn::config
