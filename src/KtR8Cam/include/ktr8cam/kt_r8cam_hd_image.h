// CKtR8CamHDImage: a unit without a camera, replaying a recorded shot from image files.
#pragma once

#include <string>

#include "ktr8cam/kt_r8cam.h"
#include "picto/kt_buffer.h"

/// Stands in for a unit: one ready image per sensor, up to twelve shot images per sensor and a calibration
/// record, all read at construction. No camera, no holder registration, no thread; every operation answers
/// from what the constructor loaded, and only SetCalData writes a file. Not thread-safe: the owner
/// serialises calls as it does for the camera drivers.
class QS_EXPORT CKtR8CamHDImage : public CKtR8Cam {
public:
    /// Any text may be empty or null. param is kept (not owned) and must live as long as the unit. Paths
    /// are UTF-8 (narrow) or wide; files are looked up in `folder` with the platform's separator.
    CKtR8CamHDImage(TR8CAM_INIT_PARAM *param, const char *primaryReadyFile, const char *secondaryReadyFile,
                    const wchar_t *folder, const wchar_t *calFile);
    ~CKtR8CamHDImage() override;
    CKtR8CamHDImage(const CKtR8CamHDImage &) = delete;
    CKtR8CamHDImage &operator=(const CKtR8CamHDImage &) = delete;

    int Initialize(TR8CAM_INIT_PARAM *param) override;
    int Discovery(std::list<KTR8CAM_INFO> &units) override;
    int Open(const char *deviceName) override;
    int Deinitialize() override;
    int Close() override;
    int Grab() override;
    int Abort() override;
    int SetReady(CPoint *ballPos, unsigned *radius, unsigned shotFps) override;
    int SetSearch() override;
    int IsShotTriggerOn() override;
    int IsConnected() override;
    /// Width of the primary ready image; 0 and result 0 when there is none.
    int GetWidth(unsigned &width) override;
    int GetHeight(unsigned &height) override;
    int GetDepth(unsigned &depth) override;
    /// Writes the record's 512 bytes, unscrambled, to "CalData.dat" in the current folder; 0 when the
    /// file cannot be created or written. The unit's own record is not changed.
    int SetCalData(TCAL_RESULT *record) override;
    int GetCalData(TCAL_RESULT *record) override;
    void GetDeviceVersion(wchar_t *out) override;
    /// The sensor's ready image, the same for every call; null when none was loaded.
    KtImage *GetLastestPreviewFrame(ECAM_POS sensor) override;
    /// Image `index` of the sensor's shot ring; null outside the ring.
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

    /// Reads a scrambled record file into `out`: 1 when read, 0 for an empty path or a file that cannot
    /// be opened (out untouched). Versions 3 and 4 are moved into the current layout and marked version 7;
    /// version 5 gets gains of 60.0; other versions are returned as read. A short file is read over the
    /// default record.
    int LoadCalData(const std::wstring &path, TCAL_RESULT *out);

private:
    int LoadReadyImage(const char *primaryFile, const char *secondaryFile);
    void LoadShotImage(const std::wstring &folder, int capacity);
    void LoadShotImage_Old(const char *folder, KtBuffer *ring);
    void LoadHeadImage(const std::wstring &folder, int unused);
    int SetIdle();
    void IndicatorCtrl(int, int);

    KtBuffer m_search[2];
    KtBuffer m_shot[2];
    ShotEventCallbackFn m_shotCallback = nullptr;
    void *m_shotUser = nullptr;
    int m_shotTrigger = 0;
    TCAL_RESULT m_cal;
    uint32_t m_readyX[2] = {0, 0};
    uint32_t m_readyY[2] = {0, 0};
    TR8CAM_INIT_PARAM *m_param = nullptr;
};
