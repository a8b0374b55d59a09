// Key-store form of the settings and stream options: 4-byte little-endian binary values.
#include "stream_options.h"

#include <map>

#include "platform/key_store.h"

namespace gige {

namespace {

// Each adapter has its own subkey under the data key's Interface subkey, named after the adapter.
std::string interfaceKey() { return std::string(kKortoDataKey) + "\\Interface"; }
std::string adapterKey(std::string_view name) { return interfaceKey() + "\\" + std::string(name); }

// Lowest byte first: 258 gives 02 01 00 00.
std::vector<uint8_t> littleEndian(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

/// A stored 4-byte number; missing, longer or shorter values read as none.
std::optional<uint32_t> readNumber(const std::string &key, const char *name) {
    // A DWORD is tried only when no binary value exists. A binary value of the wrong length, such
    // as 3 bytes, reads as none and does not fall back.
    auto bytes = platform::KeyStore::readBinary(key, name);
    if (!bytes) {
        // A value written as a number by hand counts as well.
        auto dword = platform::KeyStore::readDword(key, name);
        if (dword) return *dword;
        return std::nullopt;
    }
    if (bytes->size() != 4) return std::nullopt;
    const auto &b = *bytes;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Missing and zero are alike: the two times fall back to 10000 and 200 ms, so a stored 0 cannot be
// kept, while the four flags default to 0.
void readOptionsAt(const std::string &key, StreamOptions &out) {
    out.maxImageTimeMs = readNumber(key, kStreamMaxImageTime).value_or(0);
    out.maxRetransTimeMs = readNumber(key, kStreamMaxRetransTime).value_or(0);
    out.usePacketRetrans = int32_t(readNumber(key, kStreamPacketRetrans).value_or(0));
    out.usePacketRetransFrequency = int32_t(readNumber(key, kStreamPacketRetransFrequency).value_or(0));
    out.useRetransFuncForLagMode = int32_t(readNumber(key, kStreamPacketRetransTypeForLag).value_or(0));
    out.useKernelBypass = int32_t(readNumber(key, kStreamKernelBypass).value_or(0));
    if (out.maxImageTimeMs == 0) out.maxImageTimeMs = 10000;
    if (out.maxRetransTimeMs == 0) out.maxRetransTimeMs = 200;
}

}  // namespace

bool openKortoDataKey() { return bool(platform::KeyStore::createKey(kKortoDataKey)); }

// Binary values come back as stored, of any length. A DWORD is turned into 4 little-endian bytes,
// so callers see one form.
std::optional<std::vector<uint8_t>> readSetting(std::string_view name) {
    if (!openKortoDataKey()) return std::nullopt;
    auto bytes = platform::KeyStore::readBinary(kKortoDataKey, name);
    if (bytes) return *bytes;
    auto dword = platform::KeyStore::readDword(kKortoDataKey, name);
    if (dword) return littleEndian(*dword);
    return std::nullopt;
}

bool writeSetting(std::string_view name, uint32_t value) {
    if (!openKortoDataKey()) return false;
    // Always written as binary, even over a value that was a DWORD.
    return bool(platform::KeyStore::writeBinary(kKortoDataKey, name, littleEndian(value)));
}

int setAdapterStreamOptions(std::string_view adapterName, const StreamOptions &o) {
    // -1009 only for an empty name. Otherwise 0 is returned even when the key or the writes fail,
    // so 0 does not prove anything was stored. Signed flags are written as their bit pattern: -1
    // becomes FF FF FF FF.
    if (adapterName.empty()) return -1009;
    const std::string key = adapterKey(adapterName);
    if (!platform::KeyStore::createKey(key)) return 0;
    (void)platform::KeyStore::writeBinary(key, kStreamMaxImageTime, littleEndian(o.maxImageTimeMs));
    (void)platform::KeyStore::writeBinary(key, kStreamMaxRetransTime, littleEndian(o.maxRetransTimeMs));
    (void)platform::KeyStore::writeBinary(key, kStreamPacketRetrans, littleEndian(uint32_t(o.usePacketRetrans)));
    (void)platform::KeyStore::writeBinary(key, kStreamPacketRetransFrequency,
                                          littleEndian(uint32_t(o.usePacketRetransFrequency)));
    (void)platform::KeyStore::writeBinary(key, kStreamPacketRetransTypeForLag,
                                          littleEndian(uint32_t(o.useRetransFuncForLagMode)));
    (void)platform::KeyStore::writeBinary(key, kStreamKernelBypass,
                                          littleEndian(uint32_t(o.useKernelBypass)));
    return 0;
}

// Same results as the call above; the value name is not checked.
int setAdapterStreamOption(std::string_view adapterName, const char *valueName, uint32_t value) {
    if (adapterName.empty()) return -1009;
    const std::string key = adapterKey(adapterName);
    if (!platform::KeyStore::createKey(key)) return 0;
    (void)platform::KeyStore::writeBinary(key, valueName, littleEndian(value));
    return 0;
}

// Returns 0 on every path; on failure out is left untouched. adapterName is moved aside and
// restored around readOptionsAt, so the caller's name survives the read.
int readAdapterStreamOptions(std::string_view adapterName, StreamOptions &out) {
    if (adapterName.empty() || !openKortoDataKey()) return 0;
    const std::string key = adapterKey(adapterName);
    if (!platform::KeyStore::createKey(key)) return 0;
    std::string name = std::move(out.adapterName);
    readOptionsAt(key, out);
    out.adapterName = std::move(name);
    return 0;
}

std::vector<StreamOptions> storedStreamOptions() {
    std::vector<StreamOptions> list;
    if (!openKortoDataKey()) return list;
    // One entry per subkey, with defaults filled in for missing or zero values.
    for (const std::string &name : platform::KeyStore::subkeys(interfaceKey())) {
        StreamOptions o;
        readOptionsAt(adapterKey(name), o);
        o.adapterName = name;
        list.push_back(std::move(o));
    }
    return list;
}

void removeStreamOptions(const std::vector<StreamOptions> &list) {
    for (const auto &o : list)
        if (!o.adapterName.empty()) (void)platform::KeyStore::deleteKey(adapterKey(o.adapterName));
}

// Example: present {eth0, eth1}, stored {eth1, eth9}. eth0 is written from a fresh StreamOptions,
// eth1 is rewritten with its stored values (zeros already turned into defaults), and eth9's subkey
// is deleted. Empty names are skipped, and duplicate names collapse into one map entry.
void rebuildStreamOptions(const std::vector<std::string> &present) {
    std::map<std::string, StreamOptions> options;
    for (const auto &name : present) {
        if (name.empty()) continue;
        StreamOptions o;
        o.adapterName = name;
        options[name] = o;
    }
    const auto stored = storedStreamOptions();
    for (const auto &o : stored) {
        auto it = options.find(o.adapterName);
        if (it != options.end()) it->second = o;
    }
    // Only adapters that are gone lose their subkey; present ones are
    // rewritten in place, so a crash in between loses nothing.
    std::vector<StreamOptions> gone;
    for (const auto &o : stored)
        if (!options.count(o.adapterName)) gone.push_back(o);
    removeStreamOptions(gone);
    for (const auto &[name, o] : options) setAdapterStreamOptions(name, o);
}

}  // namespace gige
