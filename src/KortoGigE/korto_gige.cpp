// CKortoGigE: settings in the key store, system port registers and information, the interface list.
#include "korto_gige.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "adapters.h"
#include "descriptions.h"
#include "event_records.h"
#include "info_copy.h"
#include "interface_gige.h"
#include "platform/log.h"
#include "stream_options.h"

LOG_CATEGORY(GigE)

using namespace gige;

namespace {

// Source name that every event-log entry from this file carries.
constexpr const char *kSourceFile = "KortoGigE";

/// The system description is compiled in; it counts as loaded from the first
/// InitObject of the process until an ExitObject, as callers expect.
std::atomic<bool> gDescriptionLoaded{false};

// One system-port setting: the key-store value name, its port register address, the atomic in
// Settings it mirrors, and the preset used when the stored value is missing or unusable.
struct SettingEntry {
    const char *name;
    uint64_t address;
    // A pointer to member, so this one table drives InitObject, ReadPort and WritePort alike.
    std::atomic<uint32_t> Settings::*field;
    uint32_t defaultValue;
};

// In the order InitObject reads them.
const SettingEntry kSettings[] = {
    {"GVCPTimeout", 2, &Settings::gvcpTimeoutMs, 2000},
    {"MTUOptimize", 3, &Settings::mtuOptimize, 0},
    {"MTUOptimizeStep", 5, &Settings::mtuOptimizeStepBytes, 100},
    {"MTUOptimizeTimeout", 4, &Settings::mtuOptimizeTimeoutMs, 5000},
    {"AliveCheckCount", 6, &Settings::aliveCheckCount, 3},
    {"GigEUsable", 16, &Settings::gigeUsable, 1},
};

// Linear search over the six entries. Addresses 1 and 7–15 have no entry and return null, which
// ReadPort answers with an invalid parameter and WritePort with an error.
const SettingEntry *settingAt(uint64_t address) {
    for (const auto &s : kSettings)
        if (s.address == address) return &s;
    return nullptr;
}

// Built anew on each call from the compiled-in description's size.
std::string systemUrl() { return localUrl("System.xml", systemDescription().size()); }

// Indexed directly by TL_INFO_CMD 0–7 in GCGetInfo, so the order must follow the command numbering
// and there must stay eight entries.
const char *const kTlInfoTexts[] = {
    "TL",
    "Kestrana Co., Ltd.",
    "Kestrana GigE Viewer",
    "Beta Build1",
    "GEV",
    "Korto.DLL",
    "C:\\Kestrana\\GigE",
    "Kestrana GigE Viewer / GEV / Korto.DLL / Kestrana Co., Ltd.",
};

}  // namespace

CKortoGigE::CKortoGigE(platform::EventSourceHandle eventLog) : eventLog_(eventLog) {}

// Interfaces are destroyed first, while the settings block they point to still exists.
CKortoGigE::~CKortoGigE() {
    interfaces_.clear();
    records_.clear();
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CKortoGigE::~CKortoGigE", "~CKortoGigE Successed");
}

int CKortoGigE::InitObject() {
    // On failure this returns 0 and leaves gDescriptionLoaded false, so the URL and ReadPort at
    // address 0 stay unavailable until a later InitObject succeeds.
    if (!openKortoDataKey()) {
        LOG(GigE, Warning) << "settings key cannot be opened; presets stay in force";
        return 0;
    }
    for (const auto &s : kSettings) {
        auto stored = readSetting(s.name);
        std::atomic<uint32_t> &field = settings_.*(s.field);
        // A value that is missing, empty or longer than 4 bytes is reset to the preset and written
        // back. A failed write-back is ignored.
        if (!stored || stored->size() > 4 || stored->empty()) {
            field = s.defaultValue;
            (void)writeSetting(s.name, s.defaultValue);
            continue;
        }
        // A shorter value replaces only its own leading bytes of the number.
        uint32_t v = field.load();
        uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        // Example: the field holds 2000 (bytes D0 07 00 00) and the stored value is the single
        // byte 0A. The bytes become 0A 07 00 00, so the field becomes 1802. The byte order is
        // little-endian on any host.
        std::memcpy(bytes, stored->data(), stored->size());
        field = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    // This flag is process-wide, so it is shared by every CKortoGigE object.
    gDescriptionLoaded = true;
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CKortoGigE::InitObject",
                "REG_ENTRY_GVCP_TIMEOUT=%u REG_ENTRY_MTU_OPTIMIZE=%u REG_ENTRY_MTU_OPTIMIZE_STEP=%u "
                "REG_ENTRY_MTU_OPTIMIZE_TIMEOUT=%u REG_ENTRY_HEARTBEAT_RETRY_COUNT=%u REG_ENTRY_GIGE_USABLE=%s",
                settings_.gvcpTimeoutMs.load(), settings_.mtuOptimize.load(), settings_.mtuOptimizeStepBytes.load(),
                settings_.mtuOptimizeTimeoutMs.load(), settings_.aliveCheckCount.load(),
                settings_.gigeUsable.load() == 1 ? "True" : "False");
    return 1;
}

int CKortoGigE::ExitObject() {
    gDescriptionLoaded = false;
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CKortoGigE::ExitObject", "ExitObject Successed");
    return 1;
}

// ---- Information ----

GC_ERROR CKortoGigE::GetInfo(TL_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    // Only commands 0–7 and the custom ID get through. The custom ID then fails in GCGetInfo's
    // range check. The type is set to string even when the call fails.
    if (cmd >= 8 && cmd != TL_INFO_CUSTOM_ID) return GC_ERR_INVALID_PARAMETER;
    GC_ERROR r = GCGetInfo(cmd, type, buffer, size);
    *type = INFO_DATATYPE_STRING;
    return r;
}

GC_ERROR CKortoGigE::GCGetInfo(TL_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    if (cmd < 0 || cmd > 7) return GC_ERR_ERROR;
    return answerText(kTlInfoTexts[cmd], type, buffer, size);
}

// ---- System port ----

GC_ERROR CKortoGigE::GetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    // Commands past 12 are errors. Those within range other than the two endianness queries are
    // reported as not implemented.
    if (cmd < 0 || cmd > 12) return GC_ERR_ERROR;
    if (cmd != PORT_INFO_LITTLE_ENDIAN && cmd != PORT_INFO_BIG_ENDIAN) return GC_ERR_NOT_IMPLEMENTED;
    // A buffer with a zero size is refused before answerValue runs.
    if (buffer && *size == 0) return GC_ERR_INVALID_PARAMETER;
    // The port reports itself big-endian: the little-endian query answers 0 and the big-endian
    // query answers 1.
    const uint8_t value = cmd == PORT_INFO_LITTLE_ENDIAN ? 0 : 1;
    return answerValue(&value, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
}

GC_ERROR CKortoGigE::GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer,
                                    size_t *size) {
    // Only URL index 0 exists.
    if (!type || !size || urlIndex != 0) return GC_ERR_INVALID_PARAMETER;
    if (cmd == URL_INFO_URL) {
        if (!gDescriptionLoaded) return GC_ERR_ERROR;
        return answerText(systemUrl(), type, buffer, size);
    }
    // Every schema and file version field in this range answers 1.
    if (cmd >= URL_INFO_SCHEMA_VER_MAJOR && cmd <= URL_INFO_FILE_VER_SUBMINOR) {
        const int32_t one = 1;
        return answerValue(&one, 4, INFO_DATATYPE_INT32, type, buffer, size);
    }
    return GC_ERR_ERROR;
}

GC_ERROR CKortoGigE::GetPortURL(char *url, size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    if (!gDescriptionLoaded) return GC_ERR_ERROR;
    const std::string text = systemUrl();
    // The two-call protocol: a null buffer only reports the size needed, including the terminator.
    // A 20-character URL needs *size ≥ 21, and a smaller buffer is rejected without being written.
    if (!url) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) return GC_ERR_INVALID_PARAMETER;
    std::memcpy(url, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

GC_ERROR CKortoGigE::ReadPort(uint64_t address, void *buffer, size_t *size) {
    // Address 0 is the description document. Addresses 2–6 and 16 are the 4-byte settings.
    if (!buffer || !size || address >= 17) return GC_ERR_INVALID_PARAMETER;
    if (address == 0) {
        if (!gDescriptionLoaded) return GC_ERR_ERROR;
        return answerDocument(systemDescription(), buffer, size);
    }
    const SettingEntry *s = settingAt(address);
    if (!s) return GC_ERR_INVALID_PARAMETER;
    // A larger buffer is accepted, but only 4 bytes are copied and *size is cut to 4.
    if (*size < 4) return GC_ERR_INVALID_PARAMETER;
    const uint32_t v = (settings_.*(s->field)).load();
    std::memcpy(buffer, &v, 4);
    *size = 4;
    return GC_ERR_SUCCESS;
}

GC_ERROR CKortoGigE::WritePort(uint64_t address, const void *buffer, size_t *size) {
    if (!buffer || !size) return GC_ERR_INVALID_PARAMETER;
    // Unlike ReadPort, an address beyond 16 is an error, not an invalid parameter. A write to
    // address 0 is accepted and discarded.
    if (address > 16) return GC_ERR_ERROR;
    if (address == 0) return GC_ERR_SUCCESS;
    const SettingEntry *s = settingAt(address);
    if (!s) return GC_ERR_ERROR;
    if (*size < 4) return GC_ERR_INVALID_PARAMETER;
    uint32_t v;
    // The 4 bytes are read in host byte order.
    std::memcpy(&v, buffer, 4);
    // No range check here: the description's limits bind node-map users.
    settings_.*(s->field) = v;
    *size = 4;
    // Memory is updated first, so a key-store failure still returns success.
    if (!writeSetting(s->name, v)) {
        LOG(GigE, Warning) << "setting " << s->name << " kept in memory only";
    }
    return GC_ERR_SUCCESS;
}

// ---- Interface list ----

const InterfaceRecord *CKortoGigE::FindInterfaceInfoFromNetworkIndex(unsigned index) const {
    for (const auto &[id, r] : records_)
        if (r->networkIndex == index) return r.get();
    return nullptr;
}

int CKortoGigE::UpdateInterfaceList(bool *changed, int64_t timeoutMs) {
    // On a listing failure this returns 0, and interfaceUpdated_ keeps its old value.
    auto rows = listAdapters();
    if (!rows) {
        LOG(GigE, Warning) << "adapter list: " << rows.error().text;
        return 0;
    }
    std::vector<std::string> names;
    for (const auto &row : *rows)
        if (!row.loopback) names.push_back(row.name);
    // Stream options are rebuilt for the current non-loopback adapters before the loop below reads
    // each adapter's options.
    rebuildStreamOptions(names);

    const size_t before = records_.size();
    for (const AdapterRow &row : *rows) {
        // The loopback adapter never reaches a camera: it gets no record and no ID.
        if (row.loopback) continue;
        // An adapter already known by its network index is updated in place, keeping its ID. The
        // const_cast is needed because the finder hands out const pointers to records this object
        // owns.
        InterfaceRecord *rec = const_cast<InterfaceRecord *>(FindInterfaceInfoFromNetworkIndex(row.index));
        std::unique_ptr<InterfaceRecord> fresh;
        if (!rec) {
            fresh = std::make_unique<InterfaceRecord>();
            rec = fresh.get();
        }
        rec->networkIndex = row.index;
        rec->mac = row.mac;
        rec->description = row.description;
        rec->adapterName = row.name;
        rec->mtu = recordedMtu(row.mtu);
        rec->options.adapterName = row.name;
        readAdapterStreamOptions(row.name, rec->options);
        rec->address = row.address;
        rec->mask = row.mask;
        rec->kind = kKindEthernet;
        if (fresh) {
            char id[16];
            // IDs come from a counter that is never reset, and this method removes no records. IDs
            // therefore stay I00, I01, … with no gaps, and a vanished adapter keeps its record.
            std::snprintf(id, sizeof id, "I%02u", nextInterfaceNumber_++);
            fresh->id = id;
            records_[fresh->id] = std::move(fresh);
        }
    }
    // This compares counts only, so it reports added adapters and not changed fields. Example: 2
    // records plus one new adapter gives I02 and true.
    if (changed) *changed = records_.size() != before;
    // This is set even when no adapter qualifies, so later calls see an empty list rather than an
    // error.
    interfaceUpdated_ = true;
    return 1;
}

int CKortoGigE::GetInterfacesNum(uint32_t *count) {
    // No rescan happens here: before the first successful update this returns 0.
    if (!interfaceUpdated_) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CKortoGigE::GetInterfacesNum", "interfaceUpdated == FALSE ");
        return 0;
    }
    if (!count) return 0;
    *count = uint32_t(records_.size());
    return 1;
}

GC_ERROR CKortoGigE::GetInterfaceID(uint32_t index, std::string *id) {
    if (!id) return GC_ERR_INVALID_PARAMETER;
    // The list is not rescanned here: before the first update there is none.
    if (!interfaceUpdated_) return GC_ERR_ERROR;
    if (index >= records_.size()) return GC_ERR_INVALID_PARAMETER;
    char wanted[16];
    // This relies on the gap-free numbering: index 3 looks up "I03", and index 100 looks up
    // "I100".
    std::snprintf(wanted, sizeof wanted, "I%02u", index);
    auto it = records_.find(wanted);
    if (it == records_.end()) return GC_ERR_ERROR;
    *id = it->first;
    return GC_ERR_SUCCESS;
}

GC_ERROR CKortoGigE::GetInterfaceInfo(std::string interfaceId, INTERFACE_INFO_CMD cmd, INFO_DATATYPE *type,
                                      void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    // The first query triggers a scan with no timeout. A failed scan leaves the flag false, and
    // the next line returns an error.
    if (!interfaceUpdated_) UpdateInterfaceList(nullptr, 0);
    if (!interfaceUpdated_) return GC_ERR_ERROR;
    // This is answered before the ID lookup, so it succeeds for any ID.
    if (cmd == INTERFACE_INFO_TLTYPE) return answerText("GEV", type, buffer, size);
    auto it = records_.find(interfaceId);
    if (it == records_.end()) return GC_ERR_ERROR;
    const InterfaceRecord &r = *it->second;
    std::array<uint8_t, 6> mac;
    // Only the first 6 of the 8 stored MAC bytes are reported.
    std::copy_n(r.mac.begin(), 6, mac.begin());
    switch (cmd) {
    case INTERFACE_INFO_ID: return answerText(r.id, type, buffer, size);
    case INTERFACE_INFO_DISPLAYNAME: return answerText("ID:" + r.id + " " + r.description, type, buffer, size);
    case INTERFACE_INFO_MAC_BYTES: return answerValue(mac.data(), 6, INFO_DATATYPE_BUFFER, type, buffer, size);
    case INTERFACE_INFO_MAC_ADDRESS: return answerText(gige::macText(mac, '-'), type, buffer, size);
    case INTERFACE_INFO_IP_ADDRESS: return answerText(dottedText(r.address), type, buffer, size);
    case INTERFACE_INFO_SUBNET_MASK: return answerText(dottedText(r.mask), type, buffer, size);
    default: return GC_ERR_ERROR;
    }
}

GC_ERROR CKortoGigE::OpenInterface(std::string interfaceId, void **interfaceHandle) {
    if (!interfaceHandle) return GC_ERR_INVALID_PARAMETER;
    if (!interfaceUpdated_) UpdateInterfaceList(nullptr, 0);
    if (!interfaceUpdated_) return GC_ERR_ERROR;
    auto it = records_.find(interfaceId);
    // Records made by UpdateInterfaceList are always Ethernet, so this kind check passes for every
    // listed ID.
    if (it == records_.end() || !it->second || it->second->kind > 3) return GC_ERR_ERROR;
    for (const auto &iface : interfaces_) {
        // Reopening an ID returns the same object but re-initializes it with a fresh copy of the
        // current record, picking up any address change from the latest scan.
        if (iface->interfaceId() == interfaceId) {
            iface->Initialize(it->second.get(), &settings_);
            *interfaceHandle = korto::toHandle(iface.get());
            return GC_ERR_SUCCESS;
        }
    }
    auto iface = std::make_unique<CInterfaceGigE>(this, eventLog_);
    iface->Initialize(it->second.get(), &settings_);
    *interfaceHandle = korto::toHandle(iface.get());
    // The handle stays valid until the system object is destroyed, because CloseInterface frees
    // nothing.
    interfaces_.push_back(std::move(iface));
    return GC_ERR_SUCCESS;
}

GC_ERROR CKortoGigE::CloseInterface(void *) {
    // Interfaces live as long as the system object: devices may still hold them.
    return GC_ERR_SUCCESS;
}
