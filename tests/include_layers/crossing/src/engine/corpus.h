#include "util/path.h"
#include "platform/os.h"
