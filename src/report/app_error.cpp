#include "report/app_error.h"

namespace tawn::report {

std::string_view app_error_kind_name(AppErrorKind kind) {
  switch (kind) {
    case AppErrorKind::Configuration:
      return "configuration";
    case AppErrorKind::Discovery:
      return "discovery";
    case AppErrorKind::Read:
      return "read";
    case AppErrorKind::Parse:
      return "parse";
    case AppErrorKind::Normalization:
      return "normalization";
    case AppErrorKind::Baseline:
      return "baseline";
    case AppErrorKind::Output:
      return "output";
    case AppErrorKind::Internal:
      return "internal";
  }
  return "internal";
}

}  // namespace tawn::report
