// The camera library's logging category (diagnostics that are not lines of a lent text logger).
#pragma once

#include "platform/log.h"

LOG_CATEGORY(KtR8Cam)
