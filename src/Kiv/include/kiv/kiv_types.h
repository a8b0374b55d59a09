// Records, numbers and the host callback of the launch-monitor SDK's interface.
#pragma once

#include <cstdint>
#include <string>

#include "ktr8cam/kt_r8cam.h"
#include "shared/kt_r8_process.h"

/// Commands of an SDK object's queue and of the host callback.
enum ECOMMAND : uint32_t {
    ECMD_BALL_IMPACT = 0,            ///< wparam: TSHOT_INFO* of the shot
    ECMD_DISCONNECT = 1,             ///< the unit's link was lost
    ECMD_FOUND_READY_BALL = 3,       ///< wparam: three doubles, the ball's 3-D position
    ECMD_BALL_DISAPPEARED = 4,
    ECMD_TRAJ_IMAGE = 5,             ///< internal: wparam TSHOT_IMAGE_INFO*
    ECMD_RESET = 7,                  ///< internal
    ECMD_3D_MATCHING_ERROR = 8,
    ECMD_SWING_MOTION_COMPLETE = 9,  ///< wparam: TSWING_MOTION_INFO*
};

/// Where the shot sequence stands (KIV_GetCurrStatus).
enum ESEQUENCE_STATUS : int32_t {
    ESEQ_SEARCH_BALL = 1,
    ESEQ_READY = 3,
    ESEQ_SHOT = 4,
};

/// The unit driver an object is made with. Only the standard, image-file and fixed types have one.
enum ESensorType : int32_t {
    SENSOR_TYPE_KIOSK = 0,
    SENSOR_TYPE_STANDARD = 1,
    SENSOR_TYPE_IMAGE = 3,
    SENSOR_TYPE_FIXED = 5,
};

/// Folders of KIV_GetLogPath.
enum ELOG_TYPE : int32_t {
    ELOG_ROOT = 0,      ///< the log root
    ELOG_SDK = 1,       ///< the text-log folder
    ELOG_SHOT = 2,      ///< the shot-log folder
};

/// How an object is initialised; built by KIV_Open or by a host that embeds CKiv.
struct TKIV_INIT_PARAM {
    int32_t eSensorType = SENSOR_TYPE_STANDARD;  ///< ESensorType
    int32_t nKioskFlag = 0;
    std::string strCameraName;                   ///< device name as discovery reports it (UTF-8)
    int32_t nReservedCount = 20;
    /// Image-file unit only: the two ready image files, the image folder and the calibration file.
    std::string strImagePath[4];
    int32_t nClubDataMode = 0;                   ///< 1 for the three known unit models
    int32_t nReserved = 0;
};

/// One shot image as the shot-event callback reports it.
struct TSHOT_IMAGE_INFO {
    uint32_t nSensor = 0;
    uint32_t nIndex = 0;
    int32_t nMultiBall = 0;
};
static_assert(sizeof(TSHOT_IMAGE_INFO) == 12);

struct TSWING_MOTION_INFO;

/// The host callback: the command, its wparam (records belong to the SDK and live only during the call)
/// and lparam (0 for queued commands). Runs on the object's command worker, except ECMD_DISCONNECT from a
/// lost link, which runs on the camera SDK's connection-check thread.
using CommandHandlerFn = void (*)(ECOMMAND command, uint64_t wparam, int64_t lparam);

/// Length of the MAC address text in TSENSOR_INFO.
constexpr int DF_MAC_LENGTH = 20;
static_assert(sizeof(TSENSOR_INFO::szMacAddress) == DF_MAC_LENGTH + 1);
