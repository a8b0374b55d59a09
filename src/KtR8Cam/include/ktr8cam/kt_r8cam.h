// CKtR8Cam: the launch-monitor unit interface, with the records, enumerations and callback types that cross
// the camera library's border.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "picto/kt_image.h"
#include "picto/picto_types.h"
#include "shared/export.h"
#include "shared/tcal_result.h"

class KtFileLog;

/// The unit's state, as the device feature SequenceState names it.
enum ECAM_STATUS : int32_t {
    CAM_STATUS_INIT = 0,
    CAM_STATUS_IDLE = 1,
    CAM_STATUS_SEARCH = 2,
    CAM_STATUS_READY = 3,
    CAM_STATUS_SHOT = 4,
    CAM_STATUS_TRACE = 5,
    CAM_STATUS_SYNC = 6,
};

/// A sensor of the unit: the primary ("Master" on the device) or the secondary ("Slave").
enum ECAM_POS : int32_t {
    CAM_POS_PRIMARY = 0,
    CAM_POS_SECONDARY = 1,
};

/// 0 default, 1 right-handed, 2 left-handed; discovery also reports 3 for a unit it could not ask.
enum ECAM_HAND_TYPE : int32_t {
    HAND_TYPE_DEFAULT = 0,
    HAND_TYPE_RIGHT = 1,
    HAND_TYPE_LEFT = 2,
    HAND_TYPE_UNKNOWN = 3,
};

/// Image windows and sizes given to a unit driver at construction (pixels). The driver keeps the
/// pointer: the record must live as long as the unit object. SetReady writes nTraceHeadFrameCount.
struct TR8CAM_INIT_PARAM {
    uint32_t nMultiBallWidth = 400;      ///< multi-ball window width, also its left shift
    uint32_t nMultiBallHeight = 300;     ///< multi-ball window height
    uint32_t nShotReferenceWidth = 416;  ///< reference width for the shot window's left edge
    uint32_t nShotWidth = 416;           ///< shot window width and shot-ring image width
    uint32_t nShotHeight = 300;          ///< shot window height and shot-ring image height
    uint32_t nSensorWidth = 1280;        ///< full sensor width: stream and search-ring width
    uint32_t nSensorHeight = 1024;       ///< full sensor height
    uint32_t nShotMarginX = 40;          ///< taken from the shot window's left edge
    uint32_t nMultiBallMarginX = 40;     ///< added to the multi-ball window's left edge
    uint32_t nTraceHeadMode = 0;         ///< 1: trace-head images on
    uint32_t nTraceHeadFrameCount = 0;   ///< set to 6 by SetReady in trace-head mode
    uint32_t nTraceHeadOffsetXDiff = 0;  ///< X shift of the secondary's trace-head images
};
static_assert(sizeof(TR8CAM_INIT_PARAM) == 48);

/// One unit found by Discovery.
struct KTR8CAM_INFO {
    std::string strIPAddress;               ///< the camera's current IP address
    std::string strDeviceName;              ///< the SDK's device ID; Open takes this name
    uint32_t nIndex = 0;                    ///< index in the camera SDK's discovery list
    int32_t eHandType = HAND_TYPE_DEFAULT;  ///< ECAM_HAND_TYPE; 3 when the unit could not be asked
    std::string strUserID;                  ///< DeviceUserID, which holds the unit code
};

/// A unit's link information; the drivers fill only the link speed (0 counts as a lost connection).
struct TCONNECTION_INFO {
    uint32_t nLinkSpeed = 0;
};

/// The launch-monitor SDK's sensor record; the camera library fills only the MAC address text.
struct TSENSOR_INFO {
    char szMacAddress[21] = {};
};

/// A firmware version, the numbers in the order of the dotted text ("1.2.3": 1, 2, 3).
struct TVERSION_INFO {
    uint8_t nMajor = 0;
    uint8_t nMinor = 0;
    uint8_t nRevision = 0;
};

/// The IP addresses a unit may have: per octet in address order, the lowest and highest value (both
/// inclusive). The default accepts any address.
struct TDEVICE_IP_RANGE {
    struct Octet {
        uint8_t nLow = 0;
        uint8_t nHigh = 255;
    } octets[4];
};
static_assert(sizeof(TDEVICE_IP_RANGE) == 8);

/// Records of a packet-capture component outside the library that sees a unit's event packets. Network
/// byte order throughout.
namespace SNIFF_TRIGGER {
/// A captured packet's headers: IPv4 source address at byte 28, destination at 32, UDP source port at 36,
/// destination port at 38.
struct PACKET_HEADER {
    uint8_t bytes[40];
};
/// The GigE Vision event command as captured: the 16-bit event identifier at byte 10.
struct EVENT_CMD {
    uint8_t bytes[12];
};
}  // namespace SNIFF_TRIGGER

/// Called on the camera SDK's grab thread for each shot or multi-ball image: the sensor (ECAM_POS), the
/// image's index in that sensor's shot ring, 1 for a multi-ball image, and the registered pointer. It must
/// return quickly and must not call unit operations that reach the device.
using ShotEventCallbackFn = void (*)(unsigned sensor, unsigned index, int multiBall, void *user);
/// Called once on the camera SDK's connection-check thread when the unit's connection is lost.
using DisconnectionCallbackFn = void (*)(void *user);

/// One launch-monitor unit: one GigE Vision camera with two sensors. Users create a driver with new, call
/// it only through these operations and delete it through the virtual destructor. The slot order is part
/// of the library's interface. int operations return 1 for success and 0 for failure; void operations
/// leave their out-arguments untouched when no camera is open. Text out-arguments get a terminated wide
/// text (the MAC address 17 characters, the version and serial-number texts at most 1023).
///
/// Images returned point into the driver's rings: owned by the driver, valid until it is deleted, and
/// overwritten when a ring wraps. The operations come from the user's threads while the camera SDK's
/// grab, connection-check and event threads call into the driver; each driver says what it locks.
class QS_EXPORT CKtR8Cam {
public:
    virtual ~CKtR8Cam();
    virtual int Initialize(TR8CAM_INIT_PARAM *param) = 0;
    virtual int Discovery(std::list<KTR8CAM_INFO> &units) = 0;
    virtual int Open(const char *deviceName) = 0;
    virtual int Deinitialize() = 0;
    virtual int Close() = 0;
    virtual int Grab() = 0;
    virtual int Abort() = 0;
    virtual int SetReady(CPoint *ballPos, unsigned *radius, unsigned shotFps) = 0;
    virtual int SetSearch() = 0;
    virtual int IsShotTriggerOn() = 0;
    virtual int IsConnected() = 0;
    virtual int GetWidth(unsigned &width) = 0;
    virtual int GetHeight(unsigned &height) = 0;
    virtual int GetDepth(unsigned &depth) = 0;
    virtual int SetCalData(TCAL_RESULT *record) = 0;
    virtual int GetCalData(TCAL_RESULT *record) = 0;
    virtual void GetDeviceVersion(wchar_t *out) = 0;
    virtual KtImage *GetLastestPreviewFrame(ECAM_POS sensor) = 0;
    virtual KtImage *GetShotFrame(ECAM_POS sensor, unsigned index) = 0;
    virtual void SetShotEventCallback(ShotEventCallbackFn callback, void *user) = 0;
    virtual void GetReadyBallInfo(unsigned &x, unsigned &y, ECAM_POS sensor) = 0;
    virtual void GetShotOffsetInfo(unsigned &x, unsigned &y, ECAM_POS sensor, int index) = 0;
    virtual int GetClubPathHeight(unsigned &first, unsigned &second) = 0;
    virtual void SetDisconnectionCallback(DisconnectionCallbackFn callback, void *user) = 0;
    virtual void SetNumShotImage(unsigned count) = 0;
    virtual void SetLogHandle(KtFileLog *log) = 0;
    virtual void GetCamStatus(ECAM_STATUS &status) = 0;
    virtual void SetDevMode(int mode) = 0;
    virtual int GetDevMACAddress(wchar_t *out) = 0;
    virtual int GetConnectionInfo(TCONNECTION_INFO &info) = 0;
    virtual void SetExposureAndStrobe(unsigned exposure) = 0;
    virtual void SetExposureTime(unsigned exposure) = 0;
    virtual void GetExposureTime(unsigned &exposure) = 0;
    virtual void SetStrobeOutWidth(unsigned width) = 0;
    virtual void GetStrobeOutWidth(unsigned &width) = 0;
    virtual void SetLedOnOff(ECAM_POS sensor, int on) = 0;
    virtual void GetLedOnOff(ECAM_POS sensor, int &on) = 0;
    virtual void SetGain(ECAM_POS sensor, double gain) = 0;
    virtual void GetGain(ECAM_POS sensor, double &gain) = 0;
    virtual void SetHandType(ECAM_HAND_TYPE type) = 0;
    virtual void GetHandType(ECAM_HAND_TYPE &type) = 0;
    virtual void SetCamTriggerThreshold(unsigned first, unsigned second) = 0;
    virtual void ForceTrigger() = 0;
    virtual void DownloadFFC(const wchar_t *path) = 0;
    virtual void UploadFFC(const wchar_t *path) = 0;
    virtual int IsSwingMotionFWAvailable() = 0;
    virtual void LockCamStatus() = 0;
    virtual void UnlockCamStatus() = 0;
    virtual int GetMultiBallInfo(unsigned &x, unsigned &y) = 0;
    virtual int GetClubHeadInfo(unsigned &x, unsigned &y) = 0;
    virtual void GetMultiballFPS(unsigned &fps) = 0;
    virtual void SetMultiballFPS(unsigned fps) = 0;
    virtual void GetShotFPS(unsigned &fps) = 0;
    virtual unsigned GetLostImageCount() = 0;
    virtual unsigned GetCorruptedImageCount() = 0;
    virtual int GetShotCount(uint64_t &count) = 0;
    virtual int SetShotCount(uint64_t count) = 0;
    virtual void GetSerialNumber(wchar_t *out) = 0;
};
