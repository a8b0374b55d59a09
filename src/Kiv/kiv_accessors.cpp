// CKiv: accessors of the object's settings, records and folders, and the version text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kiv/kiv.h"
#include "kiv_state.h"
#include "unit_factory.h"

// Text record that GetVersionInfo parses when no version text is stored; only the text after its
// first blank is read.
extern "C" const char QuillonVersionRecord_Kiv[];

CKtR8Cam *CKiv::GetR8CamHandle() { return s_->unit.get(); }
void CKiv::SetCommandHandler(CommandHandlerFn fn) { s_->hostCallback.store(fn); }
void CKiv::SetDebugMode(int mode) { s_->debugMode = mode; }
void CKiv::SetSearchBallTimeout(unsigned ms) { s_->searchTimeoutMs.store(ms); }
void CKiv::SetSearchBallTryCount(unsigned count) { s_->searchTryCount.store(count); }
void CKiv::SetSequenceStatus(ESEQUENCE_STATUS status) { s_->sequenceStatus.store(status); }
// The atomic's loaded value is converted back to the enum on the way out.
ESEQUENCE_STATUS CKiv::GetSequenceStatus() const { return ESEQUENCE_STATUS(s_->sequenceStatus.load()); }
void CKiv::SetUserCallFlag(int flag) { s_->userCallFlag.store(flag); }
// Returns the SWINGMOTION_IMAGE_COUNT option stored by ReadOptionFromKivIniFile, not the number of
// frames held now; GetSwingMotionCount reports that.
unsigned CKiv::GetSwingFrameCount() const { return s_->swingImageCount; }
int CKiv::GetConvertCalDataResult() const { return s_->calConversionResult; }
void CKiv::SetUseSwingMotion(int use) { s_->useSwingMotion.store(use); }

void CKiv::SetLogPath(const std::string &root) {
    s_->logRoot = root;
    // A trailing slash is added once so GetLogPath can append subfolder names directly: "logs"
    // becomes "logs/", and "logs/" stays as it is. An empty root stays empty.
    if (!s_->logRoot.empty() && s_->logRoot.back() != '/') s_->logRoot += '/';
}

int CKiv::GetLogPath(wchar_t *buffer, int size, ELOG_TYPE type) {
    std::string path;
    // Only the SDK path gets a slash after its subfolder; the shot path ends with the subfolder
    // name as stored.
    switch (type) {
    case ELOG_ROOT: path = s_->logRoot; break;
    case ELOG_SDK: path = s_->logRoot + s_->sdkLogSubfolder + "/"; break;
    case ELOG_SHOT: path = s_->logRoot + s_->shotLogSubfolder; break;
    default: return 0;
    }
    const std::wstring wide = kiv::toWide(path);
    // size counts wide characters including the terminator, so a 10-character path needs a size of
    // at least 11. A null buffer or too small a size returns 0 and writes nothing.
    if (!buffer || size < int(wide.size()) + 1) return 0;
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return 1;
}

int CKiv::SetClubType(ECLUB_TYPE type) {
    if (!s_->engine) return 0;
    // exchange hands back the previous type, so the log can show old and new, and the interval is
    // recalculated only when the type really changed.
    const int old = s_->clubType.exchange(type);
    char text[64];
    // Every type other than the putter is logged as DRIVER.
    std::snprintf(text, sizeof text, "SetClubType : %s, [%d-%d]", type == CLUB_TYPE_PUTTER ? "PUTTER" : "DRIVER",
                  old, int(type));
    WriteLog(text);
    if (old != type) CalcSwingMotionInterval();
    return 1;
}

int CKiv::GetClubType(ECLUB_TYPE *type) {
    if (!type) return 0;
    *type = ECLUB_TYPE(s_->clubType.load());
    // *type is already filled from the stored value, but without an engine the call still reports
    // 0.
    if (!s_->engine) return 0;
    unsigned shot = 0, second = 0;
    s_->engine->GetFPS(shot, second);
    static const char *const kNames[] = {"PUTTER", "DRIVER", "IRON", "UTIL"};
    const int stored = int(*type);
    char text[96];
    std::snprintf(text, sizeof text, "Get Club Type : %s / %s", stored >= 0 && stored < 4 ? kNames[stored] : "",
                  shot == 330 ? "PUTTER" : "DRIVER");
    WriteLog(text);
    // Returns 1 only when the engine's shot rate agrees with the stored type: 330 for the putter,
    // 1900 for any other type. For example, a stored IRON with a rate of 330 gives 0.
    // UpdateCalData picks these same two rates from the club type.
    return (shot == 330 && *type == CLUB_TYPE_PUTTER) || (shot == 1900 && *type != CLUB_TYPE_PUTTER) ? 1 : 0;
}

int CKiv::GetShotInfo(TSHOT_INFO *info) {
    // The shot and club records share this lock with UpdateCalData, which allocates the club
    // record while holding it.
    std::lock_guard lock(s_->shotRecordLock);
    if (!info || !s_->lastShot) return 0;
    *info = *s_->lastShot;
    return 1;
}

int CKiv::GetClubInfo(TCLUB_INFO *info) {
    std::lock_guard lock(s_->shotRecordLock);
    if (!info || !s_->clubRecord) return 0;
    *info = *s_->clubRecord;
    return 1;
}

int CKiv::GetCurrBallPos(unsigned camPos, unsigned &x, unsigned &y, unsigned &radius) {
    // Only positions 0 and 1 index the two-entry ready arrays; any other value returns 0 and
    // leaves the outputs unchanged.
    if (camPos > 1) return 0;
    x = s_->readyPos[camPos][0];
    y = s_->readyPos[camPos][1];
    radius = s_->readyRadius[camPos];
    return 1;
}

int CKiv::GetSensorInfo(TSENSOR_INFO &info) {
    if (!s_->unit) {
        WriteLog("GetSensorInfo : NULL == _pR8Cam");
        return 0;
    }
    // Zero-filled so the text is terminated even if the unit writes nothing into it.
    wchar_t mac[256] = {};
    s_->unit->GetDevMACAddress(mac);
    if (!CopyMacAddress(mac, info)) {
        WriteLog("GetSensorInfo : nSrcLen > DF_MAC_LENGTH");
        return 0;
    }
    return 1;
}

int CKiv::CopyMacAddress(const wchar_t *mac, TSENSOR_INFO &info) {
    const std::string text = kiv::fromWide(mac ? mac : L"");
    // A null pointer is converted as empty text. Text longer than DF_MAC_LENGTH characters is
    // refused; otherwise it is copied together with its terminator.
    if (text.size() > size_t(DF_MAC_LENGTH)) return 0;
    std::memcpy(info.szMacAddress, text.c_str(), text.size() + 1);
    return 1;
}

int CKiv::GetConnectionInfo(TCONNECTION_INFO &info) {
    if (!s_->unit) {
        WriteLog("GetConnectionInfo : NULL == _pR8Cam");
        return 0;
    }
    return s_->unit->GetConnectionInfo(info);
}

int CKiv::GetSwingMotionCount(int *count) {
    if (!count) return 0;
    std::lock_guard lock(s_->swingImageLock);
    *count = int(s_->swingImages.size());
    return 1;
}

int CKiv::GetSwingMotionImage(unsigned char **data, unsigned *width, unsigned *height, unsigned *depth,
                              unsigned frameIndex) {
    std::lock_guard lock(s_->swingImageLock);
    if (frameIndex >= s_->swingImages.size() || !data || !width || !height || !depth) return 0;
    const KtImage &image = s_->swingImages[frameIndex];
    *data = image.GetImage();
    *width = image.GetWidth();
    *height = image.GetHeight();
    *depth = image.GetDepth();
    return 1;
}

void CKiv::GetAbnormalImageCount(unsigned *lost, unsigned *corrupted) {
    // Without a unit both outputs are left untouched.
    if (!s_->unit) return;
    if (lost) *lost = s_->unit->GetLostImageCount();
    if (corrupted) *corrupted = s_->unit->GetCorruptedImageCount();
}

void CKiv::SetDevMode(int mode) {
    if (s_->unit) s_->unit->SetDevMode(mode);
}

void CKiv::Reset() {
    Post(ECMD_RESET, 0);
}

std::string CKiv::GetVersionInfo() {
    // Stored version text takes precedence over the parsed record.
    if (!s_->versionText.empty()) return s_->versionText;
    // The compiled-in record reads "Kiv <major>.<minor>.<patch>"; missing parts count as 0.
    const char *blank = std::strchr(QuillonVersionRecord_Kiv, ' ');
    if (!blank) return "";
    int part[4] = {};
    std::sscanf(blank + 1, "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]);
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
    return text;
}

void CKiv::CreateFolder(const std::string &path) {
    std::string folder = path;
    // Backslashes become forward slashes. create_directories builds every missing parent, and
    // errors are discarded, so an existing folder or a failed creation passes silently.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}
