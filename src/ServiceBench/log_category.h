// The logging category of the device-maintenance library.
#pragma once

#include "platform/log.h"

LOG_CATEGORY(ServiceBench)
