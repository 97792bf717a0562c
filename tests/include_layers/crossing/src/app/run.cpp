#include "report/model.h"
#include "baseline/status.h"
#include "extra/thing.h"
