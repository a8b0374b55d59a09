// CKiv::State: the object's fields by role, shared by the files of the SDK object.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiv/kiv.h"
#include "owned_thread.h"
#include "ktr8cam/kt_r8cam.h"
#include "picto/kt_image.h"
#include "platform/sync.h"
#include "shared/kt_file_log.h"
#include "shared/kt_r8_process.h"
#include "shared/tcal_result.h"

namespace kiv {

/// The unit record's defaults (pixels): multi-ball window, shot reference width, shot window, sensor,
/// margins, trace-head fields.
TR8CAM_INIT_PARAM defaultUnitParam(bool extendedSwingMotionRoi);

/// Shared by every object of the process.
struct ProcessWide {
    std::mutex startStopLock;           // serialises Start and Stop of every object
    std::atomic<int> ballFindCounter{0};
    std::atomic<unsigned> multiBallCount{14};
    std::atomic<int> searchMarkerBallOnly{0};
    std::atomic<int> swingMotionType{0};
    std::atomic<int> multiBallFps{5};
};
ProcessWide &processWide();

}  // namespace kiv

struct CKiv::State {
    // The unit and what it is driven with. Each object has its own record: the driver keeps a pointer to
    // it, and the object changes its window fields after the driver exists.
    TR8CAM_INIT_PARAM unitParam = kiv::defaultUnitParam(false);
    std::unique_ptr<CKtR8Cam> unit;
    int sensorType = SENSOR_TYPE_STANDARD;
    int kioskFlag = 0;
    std::atomic<CommandHandlerFn> hostCallback{nullptr};
    int clubDataSwitch = 0;
    int reserved = 0;

    std::mutex swingImageLock;  // guards swingImages
    std::vector<KtImage> swingImages;
    unsigned swingImageCount = 27;
    unsigned swingImageInterval = 0;

    std::unique_ptr<IKtR8Process> engine;
    std::atomic<int> searchStop{0};

    std::vector<KtImage> shotCopies[2];       // per sensor, shot window size
    std::vector<KtImage> processedCopies[2];  // per sensor, processed width
    std::vector<std::vector<TFB_ROI_INFO>> roiLists[2];
    unsigned readyPos[2][2] = {};  // [sensor][x, y]
    unsigned readyRadius[2] = {};
    int markerFlag[2] = {};
    CPoint currentPos[2];
    CPoint previousPos[2];
    CRect searchRect[2];
    CRect roiRect[2];

    // The post-processing rewrites the last shot and club records while a host may copy them.
    std::mutex shotRecordLock;  // guards lastShot, clubRecord and what they point to
    std::unique_ptr<TSHOT_INFO> lastShot;
    TCLUB_INFO *clubRecord = nullptr;  // the engine's
    std::atomic<int> clubType{CLUB_TYPE_DRIVER};
    std::atomic<int> searchRunning{0};
    int leftHanded = 0;
    TCAL_RESULT calibration;
    TCAL_RESULT versionChecked;  // the record ConvertCalData read or converted
    TCAL_PARAM calParam{};
    TCORRECTION_FACTOR correctionFactor{};
    uint8_t searchBallParam[2][3] = {};  // [sensor][max diameter, min diameter, intensity]
    uint8_t shotBallParam[2][3] = {};
    double movingThreshold[2] = {};
    std::vector<KtImage> readyImages;      // per sensor, full sensor size
    std::vector<KtImage> multiBallImages;  // secondary ring, multi-ball window
    std::vector<KtImage> multiBallRaw;     // unadjusted copies of the secondary ring
    std::vector<KtImage> primaryImages;    // primary ring
    std::unique_ptr<double[]> brightness[2];    // per sensor, width x height, or null
    std::unique_ptr<uint8_t[]> background[2];   // likewise
    std::string shotLogSubfolder;
    std::string sdkLogSubfolder;
    int debugMode = 0;
    unsigned imagesForBall = 24;
    unsigned shotImageCount = 0;
    unsigned receivedImages = 0;
    std::atomic<int> useSwingMotion{0};

    // The logger: lent to the unit, replaced and deleted under its lock so that a handler still running
    // while the object goes never writes into a deleted logger.
    std::mutex logLock;  // guards log
    std::unique_ptr<KtFileLog> log;
    std::string logRoot;
    std::string versionText;
    std::atomic<int> sequenceStatus{ESEQ_SEARCH_BALL};

    std::unique_ptr<TSHOT_DEBUG_INFO> shotDebug;
    std::atomic<unsigned> searchTimeoutMs{200};
    std::atomic<unsigned> searchTryCount{5};
    int firstImage = 1;
    std::unique_ptr<platform::SyncEvent> shotImagesComplete;
    std::unique_ptr<platform::SyncEvent> allImagesComplete;
    int imageFileMode = 0;
    std::string optionsPath;
    int matchingThreshold3D = 0;
    std::unique_ptr<TDEVICE_IP_RANGE> ipRange;
    unsigned logIndex = 1;
    unsigned swingImageWidth = 800;
    unsigned swingImageHeight = 210;
    std::atomic<int> userCallFlag{0};
    unsigned maxLogNum = 3000;
    unsigned maxShotLogNum = 100;
    std::atomic<int> triggerCheckStop{0};
    std::atomic<int> initialised{0};
    std::atomic<int> disconnected{0};
    int discoveryPosition = 0;
    int saveReadyImageFirst = 0;
    int fixLogDirIndex = 0;
    int calConversionResult = 0;
    int firstClubImageIndex = 0;
    int clubImageSwitch = 1;
    platform::SyncEvent clubSpeedDone{true};
    int dumpFileWrite = 1;
    int useShiftSlaveShotImage = 0;
    bool shotCountRead = false;  // the unit's counter was read, so writing it back loses nothing
    float clubSpeedRatio = 1.0f;
    float clubSpeedOffset = 0.0f;
    uint64_t totalShotCount = 0;

    // The object's worker threads beside the command worker; each is joined by the destructor. Last
    // members, so that what their bodies use is still there while they are joined.
    platform::SyncEvent searchWake{true};
    kiv::OwnedThread searchThread;
    kiv::OwnedThread triggerCheckThread;
    kiv::OwnedThread collectorThread;
    kiv::OwnedThread postProcessThread;
    kiv::OwnedThread clubSpeedThread;
};
