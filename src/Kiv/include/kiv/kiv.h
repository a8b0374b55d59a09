// CKiv: the launch-monitor SDK object, one per attached unit and hand type.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "kiv/kiv_types.h"
#include "kiv/kt_message_handler.h"

class CKtR8Cam;

/// Runs one unit: owns its unit driver, the processing engine and the text logger, and reports every step
/// of the shot sequence to the host callback from its command worker.
///
/// Life: construct (the worker runs), Initialize (unit open), Start and Stop any number of times, delete.
/// Public operations may come from any host thread; Start and Stop of every object of the process exclude
/// each other. Every worker thread the object starts is its own, stopped and joined before it goes.
class QS_EXPORT CKiv : public KtMessageHandler {
public:
    CKiv();
    /// As the default constructor; the sensor type is not used.
    explicit CKiv(ESensorType ignored);
    ~CKiv() override;

    /// 1 ready, 0 failed (a failed object can only be deleted).
    int Initialize(TKIV_INIT_PARAM param);
    int Initialize(ESensorType type, const std::string &cameraName, const std::string &path1,
                   const std::string &path2, const std::string &path3, const std::string &path4);
    /// Replaces the unit driver; 1 when the new unit is open.
    int ChangeSensorType(ESensorType type, const std::string &cameraName, unsigned imageCount,
                         const std::string &path1, const std::string &path2, const std::string &path3,
                         const std::string &path4);
    /// Unit to IDLE then SEARCH and the ready-ball search; 0 without a unit, after a lost link, after
    /// the host's stop (until KIV_Start) or when the unit cannot grab.
    int Start();
    /// Ends the search and aborts the unit; 0 without a unit.
    int Stop();

    void CommandHandler(unsigned command, uint64_t wparam, int64_t lparam) override;

    // Unit selection by hand type and by name: each call lists the attached units afresh.
    /// The unit's 0-based discovery position for the hand and its device name; -1 when none.
    int GetCameraNameAndIndexbyHandType(std::string &name, ECAM_HAND_TYPE hand);
    int GetCameraIndexbyHandType(ECAM_HAND_TYPE hand);
    /// 1 when a unit was found.
    int GetCameraNamebyHandType(std::string &name, ECAM_HAND_TYPE hand);
    /// 1 when a unit of exactly this device name is attached; hand is 3 when it is not.
    int GetCameraIndexAndHandTypebyCameraName(int &position, ECAM_HAND_TYPE &hand, const std::string &name);
    int SetHandType(ECAM_HAND_TYPE hand);
    /// Only for the fixed unit model, which serves either hand; 0 for any other.
    int SetHandTypeFromAPI(ECAM_HAND_TYPE hand);
    int GetHandType(ECAM_HAND_TYPE &hand);

    // Accessors.
    CKtR8Cam *GetR8CamHandle();
    void SetCommandHandler(CommandHandlerFn fn);
    void SetDebugMode(int mode);
    void SetSearchBallTimeout(unsigned ms);
    void SetSearchBallTryCount(unsigned count);
    void SetSequenceStatus(ESEQUENCE_STATUS status);
    ESEQUENCE_STATUS GetSequenceStatus() const;
    void SetUserCallFlag(int flag);
    unsigned GetSwingFrameCount() const;
    int GetConvertCalDataResult() const;
    /// The log root (UTF-8, "/" separated); the loggers made after it use it.
    void SetLogPath(const std::string &root);
    /// The folder of that kind into buffer (size wide characters with the terminator); 0 when it does not
    /// fit or the kind is unknown.
    int GetLogPath(wchar_t *buffer, int size, ELOG_TYPE type);
    int SetClubType(ECLUB_TYPE type);
    int GetClubType(ECLUB_TYPE *type);
    void SetUseSwingMotion(int use);
    int GetShotInfo(TSHOT_INFO *info);
    int GetClubInfo(TCLUB_INFO *info);
    int GetCurrBallPos(unsigned camPos, unsigned &x, unsigned &y, unsigned &radius);
    int GetSensorInfo(TSENSOR_INFO &info);
    /// The unit's MAC address text into the record with its terminator; 0 when it is longer than
    /// DF_MAC_LENGTH characters (the record is left as it was).
    static int CopyMacAddress(const wchar_t *mac, TSENSOR_INFO &info);
    int GetConnectionInfo(TCONNECTION_INFO &info);
    int GetSwingMotionCount(int *count);
    int GetSwingMotionImage(unsigned char **data, unsigned *width, unsigned *height, unsigned *depth,
                            unsigned frameIndex);
    void GetAbnormalImageCount(unsigned *lost, unsigned *corrupted);
    void SetDevMode(int mode);
    void Reset();
    int UpdateCalData();
    /// Reads the unit's record and brings versions 5 and 6 into the current layout; 1 for a usable
    /// version (5, 6 or 7), 0 otherwise. A converted record keeps a leading word of 0.
    int ConvertCalData();
    /// 1 when all six correction values lie outside -0.001 ... 0.001; 0 otherwise or for null.
    static int IsCorrectionFactorAvailable(const TCAL_RESULT *record);
    /// The sensor's corrected position when the record carries correction factors; otherwise the
    /// outputs are left as they are.
    static void CorrectBallPosition(const TCAL_RESULT &record, int sensor, float x, float y, float &correctedX,
                                    float &correctedY);
    /// The world point (millimetres) seen at points[0] by the primary and points[1] by the secondary.
    /// Without effect when an argument is null or the rays do not meet.
    static void Trans2DTo3D(const CPoint *points, const TCAL_PARAM *parameters, double *xyz);

    /// Creates every level of the path ("/" or "\\" separated); existing levels and failures are ignored.
    void CreateFolder(const std::string &path);
    /// The SDK's version, "major.minor.patch.build".
    std::string GetVersionInfo();

    /// The stored log index (the key store's NEXT_IDX); 1 when written, 0 when the key store failed.
    int SaveLogIndexToRegist();

    /// One line for the object's logger, with the class tag; dropped without a logger.
    void WriteLog(const std::string &text);

    struct State;

private:
    int Reinitialize(unsigned imageCount);
    void Cleanup();
    static void ShotEvent(unsigned sensor, unsigned index, int multiBall, void *user);
    static void CallbackDisconnection(void *user);
    int ListUnits(std::list<KTR8CAM_INFO> &units);

    // The options file and the stored counters: each read replaces its fields' defaults.
    void InstallProcessServices(bool crashFilter);
    void ReadOptionFromKivIniFile();
    void ReadClubSpeedOffsetFromKivIniFile();
    void ReadMultiBallFPSFromKivIniFile();
    void ReadLogMaxCountFromKivIniFile();
    void ReadLogIndexFromRegistry();
    void ReadThresholdFromKivIniFile();
    void ReadIPRangeFromKivIniFile();
    int ReadDumpFileOptionFromKivIniFile();
    int ReadShotCountFromRegist(uint64_t &count);
    int SaveShotCountToRegist(uint64_t count);
    int ReadSerialNumberFromRegist(std::string &serial);
    int SaveSerialNumberToRegist(const std::string &serial);
    void ReadSwingMotionSizeFromKivIniFile();
    void SaveLogIndexToKivIniFile();
    /// Takes over the larger of the unit's and the stored shot count for a known unit, the unit's for
    /// another; a unit without a serial is left alone and its counter is not written back at the end.
    void UpdateShotCount();

    // Steps that the sequence's own parts fill in; until then they keep their defaults.
    void BackupFlatFieldFile();
    void DeleteTemporaryFlatFieldFile();
    void InitCalcVariables();
    void CalcSwingMotionInterval();
    void InitSwingMotionImg();
    int SetExposureAndStrobeTimeWithUpdateCalData();
    int RunSearchBallThread();
    int StopSearchBallThread();
    void StopSequenceThreads();
    void ReleaseSequenceBuffers();

    std::unique_ptr<State> s_;
};
