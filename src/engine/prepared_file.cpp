#include "engine/prepared_file.h"

namespace tawn::engine {

std::string_view context_name(Context context) {
  switch (context) {
    case Context::Declarative: return "declarative";
    case Context::Executable: return "executable";
    case Context::Mixed: return "mixed";
  }
  return "mixed";
}

std::string_view scope_name(Scope scope) {
  switch (scope) {
    case Scope::Module: return "module";
    case Scope::Class: return "class";
    case Scope::Function: return "function";
    case Scope::Mixed: return "mixed";
  }
  return "mixed";
}

std::string_view region_termination_name(RegionTermination termination) {
  return termination == RegionTermination::Enable ? "enable" : "eof";
}

}  // namespace tawn::engine
