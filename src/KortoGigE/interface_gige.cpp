// CInterfaceGigE: device list and discovery, device information, force IP and the interface port.
#include "interface_gige.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "descriptions.h"
#include "device_factory.h"
#include "event_records.h"
#include "gc_codes.h"
#include "gev/gvcp.h"
#include "info_copy.h"
#include "korto_gige.h"
#include "platform/log.h"
#include "shared/gentl_error.h"

LOG_CATEGORY(GigE)

using namespace gige;
namespace dr = gev::discovery;

namespace {

// Source name passed to every GIGE_RECORD call in this file, so all of this file's log entries
// share one origin label.
constexpr const char *kSourceFile = "InterfaceGigE";
// Upper bound on one discovery: runDiscovery clamps any larger timeout to this, so a caller
// passing UINT64_MAX waits 3,600,000 ms at most.
constexpr uint64_t kLongestDiscoveryMs = 3600 * 1000;
// Length of the short discovery GetDeviceNum runs when no device list has been built yet.
constexpr uint64_t kFirstDeviceNumDiscoveryMs = 100;

// The URL of the interface's description document, carrying the document's size. GetPortURL and
// GetPortURLInfo answer with it, and ReadPort at address 0 serves the document it names.
std::string interfaceUrl() {
    return localUrl("Interface.xml", interfaceDescription().size());
}

// Reads four bytes through memcpy, so the buffer need not be aligned; the value is in the host's
// byte order.
uint32_t readU32(const void *buffer) {
    uint32_t v;
    std::memcpy(&v, buffer, 4);
    return v;
}

}  // namespace

// Only stores the parent and log handle; the interface has no record until Initialize succeeds.
CInterfaceGigE::CInterfaceGigE(CKortoGigE *parent, platform::EventSourceHandle eventLog)
    : parent_(parent), eventLog_(eventLog) {
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CInterfaceGigE::CInterfaceGigE",
                "Constructor of CInterface is called (0x%p)", static_cast<void *>(this));
}

// Devices are deleted under deviceListLock_. slots_ holds the same pointers as openDevices_, so it
// is only cleared, never deleted from.
CInterfaceGigE::~CInterfaceGigE() {
    std::lock_guard lock(deviceListLock_);
    // Devices are deleted through their virtual destructor; each is in one slot.
    for (auto &[id, device] : openDevices_) delete device;
    openDevices_.clear();
    slots_.clear();
    discovered_.clear();
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CInterfaceGigE::~CInterfaceGigE",
                "Destructor of CInterface is called (0x%p)", static_cast<void *>(this));
}

// Every path returns 0. A null record or settings pointer is only logged and leaves the stored
// record and settings unchanged.
int CInterfaceGigE::Initialize(const InterfaceRecord *record, Settings *settings) {
    if (!record) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::Initialize", "_pInterfaceInfo is invalid (0x%p)",
                    static_cast<const void *>(record));
        return 0;
    }
    if (!settings) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::Initialize", "_pParam is invalid (0x%p)",
                    static_cast<void *>(settings));
        return 0;
    }
    // recordLock_ guards record_, hasRecord_ and settings_, which other methods read concurrently.
    std::lock_guard lock(recordLock_);
    // Refreshed in place: open devices keep reading the same record.
    record_ = *record;
    hasRecord_ = true;
    settings_ = settings;
    return 0;
}

// Returns a copy taken under the lock, so the caller works on a snapshot that a later Initialize
// cannot change underneath it.
InterfaceRecord CInterfaceGigE::record() const {
    std::lock_guard lock(recordLock_);
    return record_;
}

// Empty until Initialize has stored a record.
std::string CInterfaceGigE::interfaceId() const {
    std::lock_guard lock(recordLock_);
    return hasRecord_ ? record_.id : std::string();
}

// fetch_add returns the old value, so adding 1 yields the new id. When the 16-bit id wraps to 0 it
// takes one more step; after 65535 the next id is 1.
uint16_t CInterfaceGigE::nextRequestId() {
    uint16_t id = uint16_t(requestId_.fetch_add(1) + 1);
    if (id == 0) id = uint16_t(requestId_.fetch_add(1) + 1);  // 0 is not a GVCP request id
    return id;
}

// Success only once Initialize has stored a record.
GC_ERROR CInterfaceGigE::Close() {
    std::lock_guard lock(recordLock_);
    return hasRecord_ ? GC_ERR_SUCCESS : GC_ERR_NOT_IMPLEMENTED;
}

// ---- Device list ----

GC_ERROR CInterfaceGigE::UpdateDeviceList(bool *changed, uint64_t timeoutMs) {
    // Returns whatever runDiscovery returns, so a discovery that completed reports GC_ERR_TIMEOUT.
    return runDiscovery(changed, timeoutMs);
}

// The record is copied and recordLock_ released before the network wait, so Initialize, GetInfo
// and the port calls are not blocked for the whole discovery time.
GC_ERROR CInterfaceGigE::runDiscovery(bool *changed, uint64_t timeoutMs) {
    InterfaceRecord own;
    {
        std::lock_guard lock(recordLock_);
        if (!hasRecord_) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::UpdateDeviceListFunc",
                        "GC_ERR_INVALID_PARAMETER");
            return GC_ERR_INVALID_HANDLE;
        }
        own = record_;
    }
    // Without an adapter address the device list is emptied, but deviceListUpdated_ keeps its
    // value.
    if (own.address == 0) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::UpdateDeviceListFunc",
                    "No IP address is assigned to the adapter %s (%s)", own.adapterName.c_str(),
                    own.description.c_str());
        std::lock_guard lock(deviceListLock_);
        discovered_.clear();
        return GC_ERR_SOCKET;
    }
    // Each discovery broadcast gets a fresh non-zero request id.
    const uint16_t requestId = nextRequestId();
    const auto timeout = std::chrono::milliseconds(std::min(timeoutMs, kLongestDiscoveryMs));
    // Discovery runs on the adapter's address and network index. The subnet flag is the one last
    // set through SetIgnoreSubnetDiscover.
    auto found = discoverDevices({own.address, own.networkIndex}, requestId, ignoreSubnet_.load(), timeout);

    std::lock_guard lock(deviceListLock_);
    // The IDs present before this round; they are used only to work out *changed.
    std::set<std::string> before;
    for (const auto &[id, rec] : discovered_) before.insert(id);
    // On failure the list empties and deviceListUpdated_ drops to false, so the next GetDeviceNum,
    // GetDeviceId or OpenDevice runs discovery again. *changed is true only if devices had been
    // listed.
    if (!found) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::UpdateDeviceListFunc", "GC_ERR_SOCKET");
        LOG(GigE, Warning) << "discovery on " << own.adapterName << " failed: " << found.error().text;
        discovered_.clear();
        deviceListUpdated_ = false;
        if (changed) *changed = !before.empty();
        return GC_ERR_SOCKET;
    }
    // The new list is built from this round's answers alone.
    std::map<std::string, std::unique_ptr<DiscoveryRecord>> next;
    for (const DiscoveredDevice &d : *found) {
        // The map key is the ID text derived from the answer, so the list's order is the order of
        // these texts.
        const std::string id = deviceIdOf(d.record);
        auto it = discovered_.find(id);
        if (it != discovered_.end()) {
            // A device seen again keeps its record object, refreshed from its latest answer.
            *it->second = d.record;
            next[id] = std::move(it->second);
            discovered_.erase(it);
        } else if (auto n = next.find(id); n != next.end()) {
            *n->second = d.record;
        } else {
            next[id] = std::make_unique<DiscoveryRecord>(d.record);
        }
    }
    // Devices that did not answer this round are left in the old map and their records are
    // destroyed by this assignment. Any pointer from findRecord to them becomes invalid.
    discovered_ = std::move(next);
    deviceListUpdated_ = true;
    // Only the sets of IDs are compared, so a known device whose answer changed does not count as
    // a change. Example: before {A, B}, after {B, C} gives true.
    if (changed) {
        std::set<std::string> after;
        for (const auto &[id, rec] : discovered_) after.insert(id);
        *changed = after != before;
    }
    LOG(GigE, Info) << "discovery on " << own.adapterName << ": " << discovered_.size() << " devices";
    // A discovery that ran its full time counts as a time-out, which callers take as success.
    return GC_ERR_TIMEOUT;
}

// The first call runs a 100 ms discovery and ignores its code; only whether the list got built
// decides the answer.
GC_ERROR CInterfaceGigE::GetDeviceNum(uint32_t *count) {
    if (!count) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(deviceListLock_);
    if (!deviceListUpdated_) (void)runDiscovery(nullptr, kFirstDeviceNumDiscoveryMs);
    if (!deviceListUpdated_) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetDeviceNum", "GC_ERR_ERROR");
        return GC_ERR_ERROR;
    }
    *count = uint32_t(discovered_.size());
    return GC_ERR_SUCCESS;
}

// Index i is the i-th ID in the map's sorted order, not the order devices answered in. A missing
// list is built with a zero-length discovery.
GC_ERROR CInterfaceGigE::GetDeviceId(uint32_t index, std::string *id) {
    if (!id) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(deviceListLock_);
    if (!deviceListUpdated_) (void)runDiscovery(nullptr, 0);
    // An empty list gives GC_ERR_ERROR rather than an index error, even for index 0.
    if (!deviceListUpdated_ || discovered_.empty()) return GC_ERR_ERROR;
    if (index >= discovered_.size()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetDeviceId", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    *id = std::next(discovered_.begin(), index)->first;
    return GC_ERR_SUCCESS;
}

// The caller must hold deviceListLock_. The pointer lives only until a discovery round in which
// the device does not answer.
const DiscoveryRecord *CInterfaceGigE::findRecord(const std::string &id) const {
    auto it = discovered_.find(id);
    return it == discovered_.end() ? nullptr : it->second.get();
}

// A null output and an unknown ID both give GC_ERR_INVALID_PARAMETER; otherwise the whole record
// is copied out.
GC_ERROR CInterfaceGigE::GetDeviceInfo(const std::string &deviceId, DiscoveryRecord *out) {
    std::lock_guard lock(deviceListLock_);
    const DiscoveryRecord *r = out ? findRecord(deviceId) : nullptr;
    if (!r) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetDeviceInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    *out = *r;
    return GC_ERR_SUCCESS;
}

GC_ERROR CInterfaceGigE::GetDeviceInfo(const char *deviceId, DEVICE_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer,
                                       size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    // The transport-layer type is answered before the lookup, so it works for any ID, even a null
    // one. Its size is always 4.
    if (cmd == DEVICE_INFO_TLTYPE) return answerFixedText("GEV", 4, type, buffer, size);
    std::lock_guard lock(deviceListLock_);
    const DiscoveryRecord *r = deviceId ? findRecord(deviceId) : nullptr;
    if (!r) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetDeviceInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    GC_ERROR result = GC_ERR_SUCCESS;
    // Answers the text field at `offset`. The reported size is always `room`, for example 32 for
    // the model name, and a longer text is cut to room - 1 characters plus the terminator.
    auto fixed = [&](size_t offset, size_t room) {
        result = answerFixedText(recordText(*r, offset, room), room, type, buffer, size);
    };
    switch (cmd) {
    // Echoes the caller's ID text as given.
    case DEVICE_INFO_ID: result = answerText(deviceId, type, buffer, size); break;
    case DEVICE_INFO_VENDOR: fixed(dr::kManufacturerName, 32); break;
    case DEVICE_INFO_MODEL: fixed(dr::kModelName, 32); break;
    // Each text/number pair of commands gets the same answer from the same field.
    case DEVICE_INFO_SERIAL_TEXT:
    case DEVICE_INFO_SERIAL_NUMBER: fixed(dr::kSerialNumber, 16); break;
    case DEVICE_INFO_VERSION_TEXT:
    case DEVICE_INFO_VERSION: fixed(dr::kDeviceVersion, 32); break;
    case DEVICE_INFO_USER_NAME_TEXT:
    case DEVICE_INFO_USER_DEFINED_NAME: fixed(dr::kUserDefinedName, 16); break;
    case DEVICE_INFO_IP_ADDRESS: result = answerText(dottedText(recordCurrentIp(*r)), type, buffer, size); break;
    case DEVICE_INFO_MAC_ADDRESS: result = answerText(macText(recordMac(*r)), type, buffer, size); break;
    // Layout is "ID:<id> <vendor> <model> <version> <ip> <mac>". Spaces in the version become '-',
    // so a version of "1.0 beta" appears as "1.0-beta" and stays one space-separated field.
    case DEVICE_INFO_DISPLAYNAME: {
        std::string version = recordText(*r, dr::kDeviceVersion, 32);
        std::replace(version.begin(), version.end(), ' ', '-');
        const std::string text = "ID:" + std::string(deviceId) + " " + recordText(*r, dr::kManufacturerName, 32) +
                                 " " + recordText(*r, dr::kModelName, 32) + " " + version + " " +
                                 dottedText(recordCurrentIp(*r)) + " " + macText(recordMac(*r));
        result = answerText(text, type, buffer, size);
        break;
    }
    default:
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetDeviceInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // Any failure of the answer helpers is logged under the same name, whatever code they
    // returned.
    if (result != GC_ERR_SUCCESS)
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetDeviceInfo", "GC_ERR_INVALID_PARAMETER");
    return result;
}

// Each device ID can be open only once per interface; a second open gives GC_ERR_RESOURCE_IN_USE
// without touching the first.
GC_ERROR CInterfaceGigE::OpenDevice(std::string deviceId, void **deviceHandle, uint16_t privilege) {
    if (!deviceHandle) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(deviceListLock_);
    if (!deviceListUpdated_) (void)runDiscovery(nullptr, 0);
    if (!deviceListUpdated_) return GC_ERR_ERROR;
    if (openDevices_.count(deviceId)) return GC_ERR_RESOURCE_IN_USE;
    if (!findRecord(deviceId)) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::OpenDevice", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // The first free slot, or a new one; slot s talks from local port 3957 + s.
    size_t slot = std::find(slots_.begin(), slots_.end(), nullptr) - slots_.begin();
    // With no free slot a new one is appended. Example: slots [A, null, C] reuse slot 1, whose
    // local port is kGvcpPort + 2.
    if (slot == slots_.size()) slots_.push_back(nullptr);
    DeviceOpenRequest request;
    request.iface = this;
    request.deviceId = deviceId;
    // The device gets its own copy of the record, so later discoveries that replace or drop the
    // record do not affect it.
    request.record = *findRecord(deviceId);
    // recordLock_ is taken here while deviceListLock_ is held. runDiscovery releases recordLock_
    // before taking deviceListLock_, so in the code shown the two locks are never held in the
    // opposite order.
    request.adapter = record();
    request.localControlPort = uint16_t(gev::kGvcpPort + 1 + slot);
    request.privilege = privilege;
    request.settings = settings_;
    request.eventLog = eventLog_;
    IDevice *device = nullptr;
    const GC_ERROR r = createDevice(request, &device);
    if (r != GC_ERR_SUCCESS || !device) {
        // The slot goes back, so the next device reuses its port.
        if (slot + 1 == slots_.size()) slots_.pop_back();
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::OpenDevice", "%s", FormatGenTLError(r));
        // A creator that reports success but yields no device is turned into GC_ERR_ERROR.
        return r != GC_ERR_SUCCESS ? r : GC_ERR_ERROR;
    }
    slots_[slot] = device;
    openDevices_[deviceId] = device;
    *deviceHandle = korto::toHandle(device);
    return GC_ERR_SUCCESS;
}

// Finds the device by pointer. A pointer not opened through this interface gives
// GC_ERR_INVALID_PARAMETER and is not deleted.
GC_ERROR CInterfaceGigE::CloseDevice(IDevice *device) {
    if (!device) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::CloseDevice", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    std::lock_guard lock(deviceListLock_);
    auto slot = std::find(slots_.begin(), slots_.end(), device);
    auto it = std::find_if(openDevices_.begin(), openDevices_.end(), [&](auto &e) { return e.second == device; });
    if (it == openDevices_.end()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::CloseDevice", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // The slot is set to null rather than erased, so later devices keep their ports and OpenDevice
    // can reuse this one.
    if (slot != slots_.end()) *slot = nullptr;
    openDevices_.erase(it);
    delete device;
    return GC_ERR_SUCCESS;
}

// ---- Interface information ----

GC_ERROR CInterfaceGigE::GetInfo(INTERFACE_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    // A snapshot of the record is taken so the answer is built without holding recordLock_.
    InterfaceRecord own;
    {
        std::lock_guard lock(recordLock_);
        if (!hasRecord_) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetInfo", "GC_ERR_INVALID_PARAMETER");
            return GC_ERR_INVALID_PARAMETER;
        }
        own = record_;
    }
    // Only the first six bytes of the adapter's MAC are used.
    std::array<uint8_t, 6> mac;
    std::copy_n(own.mac.begin(), 6, mac.begin());
    switch (cmd) {
    case INTERFACE_INFO_ID: return answerText(own.id, type, buffer, size);
    case INTERFACE_INFO_DISPLAYNAME: return answerText("ID:" + own.id + " " + own.description, type, buffer, size);
    case INTERFACE_INFO_TLTYPE: return answerText("GEV", type, buffer, size);
    case INTERFACE_INFO_MAC_BYTES: return answerValue(mac.data(), 6, INFO_DATATYPE_BUFFER, type, buffer, size);
    // The adapter's MAC is written with '-' separators; the device's MAC in GetDeviceInfo uses
    // macText's default separator.
    case INTERFACE_INFO_MAC_ADDRESS: return answerText(macText(mac, '-'), type, buffer, size);
    case INTERFACE_INFO_IP_ADDRESS: return answerText(dottedText(own.address), type, buffer, size);
    case INTERFACE_INFO_SUBNET_MASK: return answerText(dottedText(own.mask), type, buffer, size);
    default:
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
}

// The four bytes are logged in memory order, exactly as the address is stored.
uint32_t CInterfaceGigE::GetIpAddress() {
    const InterfaceRecord own = record();
    const auto *b = reinterpret_cast<const uint8_t *>(&own.address);
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CInterfaceGigE::GetIpAddress", "Interface IP(%u.%u.%u.%u)", b[0],
                b[1], b[2], b[3]);
    return own.address;
}

// The flag is atomic and read by the next runDiscovery; it changes nothing already discovered.
GC_ERROR CInterfaceGigE::SetIgnoreSubnetDiscover(bool ignore) {
    ignoreSubnet_ = ignore;
    return GC_ERR_SUCCESS;
}

GC_ERROR CInterfaceGigE::GetIgnoreSubnetDiscover(bool *ignore) {
    if (!ignore) return GC_ERR_INVALID_PARAMETER;
    *ignore = ignoreSubnet_;
    return GC_ERR_SUCCESS;
}

// Returns the parent given at construction.
GC_ERROR CInterfaceGigE::GetParent(IKorto **parent) {
    if (!parent) return GC_ERR_INVALID_PARAMETER;
    *parent = parent_;
    return GC_ERR_SUCCESS;
}

// ---- Force IP ----

GC_ERROR CInterfaceGigE::SetForceIP(const unsigned char *mac, uint32_t ip, uint32_t mask, uint32_t gateway,
                                    uint32_t timeoutMs) {
    InterfaceRecord own;
    {
        std::lock_guard lock(recordLock_);
        if (!hasRecord_) return GC_ERR_INVALID_HANDLE;
        own = record_;
    }
    // Arguments are checked before the adapter address, so bad arguments are reported even when
    // the adapter has no address.
    if (auto s = checkForceIpArguments(mac, ip, mask, gateway); !s) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::SetForceIP", "GC_ERR_INVALID_PARAMETER");
        LOG(GigE, Warning) << s.error().text;
        return s.error().code;
    }
    if (own.address == 0) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::SetForceIP", "GC_ERR_SOCKET");
        return GC_ERR_SOCKET;
    }
    // The caller's timeout is used as given; unlike discovery, it is not capped.
    auto s = forceIp({own.address, own.networkIndex}, nextRequestId(), mac, ip, mask, gateway,
                     std::chrono::milliseconds(timeoutMs));
    if (!s) {
        // The error name is used only for the log; the code returned is the error's own.
        const char *name = s.error().is(GcError::Timeout) ? "GC_ERR_TIMEOUT"
                           : s.error().is(GcError::Socket) ? "GC_ERR_SOCKET"
                                                           : "GC_ERR_ERROR";
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::SetForceIP", "%s", name);
        LOG(GigE, Warning) << "force IP on " << own.adapterName << ": " << s.error().text;
        return s.error().code;
    }
    return GC_ERR_SUCCESS;
}

// ---- Interface port ----

GC_ERROR CInterfaceGigE::GetPortURL(char *url, size_t *size) {
    // A buffer that is too small gives GC_ERR_ERROR here, unlike answerText, which would give
    // GC_ERR_INVALID_PARAMETER.
    if (!size) return GC_ERR_INVALID_PARAMETER;
    const std::string text = interfaceUrl();
    if (!url) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) return GC_ERR_ERROR;
    std::memcpy(url, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// Address 0 serves the description document. Addresses 6 to 9 and 16 to 18 serve 4-byte values
// from the record; any other address gives GC_ERR_ERROR.
GC_ERROR CInterfaceGigE::ReadPort(uint64_t address, void *buffer, size_t *size) {
    if (!buffer || !size) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::ReadPort", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    if (address == 0) {
        GC_ERROR r = answerDocument(interfaceDescription(), buffer, size);
        if (r != GC_ERR_SUCCESS)
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::ReadPort", "GC_ERR_INVALID_PARAMETER");
        return r;
    }
    uint32_t value;
    {
        // Read under the lock because WritePort changes these options in place.
        std::lock_guard lock(recordLock_);
        switch (address) {
        case 6: value = record_.mtu; break;
        case 7: value = record_.options.maxImageTimeMs; break;
        case 8: value = record_.options.maxRetransTimeMs; break;
        case 9: value = uint32_t(record_.options.usePacketRetrans); break;
        case 16: value = uint32_t(record_.options.useRetransFuncForLagMode); break;
        case 17: value = uint32_t(record_.options.usePacketRetransFrequency); break;
        case 18: value = uint32_t(record_.options.useKernelBypass); break;
        default: return GC_ERR_ERROR;
        }
    }
    // The size check comes after the address lookup, so an unknown address gives GC_ERR_ERROR even
    // when the size is too small.
    if (*size < 4) return GC_ERR_INVALID_PARAMETER;
    // The value is written in the host's byte order.
    std::memcpy(buffer, &value, 4);
    *size = 4;
    return GC_ERR_SUCCESS;
}

GC_ERROR CInterfaceGigE::WritePort(uint64_t address, const void *buffer, size_t *size) {
    if (!buffer) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::WritePort",
                    "RESULT_ERROR_PARAMETER : pBuffer is invalid(0x%p)", buffer);
        return GC_ERR_INVALID_PARAMETER;
    }
    if (!size) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::WritePort",
                    "RESULT_ERROR_PARAMETER : piSize is invalid(0x%p)", static_cast<void *>(size));
        return GC_ERR_INVALID_PARAMETER;
    }
    // Address 6 (MTU) is accepted but has no effect and leaves *size untouched. Addresses 10 to 15
    // are rejected, so only 7 to 9 and 16 to 18 reach the switch.
    if (address < 6 || address > 18) return GC_ERR_ERROR;
    if (address == 6) return GC_ERR_SUCCESS;
    if (address >= 10 && address <= 15) return GC_ERR_ERROR;
    if (*size < 4) return GC_ERR_INVALID_PARAMETER;
    // Only the first four bytes are used; any extra bytes are ignored.
    const uint32_t value = readU32(buffer);
    std::string adapter;
    const char *valueName = nullptr;
    const char *text = nullptr;
    {
        std::lock_guard lock(recordLock_);
        adapter = record_.adapterName;
        switch (address) {
        case 7:
            record_.options.maxImageTimeMs = value;
            valueName = kStreamMaxImageTime;
            text = "GenTL::NIC::StreamMaxImageTime : *pMaxImageTime(%d)";
            break;
        case 8:
            record_.options.maxRetransTimeMs = value;
            valueName = kStreamMaxRetransTime;
            text = "GenTL::NIC::StreamMaxRetransTime : *pMaxRetransTime(%d)";
            break;
        case 9:
            record_.options.usePacketRetrans = int32_t(value);
            valueName = kStreamPacketRetrans;
            text = "GenTL::NIC::StreamPacketRetrans : *pUsePacketRetrans(%d)";
            break;
        case 16:
            record_.options.useRetransFuncForLagMode = int32_t(value);
            valueName = kStreamPacketRetransTypeForLag;
            text = "GenTL::NIC::StreamPacketRetrans : *pUseRetransFuncForLAGMode(%d)";
            break;
        case 17:
            record_.options.usePacketRetransFrequency = int32_t(value);
            valueName = kStreamPacketRetransFrequency;
            text = "GenTL::NIC::StreamPacketRetransFrequ : *pUsePacketRetransFrequency(%d)";
            break;
        // After the checks above, the only address left for this branch is 18.
        default:
            record_.options.useKernelBypass = int32_t(value);
            valueName = kStreamKernelBypass;
            text = "GenTL::NIC::StreamKernelBypass : *pUseKernelBypass(%d)";
            break;
        }
    }
    (void)setAdapterStreamOption(adapter, valueName, value);
    *size = 4;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is one of the six literals chosen in the switch, each taking a single int, which
    // is why the non-literal-format warning is silenced around this call.
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CInterfaceGigE::WritePort", text, int(value));
#pragma GCC diagnostic pop
    return GC_ERR_SUCCESS;
}

GC_ERROR CInterfaceGigE::GetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!type) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortInfo",
                    "RESULT_ERROR_PARAMETER : piType is invalid(0x%p)", static_cast<void *>(type));
        return GC_ERR_INVALID_PARAMETER;
    }
    if (!size) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortInfo",
                    "RESULT_ERROR_PARAMETER : piSize is invalid(0x%p)", static_cast<void *>(size));
        return GC_ERR_INVALID_PARAMETER;
    }
    // Commands below 0 or above 12 give GC_ERR_ERROR, 0 to 4 give GC_ERR_NOT_IMPLEMENTED, and 7 to
    // 12 give GC_ERR_INVALID_PARAMETER; only 5 and 6 are answered.
    if (cmd > 12 || cmd < 0) return GC_ERR_ERROR;
    if (cmd <= 4) return GC_ERR_NOT_IMPLEMENTED;
    if (cmd >= 7) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortInfo",
                    "RESULT_ERROR_NOTSUPPORT : iInfoCmd is unknown command (0x%X)", unsigned(cmd));
        return GC_ERR_INVALID_PARAMETER;
    }
    // The command among 5 and 6 that is PORT_INFO_LITTLE_ENDIAN answers 0; the other answers 1.
    const uint8_t value = cmd == PORT_INFO_LITTLE_ENDIAN ? 0 : 1;
    // A buffer with a zero size is rejected here, so the log names the size.
    if (buffer && *size == 0) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortInfo",
                    "RESULT_ERROR_PARAMETER : piSize is invalid (0x%p)", static_cast<void *>(size));
        return GC_ERR_INVALID_PARAMETER;
    }
    return answerValue(&value, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
}

GC_ERROR CInterfaceGigE::GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer,
                                        size_t *size) {
    if (!type || !size) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortURLInfo",
                    "RESULT_ERROR_PARAMETER : piSize is invalid(0x%p)", static_cast<void *>(size));
        return GC_ERR_INVALID_PARAMETER;
    }
    // The interface port has a single URL, at index 0.
    if (urlIndex != 0) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortURLInfo",
                    "RESULT_ERROR_PARAMETER : iURLIndex is not a zero (0x%X)", urlIndex);
        return GC_ERR_INVALID_PARAMETER;
    }
    if (cmd == URL_INFO_URL) {
        GC_ERROR r = answerText(interfaceUrl(), type, buffer, size);
        if (r != GC_ERR_SUCCESS)
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortURLInfo",
                        "RESULT_ERROR_PARAMETER : *piSize is invalid (%d)", int(*size));
        return r;
    }
    // Every schema and file version command answers 1 as a 32-bit integer.
    if (cmd >= URL_INFO_SCHEMA_VER_MAJOR && cmd <= URL_INFO_FILE_VER_SUBMINOR) {
        const int32_t one = 1;
        return answerValue(&one, 4, INFO_DATATYPE_INT32, type, buffer, size);
    }
    GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CInterfaceGigE::GetPortURLInfo", "GC_ERR_ERROR");
    return GC_ERR_ERROR;
}
