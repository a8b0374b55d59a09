// Records an operator must see: to the log and to the event log under the source "ServiceBench".
#pragma once

#include <string>

/// Logs the text as a warning and writes it as an event-log record. Thread-safe.
void recordForOperator(const std::string &text);
