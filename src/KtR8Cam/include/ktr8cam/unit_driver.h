// UnitDriver: the body that the camera unit drivers share: every operation of CKtR8Cam over one camera of
// the camera SDK.
#pragma once

#include <memory>

#include "ktr8cam/kt_r8cam.h"

class CKtR8CamHDFixed;

namespace ktr8cam {

class UnitCore;
struct UnitModel;

/// The operations of a camera unit driver, forwarded to its core; each driver is one of these with its
/// model's differences. Thread contract: the user's operations that reach the device take the unit's
/// lock, which Close also takes when the SDK's connection-check thread closes a lost unit; the SDK's
/// grab and event threads never take it. The holder's process-wide lock is taken inside the unit's.
class QS_EXPORT UnitDriver : public CKtR8Cam {
public:
    ~UnitDriver() override;
    UnitDriver(const UnitDriver &) = delete;
    UnitDriver &operator=(const UnitDriver &) = delete;

    int Initialize(TR8CAM_INIT_PARAM *param) override;
    int Discovery(std::list<KTR8CAM_INFO> &units) override;
    int Open(const char *deviceName) override;
    int Deinitialize() override;
    int Close() override;
    int Grab() override;
    int Abort() override;
    int SetReady(CPoint *ballPos, unsigned *radius, unsigned shotFps) override;
    int IsShotTriggerOn() override;
    int IsConnected() override;
    int GetWidth(unsigned &width) override;
    int GetHeight(unsigned &height) override;
    int GetDepth(unsigned &depth) override;
    int SetCalData(TCAL_RESULT *record) override;
    int GetCalData(TCAL_RESULT *record) override;
    void GetDeviceVersion(wchar_t *out) override;
    KtImage *GetLastestPreviewFrame(ECAM_POS sensor) override;
    KtImage *GetShotFrame(ECAM_POS sensor, unsigned index) override;
    void SetShotEventCallback(ShotEventCallbackFn callback, void *user) override;
    void GetReadyBallInfo(unsigned &x, unsigned &y, ECAM_POS sensor) override;
    void GetShotOffsetInfo(unsigned &x, unsigned &y, ECAM_POS sensor, int index) override;
    int GetClubPathHeight(unsigned &first, unsigned &second) override;
    void SetDisconnectionCallback(DisconnectionCallbackFn callback, void *user) override;
    void SetNumShotImage(unsigned count) override;
    void SetLogHandle(KtFileLog *log) override;
    void GetCamStatus(ECAM_STATUS &status) override;
    void SetDevMode(int mode) override;
    int GetDevMACAddress(wchar_t *out) override;
    int GetConnectionInfo(TCONNECTION_INFO &info) override;
    void SetExposureAndStrobe(unsigned exposure) override;
    void SetExposureTime(unsigned exposure) override;
    void GetExposureTime(unsigned &exposure) override;
    void SetStrobeOutWidth(unsigned width) override;
    void GetStrobeOutWidth(unsigned &width) override;
    void SetLedOnOff(ECAM_POS sensor, int on) override;
    void GetLedOnOff(ECAM_POS sensor, int &on) override;
    void SetGain(ECAM_POS sensor, double gain) override;
    void GetGain(ECAM_POS sensor, double &gain) override;
    void SetHandType(ECAM_HAND_TYPE type) override;
    void GetHandType(ECAM_HAND_TYPE &type) override;
    void SetCamTriggerThreshold(unsigned first, unsigned second) override;
    void ForceTrigger() override;
    void DownloadFFC(const wchar_t *path) override;
    void UploadFFC(const wchar_t *path) override;
    int IsSwingMotionFWAvailable() override;
    void LockCamStatus() override;
    void UnlockCamStatus() override;
    int GetMultiBallInfo(unsigned &x, unsigned &y) override;
    int GetClubHeadInfo(unsigned &x, unsigned &y) override;
    void GetMultiballFPS(unsigned &fps) override;
    void SetMultiballFPS(unsigned fps) override;
    void GetShotFPS(unsigned &fps) override;
    unsigned GetLostImageCount() override;
    unsigned GetCorruptedImageCount() override;
    int GetShotCount(uint64_t &count) override;
    int SetShotCount(uint64_t count) override;
    void GetSerialNumber(wchar_t *out) override;

    /// Enter and leave the unit's lock (the one Abort and Close take).
    void LockCamCS();
    void UnlockCamCS();
    /// The hand type of the camera with that SDK index, found by opening it briefly (see the drivers);
    /// 1 when the probe opened it, else 0.
    int GetHandType(unsigned index, ECAM_HAND_TYPE &type);

protected:
    UnitDriver(const UnitModel &model, TR8CAM_INIT_PARAM *param, const TDEVICE_IP_RANGE &range,
               KtFileLog *log);
    ktr8cam::UnitCore &core() { return *core_; }

private:
    friend class ::CKtR8CamHDFixed;  // its packet-capture trigger reaches any driver's core
    int SetSearch() override;
    std::unique_ptr<UnitCore> core_;
};

}  // namespace ktr8cam
