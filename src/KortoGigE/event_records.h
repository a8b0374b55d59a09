// Event-log records of the module: module name and source file fixed, the function given per record.
#pragma once

#include "shared/event_report.h"

namespace gige {

constexpr const char *kModuleName = "KortoGigE.DLL";
constexpr int kLevelError = 1;
constexpr int kLevelNote = 2;
constexpr int kLevelInfo = 4;

}  // namespace gige

/// One record: RECORD(handle, level, "InterfaceGigE", "CInterfaceGigE::Op", "format", ...).
#define GIGE_RECORD(handle, level, file, function, ...)                                                   \
    ReportToEventLog((handle), ::gige::kModuleName, (level), (file), (function), __LINE__, __VA_ARGS__)
