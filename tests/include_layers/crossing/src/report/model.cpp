#include "engine/corpus.h"
#include "config/settings.h"
#include <vector>
