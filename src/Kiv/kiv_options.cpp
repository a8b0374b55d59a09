// CKiv: the options file, the stored log index, shot count and serial, and the reconciliation of the
// shot count with the unit's own counter.
#include "kiv/kiv_options.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "kiv/kiv.h"
#include "kiv_state.h"
#include "log_category.h"
#include "platform/key_store.h"
#include "platform/profile.h"
#include "shared/crash_dump_filter.h"
#include "unit_factory.h"

namespace profile = platform::profile;
using platform::KeyStore;

namespace {

/// A text value converted as the run-time library's text-to-int does: leading blanks, a sign and digits;
/// anything else gives 0. Out-of-range values stop at the int limits.
int textToInt(const std::string &text) {
    // strtoll reads a leading number and the result is clamped. For example, " 12x" gives 12,
    // "abc" gives 0 and "3000000000" gives INT_MAX.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

float textToFloat(const std::string &text) {
    return std::strtof(text.c_str(), nullptr);
}

// Any value other than 1, including 2 or -1, becomes 0.
int onlyOne(int value) {
    return value == 1 ? 1 : 0;
}

/// One part of the address text as a number, or -1 when it has none or lies above 255.
int octetNumber(const std::string &text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // Leading blanks and tabs are skipped, digits are read until the first non-digit, and trailing
    // text is ignored. For example, " 12a" gives 12, "256" fails at its third digit, and an empty
    // part gives -1.
    if (at == text.size() || text[at] < '0' || text[at] > '9') return -1;
    int n = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        n = n * 10 + (text[at] - '0');
        if (n > 255) return -1;
    }
    return n;
}

}  // namespace

namespace kiv {

KivOptions readKivOptions(const std::filesystem::path &file, int threshold3D) {
    KivOptions o;
    auto text = [&](const char *section, const char *key, int fallback) {
        // Keys read through text accept a leading number followed by other text; keys read through
        // integer follow profile::getInt. threshold3D is the fallback for ERRORRATE_3D_MATCHING.
        return textToInt(profile::getString(file, section, key, std::to_string(fallback)));
    };
    auto integer = [&](const char *section, const char *key, int fallback) {
        return profile::getInt(file, section, key, fallback);
    };
    o.multiBallNum = text("DEVEL", "MULTIBALL_NUM", 14);
    o.swingMotionImageWidth = integer("DEVEL", "SWINGMOTION_IMAGE_WIDTH", 800);
    o.swingMotionImageHeight = integer("DEVEL", "SWINGMOTION_IMAGE_HEIGHT", 210);
    o.swingMotionType = integer("DEVEL", "SWINGMOTION_TYPE", 0);
    o.swingMotionImageCount = integer("DEVEL", "SWINGMOTION_IMAGE_COUNT", 27);
    o.swingMotionExtendedRoi = integer("DEVEL", "SWINGMOTION_EXTENDED_ROI", 0);
    o.searchMarkerBallOnly = integer("DEVEL", "SEARCH_MARKER_BALL_ONLY", 0);
    o.useShiftSlaveShotImage = onlyOne(integer("DEVEL", "USE_SHIFT_SLAVE_SHOT_IMAGE", 0));
    // Parsed with strtof; text that is not a number gives 0.
    o.clubSpeedRatio = textToFloat(profile::getString(file, "DEVEL", "CLUBSPEED_RATIO", "1"));
    o.clubSpeedOffset = textToFloat(profile::getString(file, "DEVEL", "CLUBSPEED_OFFSET", "0"));
    o.multiBallFpsFixed = text("DEVEL", "MULTIBALL_FPS_FIXED", 500);
    o.multiBallFps = text("DEVEL", "MULTIBALL_FPS", 5);
    o.nextIdx = integer("LOG", "NEXT_IDX", 0);
    o.fixLogDirIndex = onlyOne(integer("LOG", "FIX_LOG_DIR_INDEX", 0));
    o.saveReadyImageFirst = onlyOne(integer("LOG", "SAVE_READY_IMAGE_FIRST", 0));
    o.maxLogNum = text("LOG", "MAX_LOG_NUM", 3000);
    o.maxShotLogNum = text("LOG", "MAX_SHOTLOG_NUM", 100);
    o.dumpFileWrite = onlyOne(integer("LOG", "DUMP_FILE_WRITE", 1));
    o.errorRate3DMatching = text("THRESHOLD", "ERRORRATE_3D_MATCHING", threshold3D);
    return o;
}

std::string readIPRangeText(const std::filesystem::path &file) {
    std::string text = profile::getString(file, "NETWORK", "IP_RANGE", "");
    // A missing or empty key becomes "*.*.*.*" and is written back. A failed write is only logged,
    // and the text is still returned.
    if (text.empty()) {
        text = "*.*.*.*";
        if (auto written = profile::writeString(file, "NETWORK", "IP_RANGE", text); !written) {
            LOG(Kiv, Warning) << "IP_RANGE could not be written: " << written.error().text;
        }
    }
    return text;
}

TDEVICE_IP_RANGE ConvertStringToIPRange(const std::string &text, std::string *refused) {
    TDEVICE_IP_RANGE range;
    if (refused) refused->clear();
    size_t at = 0;
    // At most four parts are read and any further text is ignored. Octets without a part keep
    // TDEVICE_IP_RANGE's own values.
    for (int octet = 0; octet < 4; ++octet) {
        while (at < text.size() && text[at] == '.') ++at;  // consecutive dots are one separator
        if (at == text.size()) break;
        const size_t end = std::min(text.find('.', at), text.size());
        const std::string part = text.substr(at, end - at);
        at = end;
        // A part containing '*' anywhere leaves its octet unchanged.
        if (part.find('*') != std::string::npos) continue;
        const size_t dash = part.find('-');
        const int low = octetNumber(part.substr(0, dash));
        // "10-20" gives 10 to 20 and "7" gives 7 to 7. For example, "192.168.*.1-50" sets octets
        // one, two and four, and leaves the third unchanged.
        const int high = dash == std::string::npos ? low : octetNumber(part.substr(dash + 1));
        // A wrapped number or an empty span would let no unit in without a word; such a part allows all.
        if (low < 0 || high < 0 || low > high) {
            if (refused) {
                if (!refused->empty()) *refused += "; ";
                *refused += "part " + std::to_string(octet + 1) + " \"" + part + "\"";
            }
            continue;
        }
        range.octets[octet].nLow = uint8_t(low);
        range.octets[octet].nHigh = uint8_t(high);
    }
    return range;
}

}  // namespace kiv

namespace {

std::string format(const char *fmt, auto... args) {
    char text[512];
    // Longer output is truncated to 511 characters.
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

}  // namespace

void CKiv::ReadOptionFromKivIniFile() {
    State &s = *s_;
    // Setting optionsPath here is what allows SaveLogIndexToKivIniFile to write later.
    s.optionsPath = kiv::kOptionsFile.string();
    // The current threshold is passed as the fallback, so an absent key leaves it unchanged.
    const kiv::KivOptions o = kiv::readKivOptions(kiv::kOptionsFile, s.matchingThreshold3D);
    kiv::ProcessWide &wide = kiv::processWide();
    wide.multiBallCount.store(unsigned(o.multiBallNum));
    s.swingImageWidth = unsigned(o.swingMotionImageWidth);
    s.swingImageHeight = unsigned(o.swingMotionImageHeight);
    wide.swingMotionType.store(o.swingMotionType);
    s.swingImageCount = unsigned(o.swingMotionImageCount);
    // The window fields only: the trace-head fields belong to the unit type chosen later.
    const TR8CAM_INIT_PARAM windows = kiv::defaultUnitParam(o.swingMotionExtendedRoi == 1);
    // Only the window sizes are copied; every other field of unitParam is untouched.
    s.unitParam.nMultiBallWidth = windows.nMultiBallWidth;
    s.unitParam.nMultiBallHeight = windows.nMultiBallHeight;
    s.unitParam.nShotWidth = windows.nShotWidth;
    s.unitParam.nShotHeight = windows.nShotHeight;
    wide.searchMarkerBallOnly.store(o.searchMarkerBallOnly);
    s.useShiftSlaveShotImage = o.useShiftSlaveShotImage;
    // ReadLogIndexFromRegistry may later replace this index.
    s.logIndex = unsigned(o.nextIdx);
    s.fixLogDirIndex = o.fixLogDirIndex;
    s.saveReadyImageFirst = o.saveReadyImageFirst;
}

void CKiv::ReadClubSpeedOffsetFromKivIniFile() {
    const kiv::KivOptions o = kiv::readKivOptions(kiv::kOptionsFile, s_->matchingThreshold3D);
    s_->clubSpeedRatio = o.clubSpeedRatio;
    s_->clubSpeedOffset = o.clubSpeedOffset;
}

void CKiv::ReadMultiBallFPSFromKivIniFile() {
    const kiv::KivOptions o = kiv::readKivOptions(kiv::kOptionsFile, s_->matchingThreshold3D);
    // clubDataSwitch 1 picks MULTIBALL_FPS_FIXED (default 500); any other value picks
    // MULTIBALL_FPS (default 5).
    kiv::processWide().multiBallFps.store(s_->clubDataSwitch == 1 ? o.multiBallFpsFixed : o.multiBallFps);
}

void CKiv::ReadLogMaxCountFromKivIniFile() {
    const kiv::KivOptions o = kiv::readKivOptions(kiv::kOptionsFile, s_->matchingThreshold3D);
    s_->maxLogNum = unsigned(o.maxLogNum);
    s_->maxShotLogNum = unsigned(o.maxShotLogNum);
}

void CKiv::ReadThresholdFromKivIniFile() {
    s_->matchingThreshold3D = kiv::readKivOptions(kiv::kOptionsFile, s_->matchingThreshold3D).errorRate3DMatching;
}

int CKiv::ReadDumpFileOptionFromKivIniFile() {
    s_->dumpFileWrite = kiv::readKivOptions(kiv::kOptionsFile, s_->matchingThreshold3D).dumpFileWrite;
    return s_->dumpFileWrite;
}

void CKiv::ReadIPRangeFromKivIniFile() {
    const std::string text = kiv::readIPRangeText(kiv::kOptionsFile);
    std::string refused;
    // Refused parts are left unset, so any value is allowed in those octets.
    s_->ipRange = std::make_unique<TDEVICE_IP_RANGE>(kiv::ConvertStringToIPRange(text, &refused));
    if (!refused.empty()) {
        const std::string line = "IP_RANGE \"" + text + "\": " + refused + " refused (each number 0 to 255, " +
                                 "low end not above high end); every value allowed there";
        LOG(Kiv, Warning) << line;
        WriteLog(line);
    }
}

void CKiv::SaveLogIndexToKivIniFile() {
    // An object that never read the file has no index of its own to put there.
    if (s_->optionsPath.empty()) return;
    if (auto written = profile::writeString(kiv::kOptionsFile, "LOG", "NEXT_IDX", std::to_string(s_->logIndex));
        !written) {
        LOG(Kiv, Warning) << "NEXT_IDX could not be written: " << written.error().text;
    }
}

void CKiv::ReadLogIndexFromRegistry() {
    State &s = *s_;
    LOG(Kiv, Debug) << "InitLogIndexFromRegistry start";
    // If the key cannot be created, the log index keeps its current value.
    if (!KeyStore::createKey(kiv::kCountersKey)) return;
    uint32_t index = s.logIndex;
    auto stored = KeyStore::readDword(kiv::kCountersKey, "NEXT_IDX");
    if (stored) {
        index = *stored;
    } else if (stored.error().is(platform::KeyStoreCode::NotFound)) {
        (void)KeyStore::writeDword(kiv::kCountersKey, "NEXT_IDX", index);
    } else {
        return;  // unreadable: the options file's value stays
    }
    LOG(Kiv, Debug) << "InitLogIndexFromRegistry " << index;
    // A stored index above maxShotLogNum is ignored. For example, with a maximum of 100 a stored
    // 150 leaves the file's value in place, so the maximum should be read first.
    if (index <= s.maxShotLogNum) s.logIndex = index;
}

int CKiv::SaveLogIndexToRegist() {
    return KeyStore::writeDword(kiv::kCountersKey, "NEXT_IDX", s_->logIndex) ? 1 : 0;
}

int CKiv::ReadShotCountFromRegist(uint64_t &count) {
    if (!KeyStore::createKey(kiv::kCountersKey)) return 0;
    auto stored = KeyStore::readQword(kiv::kCountersKey, "Total_Shot_Count");
    if (stored) {
        count = *stored;
        return 1;
    }
    // A missing value is created as 0 and the count set to 0; any other read error returns 0 and
    // leaves count untouched.
    if (!stored.error().is(platform::KeyStoreCode::NotFound)) return 0;
    count = 0;
    return KeyStore::writeQword(kiv::kCountersKey, "Total_Shot_Count", 0) ? 1 : 0;
}

int CKiv::SaveShotCountToRegist(uint64_t count) {
    return KeyStore::writeQword(kiv::kCountersKey, "Total_Shot_Count", count) ? 1 : 0;
}

int CKiv::ReadSerialNumberFromRegist(std::string &serial) {
    if (!KeyStore::createKey(kiv::kCountersKey)) return 0;
    auto stored = KeyStore::readString(kiv::kCountersKey, "SerialNumber");
    // Cut to 129 characters. A missing or unreadable value gives empty text, and the call still
    // returns 1.
    serial = stored ? stored->substr(0, 129) : std::string();
    return 1;
}

int CKiv::SaveSerialNumberToRegist(const std::string &serial) {
    return KeyStore::writeString(kiv::kCountersKey, "SerialNumber", serial) ? 1 : 0;
}

void CKiv::UpdateShotCount() {
    State &s = *s_;
    // Cleared first, so every early return leaves it false.
    s.shotCountRead = false;
    std::string unitSerial;
    if (s.unit) {
        wchar_t text[1024] = {};
        s.unit->GetSerialNumber(text);
        unitSerial = kiv::fromWide(text);
    }
    LOG(Kiv, Debug) << "UpdateShotCount: unit serial \"" << unitSerial << "\"";
    // Without a serial the unit cannot be matched: its counter stays as it is, and is not written back.
    if (unitSerial.empty()) return;
    uint64_t unitCount = 0;
    if (!s.unit->GetShotCount(unitCount)) {
        WriteLog("UpdateShotCount: the unit's shot count could not be read; it is left as it is");
        return;
    }
    std::string storedSerial;
    if (!ReadSerialNumberFromRegist(storedSerial)) storedSerial.clear();
    uint64_t storedCount = 0;
    // When the serial matches and a stored count is read, the larger count wins. Stored 1200
    // against unit 1150 sets the unit to 1200; stored 900 against 1150 saves 1150. Equal counts
    // are saved back.
    if (storedSerial == unitSerial && ReadShotCountFromRegist(storedCount)) {
        if (storedCount > unitCount) {
            s.unit->SetShotCount(storedCount);
            s.totalShotCount = storedCount;
        } else {
            SaveShotCountToRegist(unitCount);
            s.totalShotCount = unitCount;
        }
        WriteLog(format("UpdateShotCount End, Total_Shot_Count : %" PRIu64 " ", s.totalShotCount));
    } else {
        // A different or unreadable serial adopts the unit's counter, and the store is overwritten
        // with that count and serial.
        s.totalShotCount = unitCount;
        SaveShotCountToRegist(unitCount);
        SaveSerialNumberToRegist(unitSerial);
    }
    s.shotCountRead = true;
}

void CKiv::InstallProcessServices(bool crashFilter) {
    // The dump filter is installed only when crashFilter is asked for and DUMP_FILE_WRITE is 1;
    // the read also stores dumpFileWrite on the object.
    if (crashFilter && ReadDumpFileOptionFromKivIniFile() == 1) shared::CrashDumpFilter::install("KivDump.dmp");
    // A user program receives on its own sockets here: no firewall rule to add, no program to start.
    LOG(Kiv, Debug) << "no firewall rule needed for this program";
}
