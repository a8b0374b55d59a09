// The scripted transport's functions.
#include "fake_transport.h"

#include <cstring>
#include <memory>

namespace opstest {

namespace {
// The one scripted device that every transport function reaches through fake(). resetFake()
// replaces it whole, so memory, failures and counters never carry over from one test to the next.
std::unique_ptr<FakeDevice> g_fake = std::make_unique<FakeDevice>();

// Uses the two-call size protocol. With no buffer it reports the size needed, terminator included;
// a short buffer fails without writing; otherwise it copies the text and its NUL. For example,
// "abc" needs 4.
GC_ERROR textOut(const std::string &text, char *buffer, size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    if (!buffer) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// Every read address is logged before any failure, so tests can prove nothing was read. Only a
// read that starts at a listed address fails; bytes never written read back as 0.
GC_ERROR readPort(PORT_HANDLE, uint64_t address, void *buffer, size_t *size) {
    FakeDevice &d = fake();
    d.reads.push_back(address);
    auto *out = static_cast<uint8_t *>(buffer);
    if (d.failingReads.count(address)) {
        if (d.leaveOnFailure) std::memset(out, 0xAB, *size);
        return d.readError;
    }
    for (size_t i = 0; i < *size; ++i) {
        auto it = d.memory.find(address + i);
        out[i] = it == d.memory.end() ? 0 : it->second;
    }
    // A 4-byte read at 0x0A00 is answered from privilege, big-endian, over whatever memory holds.
    // This makes a register read and readCcp see the same value.
    if (address == 0x0A00 && *size == 4) {
        uint32_t be = __builtin_bswap32(d.privilege);
        std::memcpy(out, &be, 4);
    }
    return GC_ERR_SUCCESS;
}
// Stores the bytes one by one into memory and never fails.
GC_ERROR writePort(PORT_HANDLE, uint64_t address, const void *buffer, size_t *size) {
    const auto *in = static_cast<const uint8_t *>(buffer);
    for (size_t i = 0; i < *size; ++i) fake().memory[address + i] = in[i];
    return GC_ERR_SUCCESS;
}
GC_ERROR getPortUrl(PORT_HANDLE, char *buffer, size_t *size) {
    if (fake().urlError != GC_ERR_SUCCESS) return fake().urlError;
    return textOut(fake().url, buffer, size);
}
GC_ERROR getDeviceId(IF_HANDLE, uint32_t, char *buffer, size_t *size) { return textOut(fake().deviceId, buffer, size); }
GC_ERROR getDeviceInfo(IF_HANDLE, const char *id, DEVICE_INFO_CMD cmd, INFO_DATATYPE *, void *buffer, size_t *size) {
    // Only the scripted id is known. Model and display name (the model prefixed with "Quillon ")
    // are answered; every other query is not available.
    if (fake().deviceId != id) return GC_ERR_INVALID_ID;
    if (cmd == DEVICE_INFO_MODEL) return textOut(fake().model, static_cast<char *>(buffer), size);
    if (cmd == DEVICE_INFO_DISPLAYNAME)
        return textOut("Quillon " + fake().model, static_cast<char *>(buffer), size);
    return GC_ERR_NOT_AVAILABLE;
}
// openError is checked before the id, so a scripted failure wins even for a valid id. A success
// counts the open, keeps the flags and hands out kDevice.
GC_ERROR openDevice(IF_HANDLE, const char *id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE *device) {
    FakeDevice &d = fake();
    if (d.openError != GC_ERR_SUCCESS) return d.openError;
    if (d.deviceId != id) return GC_ERR_INVALID_ID;
    ++d.opens;
    d.openFlags = flags;
    *device = kDevice;
    return GC_ERR_SUCCESS;
}
GC_ERROR closeDevice(DEV_HANDLE) {
    ++fake().closes;
    return GC_ERR_SUCCESS;
}
GC_ERROR readCcp(DEV_HANDLE, uint32_t *value) {
    *value = fake().privilege;
    return GC_ERR_SUCCESS;
}
// Sets the live privilege and logs each write in order, so tests can check that control was taken
// and the earlier value put back.
GC_ERROR writeCcp(DEV_HANDLE, uint32_t value) {
    fake().privilege = value;
    fake().privilegeWrites.push_back(value);
    return GC_ERR_SUCCESS;
}
}  // namespace

FakeDevice &fake() { return *g_fake; }
void resetFake() { g_fake = std::make_unique<FakeDevice>(); }

// A function-local static built on first use: one table of the functions above, handed to the
// operator as its transport.
const kortoops::TransportCalls &fakeCalls() {
    static const kortoops::TransportCalls calls{readPort,   writePort,   getPortUrl, getDeviceId, getDeviceInfo,
                                                openDevice, closeDevice, readCcp,    writeCcp};
    return calls;
}

void FakeDevice::put(uint64_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory[address + i] = bytes[i];
}
// Most significant byte first: 512 is stored as 00 00 02 00 from address to address + 3.
void FakeDevice::putBE32(uint64_t address, uint32_t value) {
    put(address, {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}
void FakeDevice::putBytes(uint64_t address, const std::string &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory[address + i] = uint8_t(bytes[i]);
}

}  // namespace opstest
