// The one place where SDK objects get their processing engine.
#pragma once

#include "shared/export.h"
#include "shared/kt_r8_process.h"

/// Makes a new engine (deleted by the SDK object through the virtual destructor), or null.
using KivEngineFactory = IKtR8Process *(*)();

/// Installs the factory used by objects initialised from now on; null restores the built-in one, which
/// makes no engine yet (objects then run without measurements). Returns the previous factory.
QS_EXPORT KivEngineFactory KivSetEngineFactory(KivEngineFactory factory);
