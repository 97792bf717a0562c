#include "platform/os.h"
#include "util/quoted.h"
