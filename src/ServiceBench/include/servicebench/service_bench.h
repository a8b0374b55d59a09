// The exports of the device-maintenance library: the maintenance dialog and the one-shot update without a window.
#pragma once

#include "korto/gentl_types.h"
#include "shared/export.h"

/// Progress and result of a maintenance transfer (0 to 90 while data goes out, 100 when done, 0 once after a
/// failure, -1 to -6 the failures). Called on the transfer's worker thread; `page` is the page that runs it.
typedef void (*DeviceUpdateCallback)(void *page, int code);

/// Shows the maintenance warning, then (for a non-null device) the modal maintenance dialog; returns when the
/// user closes it. `fullTabs` 0 offers only the description-file page. The result carries no meaning.
QS_EXTERN_C int RunDeviceMaintenance(DEV_HANDLE device, unsigned sensorWidth, unsigned sensorHeight, int fullTabs);

/// One transfer without a window: kind 0 an FPGA file, 1 an MCU file, 2 a description file, 3 a register
/// script. Blocks until the transfer has ended; the callback runs on the transfer's thread. A call while
/// another runs, another kind or an empty path returns at once without a callback.
QS_EXTERN_C void UpdateDevice(int kind, DEV_HANDLE device, const char *path, DeviceUpdateCallback callback);
