// The emulated camera's register space: bootstrap registers, features, description files, files, serial
// channel, privilege.
#include "device_state.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "description_file.h"
#include "gev/gvsp.h"

namespace gevemu {

using gev::GvcpStatus;
namespace reg = gev::reg;

namespace {

// Reads anywhere in [0, 0x0D40) are copied byte for byte from boot_, and each word written below
// this address goes to writeBootLocked.
constexpr uint32_t kBootReadEnd = 0x0D40;  // one stream channel
// The manifest window can be read only when hasManifest_ is set, and every write to it returns
// WriteProtect.
constexpr uint32_t kManifestSize = 0x200;
// A read anywhere in this window drains the serial receiver, so the offset inside the window makes
// no difference to which bytes come back.
constexpr uint32_t kSerialRxWindow = 0x200;
// This floor applies both at reset and on every write to the heartbeat timeout register. For
// example, writing 100 stores 500.
constexpr uint32_t kMinHeartbeatMs = 500;

// Rounds a byte count up to a whole number of 32-bit words so the description and zip windows can
// be read word by word. For example, 1001 becomes 1004 and 1004 stays 1004.
uint32_t roundUp4(size_t n) {
    return uint32_t((n + 3) & ~size_t(3));
}

// PixelFormat writes accept only these four formats. A configured format outside them falls back
// to Mono8 at reset.
bool supportedPixelFormat(uint32_t f) {
    return f == gev::pfnc::kMono8 || f == gev::pfnc::kMono16 || f == gev::pfnc::kBayerRG8 ||
           f == gev::pfnc::kRGB8;
}

// True when [address, address + size) lies wholly inside [base, base + length). The sums are
// 64-bit so they cannot wrap: address 0xFFFFFFFC with size 8 is rejected rather than wrapping
// round to 4.
bool inRange(uint32_t address, size_t size, uint32_t base, size_t length) {
    return address >= base && uint64_t(address) + size <= uint64_t(base) + length;
}

}  // namespace

namespace {
// The description as the device's memory holds it: UTF-8, or UTF-16LE with its mark.
std::string storedDescription(std::string xml, bool utf16) {
    // UTF-8 descriptions are stored unchanged. Only the UTF-16 form is re-encoded below.
    if (!utf16) return xml;
    // FF FE is the byte order mark for little-endian UTF-16.
    std::string out = "\xFF\xFE";
    // Appends one 16-bit code unit, low byte first.
    auto unit = [&](uint32_t u) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    };
    for (size_t i = 0; i < xml.size();) {
        const auto c = static_cast<unsigned char>(xml[i]);
        // The lead byte gives the sequence length: below 0x80 is one byte, below 0xE0 two, below
        // 0xF0 three, and anything else four.
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps only the payload bits of the lead byte: all of them for ASCII, then 5, 4 or 3
        // bits.
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // Each continuation byte adds 6 bits. The bound stops a sequence cut short at the end of
        // the text. For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        for (int k = 1; k < n && i + k < xml.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(xml[i + k]) & 0x3F);
        i += n;
        // Code points above the 16-bit range become a surrogate pair. For example, U+1F600 minus
        // 0x10000 is 0xF600, giving 0xD800 | 0x3D = 0xD83D and 0xDC00 | 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}
}  // namespace

// The description text is built twice. xml_ keeps the stored form, which may be UTF-16, while the
// zip always wraps the UTF-8 text. The manifest exists only when it is enabled and its capability
// has not been removed.
DeviceState::DeviceState(const Options &options)
    : options_(options),
      hasManifest_(options.manifest && !(options.removedCapabilities & gev::gvcpcap::kManifestTable)),
      xml_(storedDescription(buildDescriptionXml(options), options.utf16Description)),
      zip_(zipDescription(buildDescriptionXml(options), descriptionFileName(options))),
      serial_(options.model, options.deviceVersion, options.pieceSerial) {
    mac_ = options.mac;
    serialNumber_ = options.serial;
    userName_ = options.userName;
    // An address that fails to parse falls back to 0. A bad mask falls back to 0xFFFF0000 and a
    // bad gateway to 0. These defaults are what reset and forceIp with address 0 restore.
    defaultIp_ = parseIpv4(options.address).value_or(0);
    defaultMask_ = parseIpv4(options.netmask).value_or(0xFFFF0000);
    defaultGateway_ = parseIpv4(options.gateway).value_or(0);
    fileNames_ = options.fileNames;
    // Each configured name gets one empty content buffer and one open mode of -1 (closed). Indexes
    // match fileNames_.
    files_.assign(fileNames_.size(), {});
    fileOpenMode_.assign(fileNames_.size(), -1);
    // resetLocked and captureLocked touch the shared register images, so they run under mutex_
    // like every other Locked method.
    std::lock_guard lock(mutex_);
    resetLocked();
    // User set 0 is the factory set, captured straight after the first reset. UserSetSave refuses
    // to overwrite it.
    userSets_[0] = captureLocked();
}

// Rebuilds both register images from zero. It keeps mac_, serialNumber_, userName_, the default
// address, the source ports, file contents and the user sets, so values changed through the
// setters survive a DeviceReset.
void DeviceState::resetLocked() {
    boot_.fill(0);
    feat_.fill(0);
    // Major version 2 sits in the upper half and minor 0 in the lower half, which is how
    // discoveryRecord splits it.
    setBoot32(reg::kVersion, 0x00020000);
    // Big-endian registers and UTF-8 texts; the character set also makes the
    // least significant bit read 1 for hosts that look there for the byte order.
    setBoot32(reg::kDeviceMode, gev::kDeviceModeBigEndian | 0x1);
    // The six MAC bytes are split across two registers. For example, 00:11:22:33:44:55 gives
    // 0x00000011 in the high register and 0x22334455 in the low one.
    setBoot32(reg::kMacHigh, uint32_t(mac_[0]) << 8 | mac_[1]);
    setBoot32(reg::kMacLow,
              uint32_t(mac_[2]) << 24 | uint32_t(mac_[3]) << 16 | uint32_t(mac_[4]) << 8 | mac_[5]);
    // The current configuration keeps bit 2 set, and writeBootLocked forces that bit on for every
    // later write.
    setBoot32(reg::kSupportedIpConfig, 0x00000007);
    setBoot32(reg::kCurrentIpConfig, 0x00000006);
    // The current address comes from the defaults, so a reset undoes forceIp and setAdvertisedIp.
    setBoot32(reg::kCurrentIp, defaultIp_);
    setBoot32(reg::kCurrentSubnetMask, defaultMask_);
    setBoot32(reg::kCurrentGateway, defaultGateway_);
    // Each text field is zero-padded and cut to leave one terminating zero. For example, a
    // 40-character manufacturer name keeps its first 31 characters.
    setBootText(reg::kManufacturerName, 32, options_.manufacturer);
    setBootText(reg::kModelName, 32, options_.model);
    setBootText(reg::kDeviceVersion, 32, options_.deviceVersion);
    setBootText(reg::kManufacturerInfo, 48, options_.manufacturerInfo);
    setBootText(reg::kSerialNumber, 16, serialNumber_);
    setBootText(reg::kUserDefinedName, 16, userName_);
    // Must run after boot_ is zeroed and after xml_ and zip_ are built, because the URLs carry
    // their sizes.
    buildUrlsLocked();
    setBoot32(reg::kNetworkInterfaces, 1);
    // The link speed is clamped to at least 1 Mbps. streamSettings applies the same clamp when it
    // reads the register back.
    setBoot32(reg::kLinkSpeed, std::max<uint32_t>(options_.linkSpeedMbps, 1));
    setBoot32(reg::kMessageChannels, 1);
    setBoot32(reg::kStreamChannels, 1);
    // The base capability set. The manifest bit is added only with hasManifest_, and any bit named
    // in removedCapabilities is then cleared.
    uint32_t caps = gev::gvcpcap::kUserDefinedName | gev::gvcpcap::kSerialNumber |
                    gev::gvcpcap::kHeartbeatDisable | gev::gvcpcap::kTestData | gev::gvcpcap::kPendingAck |
                    gev::gvcpcap::kEventData | gev::gvcpcap::kEvent | gev::gvcpcap::kPacketResend |
                    gev::gvcpcap::kWriteMem | gev::gvcpcap::kConcatenation;
    if (hasManifest_) caps |= gev::gvcpcap::kManifestTable;
    setBoot32(reg::kGvcpCapability, caps & ~options_.removedCapabilities);
    // A configured heartbeat below the floor is raised to it.
    setBoot32(reg::kHeartbeatTimeout, std::max(options_.heartbeatTimeoutMs, kMinHeartbeatMs));
    setBoot32(reg::kTimestampFrequencyHigh, 0);
    // A 1 GHz tick (high word 0, low word 1e9) matches the nanosecond counts from timestamp() and
    // from the timestamp latch.
    setBoot32(reg::kTimestampFrequencyLow, 1000000000);
    setBoot32(reg::kPendingTimeout, 2000);
    setBoot32(reg::kMctt, 300);
    setBoot32(reg::kMcrc, 2);
    // The source ports come from members that setSourcePorts updates, so a reset republishes the
    // ports last set.
    setBoot32(reg::kMcsp, messageSourcePort_);
    // The initial packet size is 1500 bytes, with the fire and do-not-fragment bits clear.
    setBoot32(reg::kScps0, 1500);
    setBoot32(reg::kScsp0, streamSourcePort_);

    setFeat(regs::kWidthMax, options_.widthMax);
    setFeat(regs::kHeightMax, options_.heightMax);
    // Width and height are clipped to their maxima. The offsets are zero after fill, so the
    // size-plus-offset rule that writeFeatureLocked enforces holds from the start.
    setFeat(regs::kWidth, std::min(options_.width, options_.widthMax));
    setFeat(regs::kHeight, std::min(options_.height, options_.heightMax));
    setFeat(regs::kPixelFormat,
            supportedPixelFormat(options_.pixelFormat) ? options_.pixelFormat : gev::pfnc::kMono8);
    setFeat(regs::kAcquisitionFrameCount, 1);
    // The frame rate is kept as the bit pattern of a float. featFloat reverses this without
    // converting.
    setFeatFloat(regs::kAcquisitionFrameRate, float(options_.frameRate));
    setFeatFloat(regs::kExposureTime, 10000.0f);
    setFeatFloat(regs::kGain, 0.0f);
    setFeat(regs::kEventSelector, kEventExposureEnd);
    // Every result passed: bit 31 (results valid) and bits 0 to 3 set.
    setFeat(regs::kResultAll, 0x8000000F);
    // Forgets the values last written to the legacy acquisition registers.
    legacy_.clear();
    // PayloadSize and FileSize are derived, so they are recomputed once the feature image is
    // rebuilt.
    updatePayloadLocked();
    updateFileSizeLocked();

    // Reset releases control and stops acquisition. framesRemaining_ of -1 means no frame limit,
    // since takeFrame counts down only positive values. All event notifications are switched off
    // and all files closed, but their contents are kept.
    controller_.reset();
    acquiring_ = false;
    framesRemaining_ = -1;
    pendingTriggers_ = 0;
    eventNotification_.clear();
    fileOpenMode_.assign(fileNames_.size(), -1);
}

// Builds URLs of the form "Local:name;address;size", with address and size in hex. For example, a
// 6699-byte xml_ gives a size field of 1A2B. The zip name swaps the last four characters of the
// description name for ".zip".
void DeviceState::buildUrlsLocked() {
    const std::string base = descriptionFileName(options_);
    const std::string zipName = base.substr(0, base.size() - 4) + ".zip";
    // snprintf cuts longer URLs to 127 characters, and setBootText then keeps at most kUrlSize - 1
    // of them.
    char plain[128], zipped[128];
    std::snprintf(plain, sizeof plain, "Local:%s;%X;%zX", base.c_str(), regs::kXmlAddress, xml_.size());
    std::snprintf(zipped, sizeof zipped, "Local:%s;%X;%zX", zipName.c_str(), regs::kZipAddress, zip_.size());
    // The zip comes first only when it was requested and zipDescription managed to build it (it
    // returns empty on failure).
    const bool zipFirst = options_.zippedDescription && !zip_.empty();
    setBootText(reg::kFirstUrl, reg::kUrlSize, zipFirst ? zipped : plain);
    setBootText(reg::kSecondUrl, reg::kUrlSize, zipFirst ? plain : zipped);

    // Manifest: a 64-bit header with the entry count in its top 6 bits, then
    // one 64-bit entry per file: versions (file 1.0.0, schema 1.1) and the
    // address of the register holding its URL.
    manifest_.fill(0);
    // manifest_ is zeroed even when there is no manifest, and read refuses the window in that
    // case.
    if (!hasManifest_) return;
    // There is one entry per URL register. The count 2 shifted left by 26 puts 0x08000000 in the
    // header word.
    const uint32_t entries = 2;
    gev::store32(manifest_.data(), entries << 26);
    const uint32_t versions = (1u << 26) | (0u << 20) | (0u << 16) | (1u << 10) | (1u << 4);
    for (uint32_t i = 0; i < entries; ++i) {
        // Each 8-byte entry holds the version word first, then the address of the URL register it
        // describes.
        gev::store32(manifest_.data() + gev::manifest::kHeaderSize + i * gev::manifest::kEntrySize, versions);
        gev::store32(manifest_.data() + gev::manifest::kHeaderSize + i * gev::manifest::kEntrySize + 4,
                     i == 0 ? reg::kFirstUrl : reg::kSecondUrl);
    }
}

// The register images are accessed with gev::load32 and store32 at offsets from the start of the
// image. Callers pass addresses inside the image.
uint32_t DeviceState::boot32(uint32_t a) const {
    return gev::load32(boot_.data() + a);
}
void DeviceState::setBoot32(uint32_t a, uint32_t v) {
    gev::store32(boot_.data() + a, v);
}
// Clears the whole field, then copies at most size - 1 bytes, so the field always ends in a zero
// byte.
void DeviceState::setBootText(uint32_t a, size_t size, std::string_view text) {
    std::memset(boot_.data() + a, 0, size);
    std::memcpy(boot_.data() + a, text.data(), std::min(text.size(), size - 1));
}
// Feature addresses are absolute, so kFeatureBase is subtracted to index feat_.
uint32_t DeviceState::feat(uint32_t a) const {
    return gev::load32(feat_.data() + (a - regs::kFeatureBase));
}
void DeviceState::setFeat(uint32_t a, uint32_t v) {
    gev::store32(feat_.data() + (a - regs::kFeatureBase), v);
}
// bit_cast reinterprets the stored word as a float. It does not convert the value.
float DeviceState::featFloat(uint32_t a) const {
    return std::bit_cast<float>(feat(a));
}
void DeviceState::setFeatFloat(uint32_t a, float v) {
    setFeat(a, std::bit_cast<uint32_t>(v));
}

// Width times height times bits per pixel is computed in 64 bits, then divided by 8. For example,
// 640×480 at 12 bits is 3686400 bits, or 460800 bytes. Offsets do not enter the size.
void DeviceState::updatePayloadLocked() {
    uint64_t bits = uint64_t(feat(regs::kWidth)) * feat(regs::kHeight) *
                    gev::pfnc::bitsPerPixel(feat(regs::kPixelFormat));
    setFeat(regs::kPayloadSize, uint32_t(bits / 8));
}

// FileSize follows FileSelector. A selector with no matching file reads 0.
void DeviceState::updateFileSizeLocked() {
    uint32_t sel = feat(regs::kFileSelector);
    setFeat(regs::kFileSize, sel < files_.size() ? uint32_t(files_[sel].size()) : 0);
}

// The first hook in option order wins. An access matches only if it lies wholly inside the hook's
// range, so one straddling a hook's edge falls through to the normal register map.
const RegisterHook *DeviceState::hookFor(uint32_t address, size_t size) const {
    for (const RegisterHook &hook : options_.registerHooks)
        if (inRange(address, size, hook.address, hook.size)) return &hook;
    return nullptr;
}

// Windows are tried in a fixed order and the first one that wholly contains the access serves it.
// Anything unmatched is InvalidAddress.
GvcpStatus DeviceState::read(uint32_t address, uint8_t *out, size_t size) {
    // A hook's handler guards its own state and may call the emulator back: it runs without the lock.
    if (const RegisterHook *hook = hookFor(address, size))
        return hook->read ? hook->read(address, {out, size}) : GvcpStatus::InvalidAddress;
    std::lock_guard lock(mutex_);
    // A zero-length access outside any hook succeeds without copying anything.
    if (size == 0) return GvcpStatus::Success;
    // The bootstrap area allows reads of any size and alignment within it.
    if (inRange(address, size, 0, kBootReadEnd)) {
        std::memcpy(out, boot_.data() + address, size);
    } else if (hasManifest_ && inRange(address, size, reg::kManifestTable, kManifestSize)) {
        std::memcpy(out, manifest_.data() + (address - reg::kManifestTable), size);
    } else if (inRange(address, size, regs::kFeatureBase, feat_.size())) {
        std::memcpy(out, feat_.data() + (address - regs::kFeatureBase), size);
    } else if (inRange(address, size, regs::kFileAccessBuffer, fileBuffer_.size())) {
        std::memcpy(out, fileBuffer_.data() + (address - regs::kFileAccessBuffer), size);
    } else if (inRange(address, size, regs::kXmlAddress, roundUp4(xml_.size()))) {
        // The last word is padded with zeros past the end of the text.
        std::memset(out, 0, size);
        // Reads in the padding after the last byte get only zeros. For example, with 1001 bytes of
        // text, a read at offset 1000 of size 4 returns one text byte and three zeros.
        size_t offset = address - regs::kXmlAddress;
        if (offset < xml_.size())
            std::memcpy(out, xml_.data() + offset, std::min(size, xml_.size() - offset));
    } else if (!zip_.empty() && inRange(address, size, regs::kZipAddress, roundUp4(zip_.size()))) {
        std::memset(out, 0, size);
        // The zip window exists only when the archive is non-empty, and it is padded the same way
        // as the XML.
        size_t offset = address - regs::kZipAddress;
        if (offset < zip_.size())
            std::memcpy(out, zip_.data() + offset, std::min(size, zip_.size() - offset));
    } else if (address == regs::kSerialRxCount && size == 4) {
        // Single-word registers answer only exact 4-byte reads at their address.
        gev::store32(out, serial_.waiting());
    } else if (inRange(address, size, regs::kSerialRxData, kSerialRxWindow)) {
        // Each read takes the next waiting bytes, so two reads of the same address return
        // different data.
        serial_.receive(out, size);
    } else if (legacyAcquisitionRegister(address) && size == 4) {
        gev::store32(out, legacy_[address]);
    } else if (address == regs::kMakerPacketSize && size == 4) {
        gev::store32(out, makerPacketSize_);
    } else if (address == regs::kTriggerTiming && size == 4) {
        gev::store32(out, triggerTiming_);
    } else {
        return GvcpStatus::InvalidAddress;
    }
    return GvcpStatus::Success;
}

// Rejects a misaligned address before dispatching. The value is set only on success.
GvcpStatus DeviceState::readRegister(uint32_t address, uint32_t &value) {
    if (address % 4 != 0) return GvcpStatus::BadAlignment;
    uint8_t b[4];
    GvcpStatus s = read(address, b, 4);
    if (s == GvcpStatus::Success) value = gev::load32(b);
    return s;
}

// Packs the value with store32 so that write's load32 recovers the same word.
GvcpStatus DeviceState::writeRegister(uint32_t address, uint32_t value, Effects &effects, const Peer *from) {
    uint8_t b[4];
    gev::store32(b, value);
    return write(address, b, 4, effects, from);
}

// Hooks are tried first, without the lock. After them come the byte-granular windows (file buffer,
// serial transmit, user name), then word-aligned registers.
GvcpStatus DeviceState::write(uint32_t address, const uint8_t *data, size_t size, Effects &effects,
                              const Peer *from) {
    if (const RegisterHook *hook = hookFor(address, size)) {
        if (!hook->write) return GvcpStatus::WriteProtect;
        // The hook's frames may depend on what was written: the stream asks its source again.
        effects.streamChanged = true;
        return hook->write(address, {data, size});
    }
    std::lock_guard lock(mutex_);
    if (size == 0) return GvcpStatus::Success;
    // The file access buffer takes writes of any size and alignment within it.
    if (inRange(address, size, regs::kFileAccessBuffer, fileBuffer_.size())) {
        std::memcpy(fileBuffer_.data() + (address - regs::kFileAccessBuffer), data, size);
        return GvcpStatus::Success;
    }
    // Serial transmit matches only its exact start address, and the length is capped at
    // kSerialTxMax. A rejected transmit reports InvalidParameter.
    if (address == regs::kSerialTx) {
        if (size > regs::kSerialTxMax) return GvcpStatus::InvalidParameter;
        return serial_.transmit({data, size}) ? GvcpStatus::Success : GvcpStatus::InvalidParameter;
    }
    // The user name can be written at any byte offset within its 16 bytes. Byte 15 is then forced
    // to zero, so a 16-byte name keeps its first 15 characters. userName_ follows, so a reset
    // keeps the new name.
    if (inRange(address, size, reg::kUserDefinedName, 16)) {
        std::memcpy(boot_.data() + address, data, size);
        boot_[reg::kUserDefinedName + 15] = 0;
        userName_.assign(reinterpret_cast<const char *>(boot_.data() + reg::kUserDefinedName));
        return GvcpStatus::Success;
    }
    // Everything past this point needs both address and size in whole words.
    if (address % 4 != 0 || size % 4 != 0) return GvcpStatus::BadAlignment;
    for (size_t i = 0; i < size; i += 4) {
        uint32_t a = address + uint32_t(i);
        uint32_t v = gev::load32(data + i);
        GvcpStatus s;
        // Each word is routed by its own address. Read-only windows answer WriteProtect, while
        // unmapped addresses answer InvalidAddress.
        if (a < kBootReadEnd)
            s = writeBootLocked(a, v, effects, from);
        else if (a >= regs::kFeatureBase && a < regs::kFeatureEnd)
            s = writeFeatureLocked(a, v, effects);
        else if (legacyAcquisitionRegister(a))
            s = writeLegacyAcquisitionLocked(a, v, effects);
        else if (a == regs::kMakerPacketSize) {
            makerPacketSize_ = v;
            s = GvcpStatus::Success;
        } else if (a == regs::kTriggerTiming) {
            triggerTiming_ = v;
            s = GvcpStatus::Success;
        } else if (a == regs::kSerialRxCount || inRange(a, 4, regs::kSerialRxData, kSerialRxWindow) ||
                   inRange(a, 4, regs::kXmlAddress, roundUp4(xml_.size())) ||
                   inRange(a, 4, regs::kZipAddress, roundUp4(zip_.size())) ||
                   inRange(a, 4, reg::kManifestTable, kManifestSize))
            s = GvcpStatus::WriteProtect;
        else
            s = GvcpStatus::InvalidAddress;
        // A failing word ends the write, but words before it stay written. A two-word write whose
        // second word is rejected still changes the first.
        if (s != GvcpStatus::Success) return s;
    }
    return GvcpStatus::Success;
}

// Only the registers listed here are writable. Every other bootstrap word, including the addresses
// and the text fields, returns WriteProtect.
GvcpStatus DeviceState::writeBootLocked(uint32_t a, uint32_t v, Effects &effects, const Peer *from) {
    switch (a) {
    case reg::kCurrentIpConfig:
        // Only bits 0 and 1 are taken from the host. For example, writing 0 stores 0x4 and writing
        // 0x3 stores 0x7.
        setBoot32(a, (v & 0x3) | 0x4);  // link-local addressing cannot be switched off
        return GvcpStatus::Success;
    case reg::kPersistentIp:
    case reg::kPersistentSubnetMask:
    case reg::kPersistentGateway:
    case reg::kDiscoveryAckDelay:
    case reg::kGvcpConfiguration:
    case reg::kMcda:
    case reg::kMcrc:
    case reg::kScpd0:
    case reg::kSccfg0:
        setBoot32(a, v);
        return GvcpStatus::Success;
    case reg::kMctt:
        setBoot32(a, v);
        return GvcpStatus::Success;
    // Ports are 16-bit, so the upper half of the written word is dropped.
    case reg::kMcp:
        setBoot32(a, v & 0xFFFF);
        return GvcpStatus::Success;
    case reg::kHeartbeatTimeout:
        setBoot32(a, std::max(v, kMinHeartbeatMs));
        return GvcpStatus::Success;
    case reg::kTimestampControl:
        // Bit 0 restarts the clock and bit 1 latches the time since then. With both set in one
        // write, the latched value is close to zero.
        if (v & 0x1) started_ = std::chrono::steady_clock::now();
        if (v & 0x2) {
            uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - started_)
                                       .count());
            setBoot32(reg::kTimestampValueHigh, uint32_t(ns >> 32));
            setBoot32(reg::kTimestampValueLow, uint32_t(ns));
        }
        return GvcpStatus::Success;
    // The requester is passed on so ownership of control can be checked.
    case reg::kCcp:
        return writeCcpLocked(v, from, effects);
    // Changes to the stream destination set streamChanged so the stream side rereads its settings.
    case reg::kScp0:
        setBoot32(a, v & 0xFFFF);
        effects.streamChanged = true;
        return GvcpStatus::Success;
    case reg::kScda0:
        setBoot32(a, v);
        effects.streamChanged = true;
        return GvcpStatus::Success;
    case reg::kScps0: {
        // A size of zero keeps the current size, so writing only the fire bit sends a test packet
        // of the configured size.
        uint32_t size = v & gev::kScpsPacketSizeMask;
        if (size == 0) size = boot32(a) & gev::kScpsPacketSizeMask;
        if (v & gev::kScpsFireTestPacket) effects.testPacketSize = size;
        // The fire bit is self-clearing; do-not-fragment and the size stay.
        setBoot32(a, (v & gev::kScpsDoNotFragment) | size);
        effects.streamChanged = true;
        return GvcpStatus::Success;
    }
    default:
        return GvcpStatus::WriteProtect;
    }
}

// Only the exclusive and control bits are kept. A null requester is a local call: it skips the
// ownership checks and leaves the primary application registers as they are.
GvcpStatus DeviceState::writeCcpLocked(uint32_t value, const Peer *from, Effects &effects) {
    value &= gev::kCcpExclusive | gev::kCcpControl;
    if (!from) {
        setBoot32(reg::kCcp, value);
        if (value == 0) controller_.reset();
        return GvcpStatus::Success;
    }
    // While one peer holds control, another peer can neither take it nor release it. The holder
    // may change the bits or release control.
    if (controller_ && !(*controller_ == *from)) return GvcpStatus::AccessDenied;
    if (value == 0) {
        // Channels are closed only if some peer actually held control.
        if (controller_) closeChannelsLocked(effects);
        controller_.reset();
        setBoot32(reg::kCcp, 0);
        setBoot32(reg::kPrimaryApplicationPort, 0);
        setBoot32(reg::kPrimaryApplicationIp, 0);
        return GvcpStatus::Success;
    }
    // Claiming control, or claiming it again, records the peer and restarts the heartbeat clock
    // that expireHeartbeat measures against.
    controller_ = *from;
    lastControllerCommand_ = std::chrono::steady_clock::now();
    setBoot32(reg::kCcp, value);
    setBoot32(reg::kPrimaryApplicationPort, from->port);
    setBoot32(reg::kPrimaryApplicationIp, from->ip);
    return GvcpStatus::Success;
}

void DeviceState::closeChannelsLocked(Effects &effects) {
    // A controller that goes away takes its stream and message channels with it.
    acquiring_ = false;
    // With a zero stream port, takeFrame yields nothing until a host sets the destination again.
    setBoot32(reg::kScp0, 0);
    setBoot32(reg::kMcp, 0);
    effects.streamChanged = true;
}

// Cases that break go on to recompute PayloadSize and set streamChanged. Cases that return leave
// both untouched.
GvcpStatus DeviceState::writeFeatureLocked(uint32_t a, uint32_t v, Effects &effects) {
    switch (a) {
    case regs::kWidth:
    case regs::kOffsetX: {
        // Checks the new value against the stored value of the partner register. For example, with
        // WidthMax 1024 and OffsetX 200, Width 900 is rejected (1100 > 1024) and Width 824 is
        // accepted.
        uint32_t w = a == regs::kWidth ? v : feat(regs::kWidth);
        uint32_t ox = a == regs::kOffsetX ? v : feat(regs::kOffsetX);
        if (w == 0 || uint64_t(w) + ox > feat(regs::kWidthMax)) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        break;
    }
    case regs::kHeight:
    case regs::kOffsetY: {
        uint32_t h = a == regs::kHeight ? v : feat(regs::kHeight);
        uint32_t oy = a == regs::kOffsetY ? v : feat(regs::kOffsetY);
        if (h == 0 || uint64_t(h) + oy > feat(regs::kHeightMax)) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        break;
    }
    case regs::kPixelFormat:
        if (!supportedPixelFormat(v)) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        break;
    // Mode 0 streams without a limit, mode 1 stops after one frame, and mode 2 stops after
    // AcquisitionFrameCount frames, as the start case below works out.
    case regs::kAcquisitionMode:
        if (v > 2) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kAcquisitionFrameCount:
        if (v == 0) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kAcquisitionStart:
        if (v == 0) return GvcpStatus::Success;
        // A start while already acquiring changes nothing, so the frame count and pending triggers
        // are not reset mid-run.
        if (!acquiring_) {
            acquiring_ = true;
            uint32_t mode = feat(regs::kAcquisitionMode);
            framesRemaining_ = mode == 1 ? 1 : mode == 2 ? int64_t(feat(regs::kAcquisitionFrameCount)) : -1;
            pendingTriggers_ = 0;
        }
        break;
    case regs::kAcquisitionStop:
        // Any non-zero write stops acquisition, and zero is ignored. Frames not yet taken are not
        // sent.
        if (v != 0) acquiring_ = false;
        break;
    case regs::kAcquisitionFrameRate: {
        float fps = std::bit_cast<float>(v);
        // Written in negated form so a NaN, which fails every comparison, is rejected too.
        if (!(fps >= 0.0f && fps <= 10000.0f)) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        break;
    }
    case regs::kTriggerMode:
        if (v > 1) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        break;
    case regs::kTriggerSelector:
    case regs::kTriggerSource:
        // Only value 0 is accepted, and nothing is stored.
        if (v != 0) return GvcpStatus::InvalidParameter;
        return GvcpStatus::Success;
    case regs::kTriggerSoftware:
        // Triggers are counted only while acquiring in trigger mode. Otherwise they are dropped
        // without an error.
        if (v != 0 && acquiring_ && feat(regs::kTriggerMode) == 1) {
            ++pendingTriggers_;
            // The event is queued only when notification for FrameTrigger is on.
            if (eventNotification_[kEventFrameTrigger]) effects.events.push_back(kEventFrameTrigger);
        }
        break;
    case regs::kExposureTime: {
        float t = std::bit_cast<float>(v);
        if (!(t >= 10.0f && t <= 1000000.0f)) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    }
    case regs::kGain: {
        float g = std::bit_cast<float>(v);
        if (!(g >= 0.0f && g <= 24.0f)) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    }
    case regs::kUserSetSelector:
    case regs::kUserSetDefault:
        // Selector and default both index the three user sets, 0 to 2.
        if (v > 2) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kUserSetLoad:
        if (v == 0) return GvcpStatus::Success;
        // Loads the selected set. The break recomputes the payload and signals the stream.
        applyLocked(userSets_[feat(regs::kUserSetSelector)]);
        break;
    case regs::kUserSetSave: {
        if (v == 0) return GvcpStatus::Success;
        uint32_t sel = feat(regs::kUserSetSelector);
        // Selector 0 is refused here, so the set captured by the constructor never changes.
        if (sel == 0) return GvcpStatus::WriteProtect;  // the factory set is read-only
        userSets_[sel] = captureLocked();
        return GvcpStatus::Success;
    }
    case regs::kDeviceReset: {
        if (v == 0) return GvcpStatus::Success;
        // The startup set and its index are copied first because resetLocked zeroes the feature
        // image, including UserSetDefault itself.
        UserSet startup = userSets_[feat(regs::kUserSetDefault)];
        uint32_t startupIndex = feat(regs::kUserSetDefault);
        resetLocked();
        applyLocked(startup);
        // Restores the default index that resetLocked cleared, so later resets start from the same
        // set.
        setFeat(regs::kUserSetDefault, startupIndex);
        effects.streamChanged = true;
        effects.reset = true;
        return GvcpStatus::Success;
    }
    case regs::kEventSelector:
        // Only the two events the emulator raises can be selected.
        if (v != kEventExposureEnd && v != kEventFrameTrigger) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        // The notification register mirrors the flag of whichever event is now selected.
        setFeat(regs::kEventNotification, eventNotification_[uint16_t(v)] ? 1 : 0);
        return GvcpStatus::Success;
    case regs::kEventNotification:
        if (v > 1) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        // Stores the flag for the currently selected event, which streamSettings and the trigger
        // case read back.
        eventNotification_[uint16_t(feat(regs::kEventSelector))] = v == 1;
        break;
    case regs::kFileSelector:
        // The selector must name a configured file. With no files, every write is rejected.
        if (v >= fileNames_.size()) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        updateFileSizeLocked();
        return GvcpStatus::Success;
    case regs::kFileOperationSelector:
        if (v > 4) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kFileOpenMode:
        if (v > 2) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kFileAccessOffset:
        // The offset is not checked here. fileOperationLocked checks it against the file and the
        // size limit.
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kFileAccessLength:
        // The length can never exceed the shared buffer, and fileOperationLocked clamps it again.
        if (v > regs::kFileAccessBufferSize) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    case regs::kFileOperationExecute:
        // Any non-zero write runs the selected operation once. Its outcome appears in the status
        // and result registers.
        if (v != 0) fileOperationLocked();
        return GvcpStatus::Success;
    case regs::kSourceSelector:
        if (v > 1) return GvcpStatus::InvalidParameter;
        setFeat(a, v);
        return GvcpStatus::Success;
    default:
        return GvcpStatus::WriteProtect;
    }
    // Reached by geometry, format, start, stop, rate, trigger, software trigger, user set load and
    // notification writes.
    updatePayloadLocked();
    effects.streamChanged = true;
    return GvcpStatus::Success;
}

bool DeviceState::legacyAcquisitionRegister(uint32_t a) {
    return a == regs::kLegacyAcquisitionMode || a == regs::kLegacyAcquisitionStart ||
           a == regs::kLegacyAcquisitionStop || a == regs::kLegacyAcquisitionFrameCount;
}

// Maps the older model's acquisition registers onto the features: legacy mode 1 becomes continuous
// (0) and 2 becomes multi-frame (2).
GvcpStatus DeviceState::writeLegacyAcquisitionLocked(uint32_t a, uint32_t v, Effects &effects) {
    GvcpStatus s = GvcpStatus::Success;
    switch (a) {
    case regs::kLegacyAcquisitionMode:
        if (v != 1 && v != 2) return GvcpStatus::InvalidParameter;
        s = writeFeatureLocked(regs::kAcquisitionMode, v == 1 ? 0 : 2, effects);
        break;
    case regs::kLegacyAcquisitionFrameCount:
        s = writeFeatureLocked(regs::kAcquisitionFrameCount, v, effects);
        break;
    case regs::kLegacyAcquisitionStart:
        s = writeFeatureLocked(regs::kAcquisitionStart, v, effects);
        break;
    case regs::kLegacyAcquisitionStop:
        // That model stops on any write; its hosts write 0.
        s = writeFeatureLocked(regs::kAcquisitionStop, 1, effects);
        break;
    default:
        return GvcpStatus::InvalidAddress;
    }
    // The value read back is the one the host wrote, not the feature's value, and it is recorded
    // only when the feature accepted the write.
    if (s == GvcpStatus::Success) legacy_[a] = v;
    return s;
}

// Called from outside, so it takes the lock itself.
void DeviceState::setResultAll(uint32_t value) {
    std::lock_guard lock(mutex_);
    setFeat(regs::kResultAll, value);
}

bool DeviceState::acquiring() const {
    std::lock_guard lock(mutex_);
    return acquiring_;
}

// Operations are numbered 0 to 4 and open modes 0 to 2 in the order listed. A file index with no
// file fails every operation.
void DeviceState::fileOperationLocked() {
    enum { Open, Close, Read, Write, Delete };
    enum { ModeRead, ModeWrite, ModeReadWrite };
    const uint32_t sel = feat(regs::kFileSelector);
    const uint32_t op = feat(regs::kFileOperationSelector);
    const uint32_t offset = feat(regs::kFileAccessOffset);
    // The length is clamped again in case the register was set by other means.
    const uint32_t length = std::min(feat(regs::kFileAccessLength), regs::kFileAccessBufferSize);
    bool ok = sel < files_.size();
    uint32_t result = 0;
    if (ok) {
        std::vector<uint8_t> &f = files_[sel];
        int &mode = fileOpenMode_[sel];
        switch (op) {
        case Open:
            // Opening needs a closed file. Opening in write mode empties the file first.
            ok = mode < 0;
            if (ok) {
                mode = int(feat(regs::kFileOpenMode));
                if (mode == ModeWrite) f.clear();
            }
            break;
        case Close:
            // Closing a closed file reports failure but still leaves the file closed.
            ok = mode >= 0;
            mode = -1;
            break;
        case Read:
            ok = mode == ModeRead || mode == ModeReadWrite;
            // Reads start at the beginning of the buffer. A read at or past the end succeeds with
            // result 0. For example, a 100-byte file, offset 90 and length 64 copy 10 bytes.
            if (ok && offset < f.size()) {
                result = std::min<uint32_t>(length, uint32_t(f.size() - offset));
                std::memcpy(fileBuffer_.data(), f.data() + offset, result);
            }
            break;
        case Write:
            // A write may not end beyond 64 MiB.
            ok = (mode == ModeWrite || mode == ModeReadWrite) && uint64_t(offset) + length <= (64u << 20);
            if (ok) {
                // The file grows to cover the write, and the gap is zero-filled. For example,
                // writing 4 bytes at offset 10 of an empty file leaves 14 bytes, with bytes 0 to 9
                // zero.
                if (f.size() < offset + length) f.resize(offset + length);
                std::memcpy(f.data() + offset, fileBuffer_.data(), length);
                result = length;
            }
            break;
        case Delete:
            // Deleting empties the file's contents but keeps its name, and it needs the file
            // closed.
            ok = mode < 0;
            if (ok) f.clear();
            break;
        default:
            ok = false;
        }
    }
    // Status 0 means success and 1 failure. The result is the number of bytes moved.
    setFeat(regs::kFileOperationStatus, ok ? 0 : 1);
    setFeat(regs::kFileOperationResult, result);
    updateFileSizeLocked();
}

// Captures the geometry, format, acquisition, trigger, exposure and gain registers. Selectors,
// events and file registers are not part of a user set.
DeviceState::UserSet DeviceState::captureLocked() const {
    UserSet set;
    for (uint32_t a : {regs::kWidth, regs::kHeight, regs::kOffsetX, regs::kOffsetY, regs::kPixelFormat,
                       regs::kAcquisitionMode, regs::kAcquisitionFrameCount, regs::kAcquisitionFrameRate,
                       regs::kTriggerMode, regs::kExposureTime, regs::kGain})
        set.values[a] = feat(a);
    return set;
}

// Values go back without range checks because they came from the same registers. The payload
// follows them.
void DeviceState::applyLocked(const UserSet &set) {
    for (const auto &[a, v] : set.values)
        setFeat(a, v);
    updatePayloadLocked();
}

// With no controller, any peer may read and write.
GvcpStatus DeviceState::admit(const Peer &from, bool write, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!controller_) return GvcpStatus::Success;
    // Each command from the controller also counts as its heartbeat.
    if (*controller_ == from) {
        lastControllerCommand_ = now;
        return GvcpStatus::Success;
    }
    // Another application: exclusive access shuts it out, control access lets it read.
    if (write || (boot32(reg::kCcp) & gev::kCcpExclusive)) return GvcpStatus::AccessDenied;
    return GvcpStatus::Success;
}

// Does nothing when no peer holds control or the heartbeat is disabled. Otherwise, once the
// timeout has passed since the controller's last command, it closes the channels, releases control
// and returns true.
bool DeviceState::expireHeartbeat(std::chrono::steady_clock::time_point now, Effects &effects) {
    std::lock_guard lock(mutex_);
    if (!controller_ || (boot32(reg::kGvcpConfiguration) & gev::kGvcpConfigHeartbeatDisable)) return false;
    if (now - lastControllerCommand_ < std::chrono::milliseconds(boot32(reg::kHeartbeatTimeout)))
        return false;
    closeChannelsLocked(effects);
    controller_.reset();
    setBoot32(reg::kCcp, 0);
    setBoot32(reg::kPrimaryApplicationPort, 0);
    setBoot32(reg::kPrimaryApplicationIp, 0);
    return true;
}

std::optional<Peer> DeviceState::controller() const {
    std::lock_guard lock(mutex_);
    return controller_;
}

// out must hold d::kSize bytes. It is zeroed first, so fields with no source stay zero.
void DeviceState::discoveryRecord(uint8_t *out) const {
    namespace d = gev::discovery;
    std::lock_guard lock(mutex_);
    std::memset(out, 0, d::kSize);
    // Splits the version register into major (upper 16 bits) and minor (lower 16 bits).
    gev::store16(out + d::kSpecVersionMajor, uint16_t(boot32(reg::kVersion) >> 16));
    gev::store16(out + d::kSpecVersionMinor, uint16_t(boot32(reg::kVersion)));
    gev::store32(out + d::kDeviceMode, boot32(reg::kDeviceMode));
    gev::store16(out + d::kMacHigh, uint16_t(boot32(reg::kMacHigh)));
    gev::store32(out + d::kMacLow, boot32(reg::kMacLow));
    gev::store32(out + d::kIpConfigOptions, boot32(reg::kSupportedIpConfig));
    gev::store32(out + d::kIpConfigCurrent, boot32(reg::kCurrentIpConfig));
    gev::store32(out + d::kCurrentIp, boot32(reg::kCurrentIp));
    gev::store32(out + d::kSubnetMask, boot32(reg::kCurrentSubnetMask));
    gev::store32(out + d::kDefaultGateway, boot32(reg::kCurrentGateway));
    // Text fields are copied whole, padding included, from the same registers the host can read.
    std::memcpy(out + d::kManufacturerName, boot_.data() + reg::kManufacturerName, 32);
    std::memcpy(out + d::kModelName, boot_.data() + reg::kModelName, 32);
    std::memcpy(out + d::kDeviceVersion, boot_.data() + reg::kDeviceVersion, 32);
    std::memcpy(out + d::kManufacturerInfo, boot_.data() + reg::kManufacturerInfo, 48);
    std::memcpy(out + d::kSerialNumber, boot_.data() + reg::kSerialNumber, 16);
    std::memcpy(out + d::kUserDefinedName, boot_.data() + reg::kUserDefinedName, 16);
}

// Ignores requests for other MACs and returns false for them.
bool DeviceState::forceIp(const std::array<uint8_t, 6> &mac, uint32_t ip, uint32_t mask, uint32_t gateway) {
    std::lock_guard lock(mutex_);
    if (mac != mac_) return false;
    // An address of 0 restores the defaults; the mask and gateway passed in are ignored in that
    // case.
    if (ip == 0) {
        ip = defaultIp_;
        mask = defaultMask_;
        gateway = defaultGateway_;
    }
    setBoot32(reg::kCurrentIp, ip);
    setBoot32(reg::kCurrentSubnetMask, mask);
    setBoot32(reg::kCurrentGateway, gateway);
    return true;
}

bool DeviceState::discoveryBroadcastAllowed() const {
    return true;
}

uint32_t DeviceState::discoveryAckDelayMs() const {
    std::lock_guard lock(mutex_);
    return boot32(reg::kDiscoveryAckDelay);
}

// Updates both mac_ and the registers, so a later reset keeps the new MAC.
void DeviceState::setMac(const std::array<uint8_t, 6> &mac) {
    std::lock_guard lock(mutex_);
    mac_ = mac;
    setBoot32(reg::kMacHigh, uint32_t(mac_[0]) << 8 | mac_[1]);
    setBoot32(reg::kMacLow,
              uint32_t(mac_[2]) << 24 | uint32_t(mac_[3]) << 16 | uint32_t(mac_[4]) << 8 | mac_[5]);
}

// serialNumber_ keeps the value so a reset writes it back. The register holds at most 15
// characters.
void DeviceState::setSerial(std::string_view serial) {
    std::lock_guard lock(mutex_);
    serialNumber_ = serial;
    setBootText(reg::kSerialNumber, 16, serialNumber_);
}

// Changes only the register. The next reset rebuilds the URL from the description.
void DeviceState::setFirstUrl(std::string_view url) {
    std::lock_guard lock(mutex_);
    setBootText(reg::kFirstUrl, reg::kUrlSize, url);
}

void DeviceState::setUserName(std::string_view name) {
    std::lock_guard lock(mutex_);
    userName_ = name;
    setBootText(reg::kUserDefinedName, 16, userName_);
}

// Changes only the current address. A reset returns to the defaults.
void DeviceState::setAdvertisedIp(uint32_t ip, uint32_t mask, uint32_t gateway) {
    std::lock_guard lock(mutex_);
    setBoot32(reg::kCurrentIp, ip);
    setBoot32(reg::kCurrentSubnetMask, mask);
    setBoot32(reg::kCurrentGateway, gateway);
}

// Takes effect at the next reset or at forceIp with address 0. The current registers are left as
// they are.
void DeviceState::setDefaultAddress(uint32_t ip, uint32_t mask, uint32_t gateway) {
    std::lock_guard lock(mutex_);
    defaultIp_ = ip;
    defaultMask_ = mask;
    defaultGateway_ = gateway;
}

uint32_t DeviceState::advertisedIp() const {
    std::lock_guard lock(mutex_);
    return boot32(reg::kCurrentIp);
}

// The ports are kept in members as well so resetLocked republishes them.
void DeviceState::setSourcePorts(uint16_t streamPort, uint16_t messagePort) {
    std::lock_guard lock(mutex_);
    streamSourcePort_ = streamPort;
    messageSourcePort_ = messagePort;
    setBoot32(reg::kScsp0, streamPort);
    setBoot32(reg::kMcsp, messagePort);
}

// Unlike a host write, this skips the 0 to 10000 range check.
void DeviceState::setFrameRate(double fps) {
    std::lock_guard lock(mutex_);
    setFeatFloat(regs::kAcquisitionFrameRate, float(fps));
}

// A consistent snapshot taken under one lock, so the stream side never sees half an update.
StreamSettings DeviceState::streamSettings() const {
    std::lock_guard lock(mutex_);
    StreamSettings s;
    s.acquiring = acquiring_;
    s.triggerMode = feat(regs::kTriggerMode) == 1;
    s.width = feat(regs::kWidth);
    s.height = feat(regs::kHeight);
    s.offsetX = feat(regs::kOffsetX);
    s.offsetY = feat(regs::kOffsetY);
    s.pixelFormat = feat(regs::kPixelFormat);
    s.payloadSize = feat(regs::kPayloadSize);
    s.frameRate = featFloat(regs::kAcquisitionFrameRate);
    s.destIp = boot32(reg::kScda0);
    s.destPort = uint16_t(boot32(reg::kScp0));
    s.packetSize = boot32(reg::kScps0) & gev::kScpsPacketSizeMask;
    s.doNotFragment = (boot32(reg::kScps0) & gev::kScpsDoNotFragment) != 0;
    s.packetDelayTicks = boot32(reg::kScpd0);
    s.linkSpeedMbps = std::max<uint32_t>(boot32(reg::kLinkSpeed), 1);
    // find is used so that reading the flag does not add an entry for the event.
    auto it = eventNotification_.find(kEventExposureEnd);
    s.exposureEndEvent = it != eventNotification_.end() && it->second;
    return s;
}

std::optional<StreamSettings> DeviceState::takeFrame(bool rateDue) {
    // streamSettings takes mutex_ itself, so it runs before the lock below is taken.
    StreamSettings s = streamSettings();
    std::lock_guard lock(mutex_);
    // No frame is produced unless acquiring with a destination address and port set.
    if (!acquiring_ || s.destPort == 0 || s.destIp == 0) return std::nullopt;
    // In trigger mode each frame consumes one pending trigger and the frame-rate tick is ignored.
    // Otherwise a frame needs rateDue.
    if (s.triggerMode) {
        if (pendingTriggers_ == 0) return std::nullopt;
        --pendingTriggers_;
    } else if (!rateDue) {
        return std::nullopt;
    }
    // -1 never counts down. With a multi-frame count of 3, the third frame brings the count to 0
    // and stops acquisition, and that frame is still returned.
    if (framesRemaining_ > 0 && --framesRemaining_ == 0) acquiring_ = false;
    return s;
}

// The message port is cut to 16 bits, matching what writeBootLocked stores.
MessageSettings DeviceState::messageSettings() const {
    std::lock_guard lock(mutex_);
    return {boot32(reg::kMcda), uint16_t(boot32(reg::kMcp)), boot32(reg::kMctt), boot32(reg::kMcrc)};
}

bool DeviceState::supports(uint32_t capability) const {
    std::lock_guard lock(mutex_);
    return (boot32(reg::kGvcpCapability) & capability) != 0;
}

// Nanoseconds since started_, which timestamp control bit 0 restarts.
uint64_t DeviceState::timestamp() const {
    std::lock_guard lock(mutex_);
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started_)
            .count());
}

bool DeviceState::pendingAckEnabled() const {
    std::lock_guard lock(mutex_);
    return (boot32(reg::kGvcpConfiguration) & gev::kGvcpConfigPendingAckEnable) != 0;
}

// Replaces the contents of the first file with that name and leaves its open mode unchanged.
// Returns false for an unknown name.
bool DeviceState::setFile(std::string_view name, std::vector<uint8_t> content) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < fileNames_.size(); ++i) {
        if (fileNames_[i] == name) {
            files_[i] = std::move(content);
            updateFileSizeLocked();
            return true;
        }
    }
    return false;
}

// Returns the contents by value, taken under the lock.
std::optional<std::vector<uint8_t>> DeviceState::file(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < fileNames_.size(); ++i)
        if (fileNames_[i] == name) return files_[i];
    return std::nullopt;
}

}  // namespace gevemu
