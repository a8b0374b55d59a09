// CKtR8CamHDImage: the image-file unit.
#include "ktr8cam/kt_r8cam_hd_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "log_category.h"
#include "unit_text.h"

namespace {

namespace fs = std::filesystem;

// Images per ring: the size used for both the search and shot rings, and the capacity the
// constructor passes to LoadShotImage.
constexpr unsigned kRingCapacity = 30;
// Shot ring size used when no shot file at index 0 sets another size.
constexpr unsigned kShotWidth = 416;
constexpr unsigned kShotHeight = 300;
// Shot files tried per sensor, numbered 00 through 11 in the name.
constexpr int kShotFiles = 12;
// Gain written into both sensor blocks of a record converted from version 3 or 5.
constexpr double kConvertedGain = 60.0;

// Guards every index into the two-element m_search and m_shot arrays.
bool validSensor(ECAM_POS sensor) { return sensor == CAM_POS_PRIMARY || sensor == CAM_POS_SECONDARY; }

/// The file as 8-bit grey, empty when it cannot be read.
cv::Mat loadGrey(const std::string &path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return {};  // a missing file is an answer, not a warning
    try {
        return cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception &e) {
        LOG(KtR8Cam, Warning) << "cannot decode " << path << ": " << e.what();
        return {};
    }
}

/// `name` inside `folder`; empty for an empty folder, so that nothing is looked up at the root.
std::string inFolder(const std::wstring &folder, const std::string &name) {
    if (folder.empty()) return {};
    return (fs::path(ktr8cam::fromWide(folder.c_str())) / name).string();
}

// pattern takes the sensor text and then the index; "AdjustBrightness_Shot_%s_%02d.bmp" with
// "PRIMARY" and 3 gives AdjustBrightness_Shot_PRIMARY_03.bmp. Longer results are cut at 95
// characters.
std::string formatName(const char *pattern, const char *sensor, int index) {
    char name[96];
    std::snprintf(name, sizeof name, pattern, sensor, index);
    return name;
}

/// Copies a decoded image into a ring image of exactly its size; anything else is refused with a line.
bool copyInto(const cv::Mat &image, KtImage *target, const std::string &source) {
    // An empty image, a null target or a target without pixel memory is refused silently; only a
    // size or depth mismatch is logged.
    if (image.empty() || target == nullptr || target->GetImage() == nullptr) return false;
    if (unsigned(image.cols) != target->GetWidth() || unsigned(image.rows) != target->GetHeight() ||
        target->GetDepth() != 1) {
        LOG(KtR8Cam, Warning) << "CKtR8CamHDImage: " << source << " is " << image.cols << " x " << image.rows
                              << ", its ring image " << target->GetWidth() << " x " << target->GetHeight()
                              << "; not loaded";
        return false;
    }
    // SetImage is given cols times rows bytes at one byte per pixel, so a non-continuous Mat such
    // as a region view is first cloned into packed rows.
    const cv::Mat dense = image.isContinuous() ? image : image.clone();
    target->SetImage(dense.data, size_t(dense.cols) * dense.rows);
    return true;
}

/// Copies the folder's image files (by extension, or by `marker` in the name), in listing order, into the
/// ring's next images.
void fillFromListing(const fs::path &folder, const char *marker, KtBuffer &ring) {
    std::error_code ec;
    // With the error_code overload, an unreadable folder gives an empty loop instead of an
    // exception; files come in whatever order the filesystem lists them.
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        bool wanted = name.find(marker) != std::string::npos;
        // Any name containing one of these extensions qualifies, whether or not it holds the
        // marker.
        for (const char *ext : {".jpg", ".bmp", ".png"}) wanted = wanted || name.find(ext) != std::string::npos;
        if (!wanted) continue;
        const cv::Mat image = loadGrey(entry.path().string());
        // Each decodable file is offered to the ring's current write image; a size mismatch is
        // logged and that file is skipped.
        if (!image.empty()) copyInto(image, ring.GetWriteImage(), entry.path().string());
    }
}

// memcpy writes the double at any offset, with no alignment needed.
void putGain(uint8_t *record, size_t offset) { std::memcpy(record + offset, &kConvertedGain, sizeof kConvertedGain); }

/// Moves one 95-byte sensor block of the old layouts (no distortion, no gain) to its place in the current.
void moveOldBlock(const uint8_t *src, uint8_t *dst, size_t from, size_t to) {
    // The four copies total 64 + 3 + 16 + 12 = 95 bytes, the old block size, so the second old
    // block starts at 4 + 95 = 99.
    std::memcpy(dst + to, src + from, 64);            // focal length, principal point, rotation, position
    std::memcpy(dst + to + 64, src + from + 64, 3);   // ball diameters, intensity threshold
    std::memcpy(dst + to + 67, src + from + 67, 16);  // ready rectangle
    std::memcpy(dst + to + 83, src + from + 83, 12);  // correction factor
}

/// The old layouts in the current one, in place; bytes no row fills keep what the file held there.
void convertRecord(uint8_t *bytes) {
    // The first four bytes are the tag word; a record without the tag is left exactly as it was
    // read.
    uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if (!HasCalRecordTag(word)) return;
    const uint8_t version = CalRecordVersion(word);
    // Version 5 already has the current layout apart from the gain, so it keeps its own tag.
    if (version == 5) {
        putGain(bytes, offsetof(TCAL_RESULT, master) + offsetof(TCAMERA_INFO, gain));
        putGain(bytes, offsetof(TCAL_RESULT, slave) + offsetof(TCAMERA_INFO, gain));
        return;
    }
    if (version != 3 && version != 4) return;
    // Source and destination are the same buffer and the blocks move to new offsets, so the
    // original bytes are copied aside first and every read comes from src.
    uint8_t src[kCalRecordSize];
    std::memcpy(src, bytes, sizeof src);
    moveOldBlock(src, bytes, 4, offsetof(TCAL_RESULT, master));
    moveOldBlock(src, bytes, 99, offsetof(TCAL_RESULT, slave));
    // Version 4 moves only the two blocks; its gains and general data are whatever the buffer
    // already holds at those offsets.
    if (version == 3) {
        constexpr size_t gp = offsetof(TCAL_RESULT, gpData);
        // Version 3 also carries general data right after the second block, at 99 + 95 = 194: 8
        // bytes there, 4 at 202 and 16 at 206.
        std::memcpy(bytes + gp + offsetof(TCAL_GP_DATA, calibrationTime), src + 194, 8);
        std::memcpy(bytes + gp + offsetof(TCAL_GP_DATA, exposureTime), src + 202, 4);
        std::memcpy(bytes + gp + offsetof(TCAL_GP_DATA, calibrationFactor), src + 206, 16);
        std::memset(bytes + gp + offsetof(TCAL_GP_DATA, handType), 0, 8);  // hand and ball type
        putGain(bytes, offsetof(TCAL_RESULT, master) + offsetof(TCAMERA_INFO, gain));
        putGain(bytes, offsetof(TCAL_RESULT, slave) + offsetof(TCAMERA_INFO, gain));
    }
    // The record now has the current layout, and readers refuse other versions in it.
    const uint32_t current = CalRecordTagWord(kCalRecordVersion);
    std::memcpy(bytes, &current, sizeof current);
}

}  // namespace

// Fills the rings in one of two ways: from explicit primary and secondary ready files, or from a
// folder searched for ready and shot images. The calibration record is loaded first and its result
// is ignored, so a missing file leaves m_cal as it was.
CKtR8CamHDImage::CKtR8CamHDImage(TR8CAM_INIT_PARAM *param, const char *primaryReadyFile,
                                 const char *secondaryReadyFile, const wchar_t *folder, const wchar_t *calFile) {
    const std::string primary = primaryReadyFile ? primaryReadyFile : "";
    const std::string secondary = secondaryReadyFile ? secondaryReadyFile : "";
    const std::wstring dir = folder ? folder : L"";
    (void)LoadCalData(calFile ? calFile : L"", &m_cal);

    if (!primary.empty() && !secondary.empty()) {
        const cv::Mat probe = loadGrey(primary);
        // A probe that cannot be read gives 0 x 0 search rings, and LoadReadyImage then fails.
        const unsigned width = probe.empty() ? 0 : unsigned(probe.cols);
        const unsigned height = probe.empty() ? 0 : unsigned(probe.rows);
        if (!probe.empty()) {
            LOG(KtR8Cam, Debug) << "unWidth : " << width << " unHeight : " << height;
        }
        for (int s = 0; s < 2; ++s) {
            m_search[s].CreateBuffer(kRingCapacity, width, height, 1);
            // The shot rings get the fixed 416 x 300 size here; LoadShotImage may create them
            // again.
            m_shot[s].CreateBuffer(kRingCapacity, kShotWidth, kShotHeight, 1);
        }
        // When either ready image fails to load, construction stops here, before the shot images
        // are loaded and before m_param and m_shotTrigger are set.
        if (LoadReadyImage(primary.c_str(), secondary.c_str()) == 0) return;
    } else if (!dir.empty()) {
        // For each sensor the .tif name is tried first and the .bmp name second.
        static const char *const kReady[2][2] = {{"Ready_MASTER_0.tif", "master.bmp"},
                                                 {"Ready_SLAVE_0.tif", "slave.bmp"}};
        for (int s = 0; s < 2; ++s) {
            std::string path = inFolder(dir, kReady[s][0]);
            cv::Mat image = loadGrey(path);
            // path is reassigned so that copyInto's warning names the file actually used.
            if (image.empty()) image = loadGrey(path = inFolder(dir, kReady[s][1]));
            if (image.empty()) continue;
            // The ring is sized from the image itself, so the copy into image 0 passes the size
            // check.
            m_search[s].CreateBuffer(kRingCapacity, unsigned(image.cols), unsigned(image.rows), 1);
            copyInto(image, m_search[s].GetImageAt(0), path);
        }
    }
    // With an empty folder every name resolves to an empty path, no file loads, and both shot
    // rings end up at the default size.
    LoadShotImage(dir, int(kRingCapacity));
    m_param = param;
    m_shotTrigger = 1;
}

CKtR8CamHDImage::~CKtR8CamHDImage() = default;

int CKtR8CamHDImage::LoadReadyImage(const char *primaryFile, const char *secondaryFile) {
    const cv::Mat primary = loadGrey(primaryFile);
    if (!copyInto(primary, m_search[CAM_POS_PRIMARY].GetImageAt(0), primaryFile)) return 0;
    const cv::Mat secondary = loadGrey(secondaryFile);
    if (!copyInto(secondary, m_search[CAM_POS_SECONDARY].GetImageAt(0), secondaryFile)) return 0;
    return 1;
}

// For each sensor, tries indices 00 to 11 with the upper-case name and then the mixed-case one. A
// file at index 0 resizes the ring to its own size; each missing file before the first successful
// copy recreates the ring at the current size. width and height are shared across sensors, so the
// secondary's default size is the size of the primary's index-0 image when that file existed.
void CKtR8CamHDImage::LoadShotImage(const std::wstring &folder, int capacity) {
    static const char *const kNames[2][2] = {{"PRIMARY", "Master"}, {"SECONDARY", "Slave"}};
    unsigned width = kShotWidth, height = kShotHeight;
    for (int s = 0; s < 2; ++s) {
        // Creating the ring again frees it, so that is done only while it holds nothing of this call.
        bool loaded = false;
        for (int index = 0; index < kShotFiles; ++index) {
            std::string path = inFolder(folder, formatName("AdjustBrightness_Shot_%s_%02d.bmp", kNames[s][0], index));
            cv::Mat image = loadGrey(path);
            if (image.empty())
                image = loadGrey(path = inFolder(folder, formatName("AdjustBrightness_Shot_%s_%02d.bmp", kNames[s][1], index)));
            if (image.empty()) {
                if (!loaded) m_shot[s].CreateBuffer(unsigned(capacity), width, height, 1);
                continue;
            }
            if (index == 0) {
                width = unsigned(image.cols);
                height = unsigned(image.rows);
                m_shot[s].CreateBuffer(unsigned(capacity), width, height, 1);
            }
            // A later file whose size differs from the ring is refused by copyInto, for example a
            // 640 x 480 file at index 2 after a 416 x 300 ring.
            if (copyInto(image, m_shot[s].GetImageAt(unsigned(index)), path)) loaded = true;
        }
    }
}

// Fills the given ring from a listing of the folder rather than from numbered names.
void CKtR8CamHDImage::LoadShotImage_Old(const char *folder, KtBuffer *ring) {
    if (folder == nullptr || *folder == '\0' || ring == nullptr) return;
    fillFromListing(folder, "AdjustBrightness_Shot_", *ring);
}

// The second argument is not used.
void CKtR8CamHDImage::LoadHeadImage(const std::wstring &folder, int) {
    if (folder.empty()) return;
    KtBuffer &ring = m_search[CAM_POS_PRIMARY];
    ring.IncreaseFrameIndex();  // image 0 holds the ready image
    fillFromListing(ktr8cam::fromWide(folder.c_str()), "ClubHead_", ring);
}

// Returns 1 whenever the file opens, even when it is shorter than a record, because unread bytes
// keep the default record's values. ScrambleCalRecord runs before convertRecord, which reads the
// version tag from its output.
int CKtR8CamHDImage::LoadCalData(const std::wstring &path, TCAL_RESULT *out) {
    if (path.empty() || out == nullptr) return 0;
    std::ifstream file(fs::path(ktr8cam::fromWide(path.c_str())), std::ios::binary);
    if (!file) {
        LOG(KtR8Cam, Error) << "Failed to open Calibration data file.";
        return 0;
    }
    const TCAL_RESULT defaults;
    uint8_t bytes[kCalRecordSize];
    std::memcpy(bytes, &defaults, sizeof bytes);
    file.read(reinterpret_cast<char *>(bytes), sizeof bytes);
    file.close();
    ScrambleCalRecord(bytes, sizeof bytes);
    convertRecord(bytes);
    std::memcpy(static_cast<void *>(out), bytes, sizeof bytes);
    return 1;
}

// Calls Abort, which does nothing here, and clears the flag that IsShotTriggerOn reports.
int CKtR8CamHDImage::SetIdle() {
    Abort();
    m_shotTrigger = 0;
    return 1;
}

void CKtR8CamHDImage::IndicatorCtrl(int, int) {}

int CKtR8CamHDImage::Initialize(TR8CAM_INIT_PARAM *param) {
    m_param = param;
    return 0;
}

int CKtR8CamHDImage::Open(const char *) {
    LOG(KtR8Cam, Debug) << "Open!!!";
    return 1;
}

int CKtR8CamHDImage::Abort() { return 1; }

// ballPos must hold one point per sensor. x moves back 40 and is cut to a multiple of 8, y moves
// back 150 and is cut to a multiple of 2, and both are clamped to the area left for a shot window:
// x 1000 gives 960, y 500 gives 350, and x 20 gives -16, which is clamped to 0.
int CKtR8CamHDImage::SetReady(CPoint *ballPos, unsigned *, unsigned) {
    if (ballPos == nullptr) return 0;
    const TR8CAM_INIT_PARAM defaults;
    const TR8CAM_INIT_PARAM &p = m_param ? *m_param : defaults;
    // Without m_param, a default-constructed parameter set supplies the sizes; a sensor smaller
    // than the shot window gives a limit of 0.
    const int64_t maxX = std::max<int64_t>(0, int64_t(p.nSensorWidth) - p.nShotWidth);
    const int64_t maxY = std::max<int64_t>(0, int64_t(p.nSensorHeight) - p.nShotHeight);
    for (int s = 0; s < 2; ++s) {
        const int64_t x = (int64_t(ballPos[s].x) - 40) / 8 * 8;
        const int64_t y = (int64_t(ballPos[s].y) - 150) / 2 * 2;
        m_readyX[s] = uint32_t(std::clamp<int64_t>(x, 0, maxX));
        m_readyY[s] = uint32_t(std::clamp<int64_t>(y, 0, maxY));
    }
    m_shotTrigger = 1;
    return 1;
}

int CKtR8CamHDImage::SetSearch() { return 1; }
int CKtR8CamHDImage::IsShotTriggerOn() { return m_shotTrigger; }

// Width and height come from image 0 of the primary search ring, the ready image.
int CKtR8CamHDImage::GetWidth(unsigned &width) {
    const KtImage *image = m_search[CAM_POS_PRIMARY].GetImageAt(0);
    width = image ? image->GetWidth() : 0;
    return image ? 1 : 0;
}

int CKtR8CamHDImage::GetHeight(unsigned &height) {
    const KtImage *image = m_search[CAM_POS_PRIMARY].GetImageAt(0);
    height = image ? image->GetHeight() : 0;
    return image ? 1 : 0;
}

int CKtR8CamHDImage::GetDepth(unsigned &depth) {
    depth = 1;
    return 1;
}

// Writes the record's raw bytes to CalData.dat in the process's current folder, replacing any
// earlier file; m_cal is not changed, so GetCalData still returns the record loaded at
// construction.
int CKtR8CamHDImage::SetCalData(TCAL_RESULT *record) {
    if (record == nullptr) return 0;
    std::ofstream file("CalData.dat", std::ios::binary | std::ios::trunc);
    if (file) file.write(reinterpret_cast<const char *>(record), kCalRecordSize);
    if (file) file.close();
    if (!file) {
        LOG(KtR8Cam, Error) << "CKtR8CamHDImage: cannot write CalData.dat in the current folder";
        return 0;
    }
    return 1;
}

int CKtR8CamHDImage::GetCalData(TCAL_RESULT *record) {
    if (record == nullptr) return 0;
    std::memcpy(static_cast<void *>(record), &m_cal, kCalRecordSize);
    return 1;
}

// Image 0 of the search ring, the ready image, stands in for the latest preview.
KtImage *CKtR8CamHDImage::GetLastestPreviewFrame(ECAM_POS sensor) {
    return validSensor(sensor) ? m_search[sensor].GetImageAt(0) : nullptr;
}

KtImage *CKtR8CamHDImage::GetShotFrame(ECAM_POS sensor, unsigned index) {
    return validSensor(sensor) ? m_shot[sensor].GetImageAt(index) : nullptr;
}

void CKtR8CamHDImage::SetShotEventCallback(ShotEventCallbackFn callback, void *user) {
    m_shotCallback = callback;
    m_shotUser = user;
}

// An invalid sensor leaves x and y as the caller passed them.
void CKtR8CamHDImage::GetReadyBallInfo(unsigned &x, unsigned &y, ECAM_POS sensor) {
    if (!validSensor(sensor)) return;
    x = m_readyX[sensor];
    y = m_readyY[sensor];
}

// In trace-head mode, the first nTraceHeadFrameCount secondary frames move left by
// nTraceHeadOffsetXDiff, floored at 0: x 100 with a difference of 30 gives 70, and with a
// difference of 150 gives 0.
void CKtR8CamHDImage::GetShotOffsetInfo(unsigned &x, unsigned &y, ECAM_POS sensor, int index) {
    GetReadyBallInfo(x, y, sensor);
    if (m_param && m_param->nTraceHeadMode != 0 && sensor == CAM_POS_SECONDARY &&
        int64_t(index) < int64_t(m_param->nTraceHeadFrameCount)) {
        const unsigned diff = m_param->nTraceHeadOffsetXDiff;
        x = x > diff ? x - diff : 0;
    }
}

// second is half the multi-ball height and first adds the other half, each capped at half the shot
// height, which is halved as an integer first. With multi 100 and shot 300 that gives 50 and 100;
// with multi 400 it gives 150 and 300.
int CKtR8CamHDImage::GetClubPathHeight(unsigned &first, unsigned &second) {
    const TR8CAM_INIT_PARAM defaults;
    const TR8CAM_INIT_PARAM &p = m_param ? *m_param : defaults;
    const double multi = p.nMultiBallHeight;
    const double halfShot = double(p.nShotHeight / 2);
    second = unsigned(std::min(multi * 0.5, halfShot));
    first = second + unsigned(std::min(multi - multi * 0.5, halfShot));
    return 1;
}

// A unit without a camera: what a camera would need does nothing.
int CKtR8CamHDImage::Deinitialize() { return 1; }
int CKtR8CamHDImage::Close() { return 1; }
int CKtR8CamHDImage::Grab() { return 1; }
int CKtR8CamHDImage::IsConnected() { return 1; }
int CKtR8CamHDImage::Discovery(std::list<KTR8CAM_INFO> &) { return 0; }
int CKtR8CamHDImage::GetDevMACAddress(wchar_t *) { return 0; }
int CKtR8CamHDImage::GetConnectionInfo(TCONNECTION_INFO &) { return 0; }
int CKtR8CamHDImage::IsSwingMotionFWAvailable() { return 0; }
int CKtR8CamHDImage::GetMultiBallInfo(unsigned &, unsigned &) { return 0; }
int CKtR8CamHDImage::GetClubHeadInfo(unsigned &, unsigned &) { return 0; }
unsigned CKtR8CamHDImage::GetLostImageCount() { return 0; }
unsigned CKtR8CamHDImage::GetCorruptedImageCount() { return 0; }
int CKtR8CamHDImage::GetShotCount(uint64_t &) { return 0; }
int CKtR8CamHDImage::SetShotCount(uint64_t) { return 0; }
void CKtR8CamHDImage::GetDeviceVersion(wchar_t *) {}
void CKtR8CamHDImage::SetDisconnectionCallback(DisconnectionCallbackFn, void *) {}
void CKtR8CamHDImage::SetNumShotImage(unsigned) {}
void CKtR8CamHDImage::SetLogHandle(KtFileLog *) {}
void CKtR8CamHDImage::GetCamStatus(ECAM_STATUS &) {}
void CKtR8CamHDImage::SetDevMode(int) {}
void CKtR8CamHDImage::SetExposureAndStrobe(unsigned) {}
void CKtR8CamHDImage::SetExposureTime(unsigned) {}
void CKtR8CamHDImage::GetExposureTime(unsigned &) {}
void CKtR8CamHDImage::SetStrobeOutWidth(unsigned) {}
void CKtR8CamHDImage::GetStrobeOutWidth(unsigned &) {}
void CKtR8CamHDImage::SetLedOnOff(ECAM_POS, int) {}
void CKtR8CamHDImage::GetLedOnOff(ECAM_POS, int &) {}
void CKtR8CamHDImage::SetGain(ECAM_POS, double) {}
void CKtR8CamHDImage::GetGain(ECAM_POS, double &) {}
void CKtR8CamHDImage::SetHandType(ECAM_HAND_TYPE) {}
void CKtR8CamHDImage::GetHandType(ECAM_HAND_TYPE &) {}
void CKtR8CamHDImage::SetCamTriggerThreshold(unsigned, unsigned) {}
void CKtR8CamHDImage::ForceTrigger() {}
void CKtR8CamHDImage::DownloadFFC(const wchar_t *) {}
void CKtR8CamHDImage::UploadFFC(const wchar_t *) {}
void CKtR8CamHDImage::LockCamStatus() {}
void CKtR8CamHDImage::UnlockCamStatus() {}
void CKtR8CamHDImage::GetMultiballFPS(unsigned &) {}
void CKtR8CamHDImage::SetMultiballFPS(unsigned) {}
void CKtR8CamHDImage::GetShotFPS(unsigned &) {}
void CKtR8CamHDImage::GetSerialNumber(wchar_t *) {}
