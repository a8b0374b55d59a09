// The device's port: register and memory access with word rounding, description-file URLs and manifest,
// information.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device_gige.h"
#include "event_records.h"
#include "gc_codes.h"
#include "info_copy.h"
#include "platform/log.h"
#include "shared/gentl_error.h"

LOG_CATEGORY(GigE)

using namespace gige;

namespace {

// Source name passed to every GIGE_RECORD entry made in this file.
constexpr const char *kSourceFile = "DeviceGigE";
// WritePort treats a write to this address as a packet-size write, but only when the device's
// discovery record carries the manufacturer and version texts compared there.
constexpr uint32_t kMakerPacketSizeRegister = 0x88170;
constexpr int kRetries = 3;
// Bytes read for one description-file URL. ReadXMLURL keeps one more byte after them for a
// terminating zero.
constexpr uint32_t kUrlReadBytes = gev::reg::kUrlSize;

// GetInfo indexes this table directly with commands 0 to 4, so the order of the entries is the
// command order and there must be five of them.
const char *const kDeviceInfoTexts[] = {
    "TL",
    "Kestrana Co., Ltd.",
    "Kestrana GigE Viewer",
    "GEV",
    "Kestrana GigE Viewer / GEV / Korto.DLL / Kestrana Co., Ltd.",
};
// Commands outside 0 to 5 that GetInfo also answers: the current IP as dotted text and the MAC as
// text, both taken from the discovery record.
constexpr DEVICE_INFO_CMD kInfoIp = 1002;
constexpr DEVICE_INFO_CMD kInfoMac = 1003;

/// The whole aligned words that hold `size` bytes from `address` (low 32 bits).
struct WordSpan {
    uint32_t start = 0;  ///< first word's address
    size_t lead = 0;     ///< bytes of the first word before the caller's
    size_t bytes = 0;    ///< a multiple of 4
};

// Only the low 32 bits of the address count. For example, address 0x1006 with size 5 gives start
// 0x1004, lead 2 and bytes (2+5+3)/4*4 = 8, which is the two words 0x1004 to 0x100B. An aligned
// address with size 0 gives 0 bytes.
WordSpan wordSpan(uint64_t address, size_t size) {
    WordSpan s;
    const uint32_t a = uint32_t(address);
    s.start = a & ~uint32_t(3);
    s.lead = a - s.start;
    s.bytes = (s.lead + size + 3) / 4 * 4;
    return s;
}

/// A zero-filled area of `bytes`; false when a caller's size cannot be had.
bool allocate(std::vector<uint8_t> &area, size_t bytes) {
    // A huge caller size makes assign throw, and the throw becomes a false return instead of an
    // exception crossing the interface. The zero fill is what any bytes the device does not return
    // are left as.
    try {
        area.assign(bytes, 0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

GC_ERROR CDeviceGigE::ReadPort(uint64_t address, void *buffer, size_t *size) {
    if (!buffer || !size) return GC_ERR_INVALID_PARAMETER;
    const size_t want = *size;
    // READMEM takes whole aligned words only (a conforming device answers
    // BAD_ALIGNMENT otherwise): read the words that hold the bytes asked for.
    const WordSpan span = wordSpan(address, want);
    std::vector<uint8_t> scratch;
    if (!allocate(scratch, span.bytes)) return GC_ERR_MEMORY_ALLOCATION;
    auto got = channel_.readMemory(span.start, scratch);
    if (!got) return got.error().code;
    // The caller's slice starts lead bytes into the words read. The full requested size is always
    // copied, and bytes the device did not send come from the zero-filled scratch.
    std::memcpy(buffer, scratch.data() + span.lead, want);
    // The bytes received that belong to the caller.
    *size = std::min(want, *got > span.lead ? *got - span.lead : 0);
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::WritePort(uint64_t address, const void *buffer, size_t *size) {
    if (!buffer || !size) return GC_ERR_INVALID_PARAMETER;
    const size_t want = *size;
    const WordSpan span = wordSpan(address, want);
    std::vector<uint8_t> scratch;
    if (!allocate(scratch, span.bytes)) return GC_ERR_MEMORY_ALLOCATION;
    // The read of the partial words and the write of the whole ones form one
    // transaction: no other caller of this device comes between them.
    std::unique_lock lock(channel_.transactionLock());
    // The tail is where the caller's bytes end within the span. For address 0x1006 and size 5 it
    // is 7, so both the word at offset 0 and the word at offset 4 are partial and are read first.
    const size_t tail = span.lead + want;
    if (span.lead != 0 || tail % 4 != 0) {
        // Bytes beside the caller's in the first and last word keep their
        // values. A register that cannot be read (write-only) gets zeros there,
        // as a whole-word write would give it.
        const auto keep = [&](size_t offset) {
            auto word = channel_.readMemory(span.start + uint32_t(offset),
                                            std::span<uint8_t>(scratch.data() + offset, 4));
            if (!word) {
                std::memset(scratch.data() + offset, 0, 4);
                LOG(GigE, Debug) << "port write at 0x" << std::hex << span.start + offset << std::dec
                                 << ": word not readable, written with zeros beside the data";
            }
        };
        if (span.lead != 0) keep(0);
        // The last word is read only when it is a different word from the first. With lead 1 and
        // size 2, bytes is 4 and tail is 3, so the single word was already fetched by keep(0).
        if (tail % 4 != 0 && (span.lead == 0 || span.bytes > 4)) keep(span.bytes - 4);
    }
    // The caller's bytes are copied after the kept words were read, so they replace what the
    // device had in those positions.
    std::memcpy(scratch.data() + span.lead, buffer, want);
    auto written = channel_.writeMemory(span.start, scratch);
    if (!written) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::WritePort", "WriteMemory Ret[%s]",
                    FormatGenTLError(written.error().code));
        return written.error().code;
    }
    // writeMemory counts acknowledged words. When fewer than the caller's bytes were taken, the
    // reported size is cut to the caller's share, and no stream hears of a packet size.
    const size_t acknowledged = *written * 4;
    if (acknowledged < tail) {
        *size = acknowledged > span.lead ? acknowledged - span.lead : 0;
        return GC_ERR_SUCCESS;
    }
    // The streams are told of a new packet size after the transaction: a stream being opened holds the
    // streams' lock and then takes this one to read its registers, so the reverse order could deadlock.
    lock.unlock();
    // Only a write that starts on the register and covers at least its first whole word is looked
    // at. That word is loaded from scratch with load32, which reads it in device byte order.
    if (want >= 4 && span.lead == 0) {
        const uint32_t first = gev::load32(scratch.data());
        const bool makerHook =
            span.start == kMakerPacketSizeRegister && record_ &&
            recordText(*record_, gev::discovery::kManufacturerName, 32) == "Kestrana" &&
            recordText(*record_, gev::discovery::kDeviceVersion, 32) == "uC:v1.112 FPGA:v0.301e";
        // A packet size written behind the streams' back must reach them, or
        // their receivers would size packets for the old value.
        if (span.start == gev::reg::kScps0) setStreamPacketSize(first);
        // This maker register holds the payload size without the 36 bytes of headers.
        else if (makerHook)
            setStreamPacketSize(first + 36);
    }
    return GC_ERR_SUCCESS;
}

// ---- Description-file URLs ----

bool CDeviceGigE::IsAvailableManifestTable() {
    // If the capability read fails, it is logged and the device is treated as having no manifest
    // table. Callers then fall back to the fixed first and second URL registers.
    auto cap = channel_.readRegister(gev::reg::kGvcpCapability);
    if (!cap) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::IsAvailableManifestTable",
                    "Failed to read a GVCP Capability address  Ret[%s]", FormatGenTLError(cap.error().code));
        return false;
    }
    return (*cap & gev::gvcpcap::kManifestTable) != 0;
}

// One readMemory fetches the 512-byte table, and load32 converts it into 128 words.
bool CDeviceGigE::GetManifestTable(uint32_t (&words)[128]) {
    if (!IsAvailableManifestTable()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetManifestTable",
                    "Do not support a manifest table.");
        return false;
    }
    uint8_t raw[512];
    auto got = channel_.readMemory(gev::reg::kManifestTable, raw);
    if (!got) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetManifestTable",
                    "Failed to read a manifest table.  Ret[%s]", FormatGenTLError(got.error().code));
        return false;
    }
    for (size_t i = 0; i < 128; ++i)
        words[i] = gev::load32(raw + 4 * i);
    return true;
}

namespace {

// The clamp keeps a device's header from claiming more entries than kMaxEntries.
uint32_t manifestEntries(const uint32_t (&words)[128]) {
    // The count sits in the header's first six bits.
    return std::min(gev::manifest::entryCount(words[0]), gev::manifest::kMaxEntries);
}

}  // namespace

// The transaction lock is held across the first read and a possible second read, so no other
// transaction of this device comes between them.
GC_ERROR CDeviceGigE::ReadXMLURL(uint32_t first, uint32_t second, std::string *url) {
    uint8_t text[kUrlReadBytes + 1] = {};
    std::lock_guard lock(channel_.transactionLock());
    auto got = channel_.readMemory(first, std::span<uint8_t>(text, kUrlReadBytes));
    if (!got) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::ReadXMLURL",
                    "Failed to get First, Second URL(%x). [%s]", first, FormatGenTLError(got.error().code));
        // This clears whatever the failed first read may have left, so it cannot mix with the text
        // from the second address.
        std::memset(text, 0, sizeof text);
        got = channel_.readMemory(second, std::span<uint8_t>(text, kUrlReadBytes));
        if (!got) return got.error().code;
    }
    // The text ends at its first zero byte, and never past what was read.
    text[kUrlReadBytes] = 0;
    *url = std::string(reinterpret_cast<const char *>(text),
                       strnlen(reinterpret_cast<const char *>(text), kUrlReadBytes));
    return GC_ERR_SUCCESS;
}

// With a manifest table, entry i's URL address is words[3 + 2*i], so index 1 reads words[5], and
// its second address lies 0x200 bytes further on. Without a table, only index 0 is valid and the
// fixed URL registers are used.
GC_ERROR CDeviceGigE::GetXMLURL(uint32_t index, std::string *url) {
    uint32_t words[128];
    uint32_t first = gev::reg::kFirstUrl;
    uint32_t second = gev::reg::kSecondUrl;
    if (GetManifestTable(words)) {
        if (index >= manifestEntries(words)) return GC_ERR_INVALID_PARAMETER;
        first = words[3 + 2 * index];
        second = first + 0x200;
    } else if (index != 0) {
        return GC_ERR_INVALID_PARAMETER;
    }
    const GC_ERROR r = ReadXMLURL(first, second, url);
    if (r != GC_ERR_SUCCESS)
        GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::GetPortURL", "GetPortURL Ret[%s]",
                    FormatGenTLError(r));
    return r;
}

GC_ERROR CDeviceGigE::GetNumPortURLs(uint32_t *count) {
    if (!count) return GC_ERR_INVALID_PARAMETER;
    uint32_t words[128];
    *count = GetManifestTable(words) ? manifestEntries(words) : 1;
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::GetPortURL(char *url, size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    std::string text;
    // Only the first URL (index 0) is answered here.
    if (const GC_ERROR r = GetXMLURL(0, &text); r != GC_ERR_SUCCESS) return r;
    INFO_DATATYPE type;
    const GC_ERROR r = answerText(text, &type, url, size);
    if (r != GC_ERR_SUCCESS)
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetPortURL",
                    "GC_ERR_INVALID_PARAMETER");
    return r;
}

GC_ERROR CDeviceGigE::GetPortURLInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer,
                                     size_t *size) {
    if (!type || !size) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetPortURLInfo",
                    "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    uint32_t words[128];
    const uint32_t entries = GetManifestTable(words) ? manifestEntries(words) : 1;
    if (index >= entries) return GC_ERR_INVALID_PARAMETER;
    if (cmd == URL_INFO_URL) {
        std::string text;
        if (const GC_ERROR r = GetXMLURL(index, &text); r != GC_ERR_SUCCESS) return r;
        return answerText(text, type, buffer, size);
    }
    // Each of commands 1 to 5 answers the 32-bit value 1.
    if (cmd >= 1 && cmd <= 5) {
        const int32_t one = 1;
        return answerValue(&one, sizeof one, INFO_DATATYPE_INT32, type, buffer, size);
    }
    GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetPortURLInfo", "GC_ERR_ERROR");
    return GC_ERR_ERROR;
}

// ---- Information ----

GC_ERROR CDeviceGigE::GetInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    INFO_DATATYPE ignored;
    // Here the type argument may be null, whereas GetPortInfo requires it.
    if (!type) type = &ignored;
    if (cmd >= 0 && cmd <= 4) return answerText(kDeviceInfoTexts[cmd], type, buffer, size);
    if (cmd == 5) return GC_ERR_NOT_IMPLEMENTED;
    if (cmd == kInfoIp) {
        if (!record_) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetIpAddress",
                        "Invalid Hanlde : pDeviceInfo");
            return answerText("0.0.0.0", type, buffer, size);
        }
        return answerText(dottedText(recordCurrentIp(*record_)), type, buffer, size);
    }
    if (cmd == kInfoMac) {
        std::array<uint8_t, 6> mac{};
        if (record_)
            mac = recordMac(*record_);
        else
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetMacAddress",
                        "Invalid Hanlde : pDeviceInfo");
        return answerText(macText(mac), type, buffer, size);
    }
    return GC_ERR_INVALID_PARAMETER;
}

GC_ERROR CDeviceGigE::GetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    if (cmd == 3) {
        (void)GetInfo(3, type, buffer, size);
        return GC_ERR_SUCCESS;
    }
    if (cmd == 5 || cmd == 6) {
        // The answer is a one-byte boolean taken from Device Mode. Command 5 gives 1 for a
        // little-endian device, and command 6 gives 1 for a big-endian one.
        const uint8_t flag = (cmd == 5) == !bigEndianDevice_ ? 1 : 0;
        *type = INFO_DATATYPE_BOOL8;
        // With no buffer, only the needed size of 1 is reported.
        if (!buffer) {
            *size = 1;
            return GC_ERR_SUCCESS;
        }
        if (*size == 0) return GC_ERR_INVALID_PARAMETER;
        *static_cast<uint8_t *>(buffer) = flag;
        *size = 1;
        return GC_ERR_SUCCESS;
    }
    // Other commands from 0 to 12 report not implemented, and any command beyond that range is a
    // general error.
    if (cmd >= 0 && cmd <= 12) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetPortInfo",
                    "GC_ERR_NOT_IMPLEMENTED");
        return GC_ERR_NOT_IMPLEMENTED;
    }
    return GC_ERR_ERROR;
}

GC_ERROR CDeviceGigE::GetStreamNum(uint32_t *count) {
    if (!count) return GC_ERR_INVALID_PARAMETER;
    if (!channel_.isConnected()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetStreamNum", "GC_ERR_SOCKET");
        return code(GcError::Socket);
    }
    auto n = channel_.readRegister(gev::reg::kStreamChannels);
    if (!n) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetStreamNum", "GetStreamNum Ret[%s]",
                    FormatGenTLError(n.error().code));
        return n.error().code;
    }
    *count = *n;
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::GetStreamID(uint32_t index, char *id, size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    // The count is read from the device once and cached. A count of 0 is stored as well, so each
    // call re-reads the register while it stays 0.
    if (streamCount_.load() == 0) {
        uint32_t n = 0;
        if (const GC_ERROR r = GetStreamNum(&n); r != GC_ERR_SUCCESS) return r;
        streamCount_.store(n);
        if (n == 0) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::GetStreamID", "GC_ERR_ERROR");
            return GC_ERR_ERROR;
        }
    }
    if (index >= streamCount_.load()) return GC_ERR_INVALID_PARAMETER;
    char suffix[16];
    // Index 2 gives the suffix "S02", so the ID is deviceId_ followed by "S02".
    std::snprintf(suffix, sizeof suffix, "S%02u", index);
    INFO_DATATYPE type;
    return answerText(deviceId_ + suffix, &type, id, size);
}
