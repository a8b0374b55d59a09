// The launch-monitor SDK's logging category.
#pragma once

#include "platform/log.h"

LOG_CATEGORY(Kiv)
