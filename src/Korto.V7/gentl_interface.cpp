// Interface exports: device lists, device information, opening devices, force IP, discovery information.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "front_common.h"
#include "korto/korto.h"

using namespace korto;

namespace {

// boundedLength stops counting at this limit, so a result of 256 means 256 bytes or more. IDs of
// at most 255 bytes pass.
constexpr size_t kDeviceIdLimit = 256; // identifiers of this many bytes or more are refused

// The GenTL access flag becomes the module's privilege. Any unlisted value yields
// KORTO_PRIVILEGE_NONE rather than a refusal, so the module decides what to do with it.
uint16_t privilegeOf(DEVICE_ACCESS_FLAGS flags) {
    switch (flags) {
    case DEVICE_ACCESS_READONLY:
        return KORTO_PRIVILEGE_READONLY;
    case DEVICE_ACCESS_CONTROL:
        return KORTO_PRIVILEGE_CONTROL;
    case DEVICE_ACCESS_EXCLUSIVE:
        return KORTO_PRIVILEGE_EXCLUSIVE;
    default:
        return KORTO_PRIVILEGE_NONE;
    }
}

} // namespace

GC_ERROR IFClose(IF_HANDLE hIface) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : IF handle is invalid.");
    // The parent is fetched before Close. A failed GetParent counts as having no parent.
    IKorto *parent = nullptr;
    if (iface->GetParent(&parent) != GC_ERR_SUCCESS) parent = nullptr;
    const GC_ERROR closed = iface->Close();
    // Without a parent, the Close result is the answer. With one, Close's result is dropped and
    // the parent's CloseInterface result is returned. The registry is not pruned here.
    if (!parent) return closed;
    return parent->CloseInterface(hIface);
}
KORTO_CATCH

GC_ERROR IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                   size_t *piSize) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hIface is invalid.");
    if (!piType) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piType is NULL.");
    if (!piSize) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    return iface->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR IFGetNumDevices(IF_HANDLE hIface, uint32_t *piNumDevices) try {
    if (!hIface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hIface is NULL.");
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hIface is invalid.");
    if (!piNumDevices) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piNumDevices is NULL.");
    return iface->GetDeviceNum(piNumDevices);
}
KORTO_CATCH

GC_ERROR IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char *sIDeviceID, size_t *piSize) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : IF handle is invalid");
    if (!piSize) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piSize is NULL");
    std::string id;
    // The module fills a std::string. The copy and the size protocol of the export are done below.
    const GC_ERROR r = iface->GetDeviceId(iIndex, &id);
    if (r != GC_ERR_SUCCESS) {
        KORTO_RECORD(kError, "GetDeviceId is failed.");
        KORTO_RECORD(kWarning, "GetDeviceId index(%d), deviceId(%s) result(%d)", static_cast<int>(iIndex),
                     id.c_str(), r);
        return r;
    }
    // needed counts the terminating NUL: an ID "abc" gives 4.
    const size_t needed = id.size() + 1;
    // A null buffer is a size query. *piSize receives needed (4 for "abc"), and the call succeeds.
    if (!sIDeviceID) {
        *piSize = needed;
        KORTO_RECORD(kWarning, "GetDeviceId index(%d), Size(%d) result(%d)", static_cast<int>(iIndex),
                     static_cast<int>(needed), r);
        return GC_ERR_SUCCESS;
    }
    // Example: *piSize of 3 for "abc" is too small. The buffer is left untouched, *piSize becomes
    // 4, and the call fails.
    if (*piSize < needed) {
        KORTO_RECORD(kError, "piSize is smaller than the device id string");
        *piSize = needed;
        return GC_ERR_INVALID_PARAMETER;
    }
    // Copies the ID with its NUL. *piSize then reports the bytes written.
    std::memcpy(sIDeviceID, id.c_str(), needed);
    *piSize = needed;
    KORTO_RECORD(kWarning, "GetDeviceId index(%d), deviceId(%s) result(%d)", static_cast<int>(iIndex),
                 id.c_str(), r);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR IFUpdateDeviceList(IF_HANDLE hIface, bool8_t *pbChanged, uint64_t iTimeout) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : IF handle is invalid.");
    // changed is seeded from the caller's value. The module gets null when the caller passed null,
    // and the result is written back as 0 or 1.
    bool changed = pbChanged && *pbChanged;
    const GC_ERROR r = iface->UpdateDeviceList(pbChanged ? &changed : nullptr, iTimeout);
    if (pbChanged) *pbChanged = changed ? 1 : 0;
    // A discovery that ran to its time-out has still listed what answered.
    return r == GC_ERR_TIMEOUT ? GC_ERR_SUCCESS : r;
}
KORTO_CATCH

GC_ERROR IFGetDeviceInfo(IF_HANDLE hIface, const char *sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                         INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) try {
    if (!hIface)
        return KORTO_REFUSE_LE("IFGetDeviceInfo() hIface is invalid",
                               "GC_ERR_INVALID_PARAMETER : IF handle is NULL.");
    IInterface *iface = as<IInterface>(hIface);
    if (!iface)
        return KORTO_REFUSE_LE("IFGetDeviceInfo() hIface is invalid",
                               "GC_ERR_INVALID_PARAMETER : IF handle is invalid.");
    if (!piSize)
        return KORTO_REFUSE_LE("IFGetDeviceInfo() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    if (!piType)
        return KORTO_REFUSE_LE("IFGetDeviceInfo() piType is invalid",
                               "GC_ERR_INVALID_PARAMETER : piType is NULL.");
    // sDeviceID is checked last, and pBuffer is never checked. It reaches the module so a size
    // query can pass through.
    if (!sDeviceID)
        return KORTO_REFUSE_LE("IFGetDeviceInfo() sDeviceID is invalid",
                               "GC_ERR_INVALID_PARAMETER : sDeviceID is NULL.");
    return iface->GetDeviceInfo(sDeviceID, iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR IFOpenDevice(IF_HANDLE hIface, const char *sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                      DEV_HANDLE *phDevice) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hIface is invalid.");
    if (!sDeviceID)
        return KORTO_REFUSE_LE("IFOpenDevice() sDeviceID is invalid",
                               "GC_ERR_INVALID_PARAMETER : sDeviceID is NULL.");
    if (!phDevice)
        return KORTO_REFUSE_LE("IFOpenDevice() phDevice is invalid",
                               "GC_ERR_INVALID_PARAMETER : pDevice is NULL.");
    // Example: a 300-byte ID counts as 256 and is refused, while a 255-byte ID goes on to the
    // module.
    const size_t length = boundedLength(sDeviceID, kDeviceIdLimit);
    if (length >= kDeviceIdLimit) {
        KORTO_RECORD(kWarning, "inputDeviceIdLen(%d) > (ID_LENGTH_MAX - 1) (%d)", static_cast<int>(length),
                     static_cast<int>(kDeviceIdLimit - 1));
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : The Device ID is larger than %d bytes.",
                            static_cast<int>(kDeviceIdLimit - 1));
    }
    // The flags reach the module only through privilegeOf.
    const GC_ERROR r = iface->OpenDevice(sDeviceID, phDevice, privilegeOf(iOpenFlags));
    // The device is registered under the interface handle only after a successful open.
    if (r == GC_ERR_SUCCESS) HandleRegistry::add(*phDevice, hIface);
    return r;
}
KORTO_CATCH

GC_ERROR IFSetForceIP(IF_HANDLE hIface, const unsigned char *mac, uint32_t ip, uint32_t subnetMask,
                      uint32_t gateway, uint32_t timeoutMs) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : IF handle is Invalid.");
    if (!mac) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    // The length of the mac buffer is not checked here. The pointer goes to the module as it is.
    return iface->SetForceIP(mac, ip, subnetMask, gateway, timeoutMs);
}
KORTO_CATCH

GC_ERROR IFSetIgnoreSubnetDiscover(IF_HANDLE hIface, bool8_t ignore) try {
    IInterface *iface = as<IInterface>(hIface);
    if (!iface) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : IF handle is invalid.");
    (void)iface->SetIgnoreSubnetDiscover(ignore != 0);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

namespace {

/// One output field of TLGetDiscoveryInfo.
struct DiscoveryField {
    // Caller's output buffer. Null makes this field a size query.
    char *text;
    // Caller's in/out size. Null makes the field refused, and the loop moves on to the next field.
    size_t *size;
    DEVICE_INFO_CMD command; ///< the field's own information command
    // Text recorded when size is null.
    const char *nullRecord;
};

/// The field's value as the module answers it under its own command; empty
/// when the module has no such answer.
std::string askField(IF_HANDLE hIface, const char *deviceId, DEVICE_INFO_CMD command) {
    // size is one less than the buffer, so the last byte stays NUL. strnlen below is bounded the
    // same way even if the module writes no terminator.
    char buffer[256] = {};
    size_t size = sizeof buffer - 1;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // Used only by TLGetDiscoveryInfo, which has already checked hIface with as<IInterface>.
    IInterface *iface = as<IInterface>(hIface);
    if (iface->GetDeviceInfo(deviceId, command, &type, buffer, &size) != GC_ERR_SUCCESS) return {};
    // A failed call or a non-string answer both count as no answer, signalled by the empty result.
    if (type != INFO_DATATYPE_STRING) return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

// Splits at each single space and keeps empty words. "a  b" gives "a", "", "b", and an empty text
// gives one empty word.
std::vector<std::string> splitAtSpaces(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        const size_t blank = text.find(' ', start);
        words.emplace_back(
            text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return words;
}

} // namespace

GC_ERROR TLGetDiscoveryInfo(IF_HANDLE hIface, uint32_t iIndex, char *sManufacturer, size_t *iManufacturername,
                            char *sModelName, size_t *iModelName, char *sDeviceVer, size_t *iDeviceVer,
                            char *sCurrIP, size_t *iCurrIP, char *sMAC, size_t *iMAC) try {
    if (!as<IInterface>(hIface)) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : IF handle is invalid.");

    char deviceId[256] = {};
    size_t idSize = sizeof deviceId;
    // Goes through the IFGetDeviceID export, so the ID gets the same copy rules and records. A
    // 256-byte buffer fits any ID that IFOpenDevice accepts.
    GC_ERROR r = IFGetDeviceID(hIface, iIndex, deviceId, &idSize);
    if (r != GC_ERR_SUCCESS) return r;
    char displayName[256] = {};
    size_t nameSize = sizeof displayName;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // A failure here returns before any output field is written.
    r = IFGetDeviceInfo(hIface, deviceId, DEVICE_INFO_DISPLAYNAME, &type, displayName, &nameSize);
    if (r != GC_ERR_SUCCESS) return r;

    // Each field comes from its own answer of the module, since a display
    // name cannot be split reliably once a manufacturer or model holds a
    // blank. The words of the display name ("ID:<id> <manufacturer> <model>
    // <version> <ip> <mac>") stand in only where the module has no such answer.
    const std::vector<std::string> words =
        splitAtSpaces(std::string_view(displayName, strnlen(displayName, 255)));
    // Field order matters: field i falls back to words[i + 1], since words[0] is the "ID:<id>"
    // part.
    DiscoveryField fields[] = {
        {sManufacturer, iManufacturername, DEVICE_INFO_VENDOR,
         "GC_ERR_INVALID_PARAMETER : iManufacturername is NULL."},
        {sModelName, iModelName, DEVICE_INFO_MODEL, "GC_ERR_INVALID_PARAMETER : iModelName is NULL."},
        {sDeviceVer, iDeviceVer, DEVICE_INFO_VERSION_TEXT, "GC_ERR_INVALID_PARAMETER : iDeviceVer is NULL."},
        {sCurrIP, iCurrIP, DEVICE_INFO_IP_ADDRESS, "GC_ERR_INVALID_PARAMETER : iCurrIP is NULL."},
        {sMAC, iMAC, DEVICE_INFO_MAC_ADDRESS, "GC_ERR_INVALID_PARAMETER : iMAC is NULL."},
    };
    // result keeps the latest failure while the loop goes on filling the other fields.
    GC_ERROR result = GC_ERR_SUCCESS;
    for (size_t i = 0; i < std::size(fields); ++i) {
        const DiscoveryField &field = fields[i];
        // A null size pointer is refused and recorded, and result becomes
        // GC_ERR_INVALID_PARAMETER. The remaining fields are still processed.
        if (!field.size) {
            result = KORTO_REFUSE("%s", field.nullRecord);
            continue;
        }
        std::string value = askField(hIface, deviceId, field.command);
        if (value.empty()) {
            // Example: a display name of three words only has fallbacks for manufacturer and
            // model. The version (i = 2) would need words[3] and is left as it was.
            if (i + 1 >= words.size()) continue; // no such word: the output stays untouched
            value = words[i + 1];
        }
        const size_t needed = value.size() + 1;
        // A null text pointer is a size query: only the needed size is reported.
        if (!field.text) {
            *field.size = needed;
            continue;
        }
        if (*field.size < needed) {
            // Not filled: say so, with the size it needs, rather than leave
            // stale text behind a success.
            *field.size = needed;
            result = GC_ERR_INVALID_PARAMETER;
            continue;
        }
        // The copy includes the NUL, and the size reports the bytes written.
        std::memcpy(field.text, value.c_str(), needed);
        *field.size = needed;
    }
    return result;
}
KORTO_CATCH
