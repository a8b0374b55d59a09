// KtCamera: device identity, acquisition settings, heartbeat, stream statistics and serial-channel values.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "ktgige/kt_interface.h"
#include "pixel_formats.h"
#include "sdk_runtime.h"

namespace KTSDK {

namespace {

/// The words of a display text, split at blanks.
std::vector<std::string> wordsOf(const char *text) {
    // Splits only at the space character. A run of spaces adds no empty words, so "A  B" gives
    // {"A", "B"}, and a tab stays inside its word.
    std::vector<std::string> words;
    std::string word;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(*p);
        }
    }
    // Keeps the last word, since no trailing blank follows it to push it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// This is the size of both the ID buffer and the display buffer below. The last byte of each is
// forced to zero after the GenTL call, so the text read is at most 259 characters.
constexpr size_t kTextBytes = 260;

}  // namespace

// Looks up the device ID at index on the camera's interface, reads that device's display name and
// returns one blank-separated word of it. Word 0 loses its first three characters, so "ABC123 X"
// gives "123" for word 0 and "X" for word 1. A word past the last one, or a word 0 of three
// characters or fewer, gives an empty text. With no interface the call returns success and writes
// neither text nor size.
RESULT KtCamera::identityWord(const char *function, int index, int word, bool sizeIsWord, char *text,
                              uint64_t *size) {
    return detail::guardedResult(function, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        if (!c.device) return RESULT_ERROR_INVALID_HANDLE;
        if (!text || !size) return RESULT_ERROR_INVALID_PARAMETER;
        if (!c.iface) return RESULT_SUCCESS;
        IF_HANDLE ifHandle = c.iface->GetInterfaceHandle();
        if (!ifHandle) return RESULT_ERROR;
        char id[kTextBytes] = {};
        size_t idSize = sizeof id;
        if (GC_ERROR err = IFGetDeviceID(ifHandle, uint32_t(index), id, &idSize); err != GC_ERR_SUCCESS)
            return ConvertGCErrorToResult(err);
        // Terminates the ID in case the interface filled the whole buffer.
        id[sizeof id - 1] = '\0';
        char display[kTextBytes] = {};
        size_t displaySize = sizeof display;
        INFO_DATATYPE type = 0;
        if (GC_ERROR err = IFGetDeviceInfo(ifHandle, id, DEVICE_INFO_DISPLAYNAME, &type, display, &displaySize);
            err != GC_ERR_SUCCESS)
            return ConvertGCErrorToResult(err);
        display[sizeof display - 1] = '\0';
        // The size written below is the word's own length when sizeIsWord is set, and otherwise
        // the whole display text's length plus its terminator.
        const std::vector<std::string> words = wordsOf(display);
        std::string chosen = size_t(word) < words.size() ? words[size_t(word)] : std::string();
        if (word == 0) chosen = chosen.size() > 3 ? chosen.substr(3) : std::string();
        // The display text is at most 259 characters, so a word always fits the
        // caller's 260 bytes.
        std::memcpy(text, chosen.c_str(), chosen.size() + 1);
        *size = sizeIsWord ? chosen.size() : std::strlen(display) + 1;
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetDeviceID(int index, char *text, uint64_t *size) {
    // Each getter below reads one fixed word position of the same display text: 0, 1, 2, 3, 7 and
    // 8 in turn.
    return identityWord("KTSDK::KtCamera::GetDeviceID", index, 0, false, text, size);
}
RESULT KtCamera::GetDeviceVendorName(int index, char *text, uint64_t *size) {
    return identityWord("KTSDK::KtCamera::GetDeviceVendorName", index, 1, false, text, size);
}
RESULT KtCamera::GetDeviceModelName(int index, char *text, uint64_t *size) {
    RESULT r = identityWord("KTSDK::KtCamera::GetDeviceModelName", index, 2, false, text, size);
    // A successful model-name read also sets qzDevice: 0 when the model text equals this literal
    // exactly, and 1 otherwise. A failed read leaves qzDevice as it was.
    if (r == RESULT_SUCCESS && text) impl_->qzDevice = std::strcmp(text, "VozU_Zuzedur") == 0 ? 0 : 1;
    return r;
}
RESULT KtCamera::GetDeviceVersion(int index, char *text, uint64_t *size) {
    // This is the only identity getter whose size reports the word rather than the full display
    // text.
    return identityWord("KTSDK::KtCamera::GetDeviceVersion", index, 3, true, text, size);
}
RESULT KtCamera::GetDeviceIP(int index, char *text, uint64_t *size) {
    return identityWord("KTSDK::KtCamera::GetDeviceIP", index, 7, false, text, size);
}
RESULT KtCamera::GetDeviceMAC(int index, char *text, uint64_t *size) {
    return identityWord("KTSDK::KtCamera::GetDeviceMAC", index, 8, false, text, size);
}

namespace {
// Reads one device info text straight into the caller's buffer. *size goes in as the buffer's
// capacity and comes back as the size the GenTL call reported, even when that call fails.
RESULT deviceText(DEV_HANDLE device, DEVICE_INFO_CMD cmd, char *text, uint64_t *size) {
    if (!device) return RESULT_ERROR_INVALID_HANDLE;
    if (!text || !size) return RESULT_ERROR_INVALID_PARAMETER;
    size_t n = size_t(*size);
    INFO_DATATYPE type = 0;
    GC_ERROR err = DevGetInfo(device, cmd, &type, text, &n);
    *size = n;
    if (err == GC_ERR_SUCCESS) return RESULT_SUCCESS;
    if (err == GC_ERR_INVALID_PARAMETER) return RESULT_ERROR_INVALID_PARAMETER;
    return ConvertGCErrorToResult(err);
}
}  // namespace

RESULT KtCamera::GetDeviceIP(DEV_HANDLE device, char *text, uint64_t *size) {
    return deviceText(device, DEVICE_INFO_IP_ADDRESS, text, size);
}
RESULT KtCamera::GetDeviceMAC(DEV_HANDLE device, char *text, uint64_t *size) {
    return deviceText(device, DEVICE_INFO_MAC_ADDRESS, text, size);
}

RESULT KtCamera::GetKtInterface(KtInterface **iface) {
    return detail::guardedResult("KTSDK::KtCamera::GetKtInterface", __LINE__, [&]() -> RESULT {
        if (!iface) return RESULT_ERROR_INVALID_PARAMETER;
        // Hands back the stored pointer as it is.
        if (!impl_->iface) return RESULT_ERROR_INVALID_HANDLE;
        *iface = impl_->iface;
        return RESULT_SUCCESS;
    });
}

int KtCamera::GetQzDevice() const { return impl_->qzDevice; }
void KtCamera::SetQzDevice(int qz) { impl_->qzDevice = qz; }
int KtCamera::GetFilterType() const { return int(impl_->filterType); }
void KtCamera::SetFilterType(unsigned type) { impl_->filterType = type; }

RESULT KtCamera::SetAcquisitionTimeOut(unsigned timeoutMs) {
    return detail::guardedResult("KTSDK::KtCamera::SetAcquisitionTimeOut", __LINE__, [&]() -> RESULT {
        if (!impl_->nodeMap) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        // Zero is accepted, as is any value of 1000 ms or more. A value such as 500 is rejected
        // and the old timeout stays. A loaded node map is required even though the value is only
        // stored.
        if (timeoutMs != 0 && timeoutMs < 1000) return RESULT_ERROR_INVALID_PARAMETER;
        impl_->acquisitionTimeoutMs = timeoutMs;
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetAcquisitionTimeOut(unsigned *timeoutMs) {
    return detail::guardedResult("KTSDK::KtCamera::GetAcquisitionTimeOut", __LINE__, [&]() -> RESULT {
        // A missing node map and a null pointer both give plain RESULT_ERROR.
        if (!impl_->nodeMap || !timeoutMs) return RESULT_ERROR;
        *timeoutMs = impl_->acquisitionTimeoutMs;
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::AcquisitionModeOpt(int option) {
    // Stored without any range check.
    impl_->acquisitionModeOpt = option;
    return RESULT_SUCCESS;
}

RESULT KtCamera::UseIndependentCallback(int on) {
    // Takes effect with the next Snap or Grab, which sizes the copy buffers.
    impl_->independentCallback = on ? 1 : 0;
    return RESULT_SUCCESS;
}

RESULT KtCamera::SetImageCallback(ImageCallbackFn fn) {
    if (!fn) return RESULT_ERROR_INVALID_PARAMETER;
    // The store is atomic because the grab thread reads this pointer. A null function is rejected,
    // so this call cannot clear a callback once one is set.
    impl_->imageCallback = fn;
    return RESULT_SUCCESS;
}

RESULT KtCamera::SetGeneralEventCallback(GeneralEventCallbackFn fn) {
    if (!fn) return RESULT_ERROR_INVALID_PARAMETER;
    impl_->generalEventCallback = fn;
    return RESULT_SUCCESS;
}

// Returns 1 when bits has either bit of the 0x5 mask set: 0x4 gives 1 and 0x2 gives 0.
int KtCamera::IsValidEventType(unsigned bits) { return (bits & 0x5u) ? 1 : 0; }

// Returns 0xFFFFFFFF when no grab thread is running; otherwise returns whatever the exit event's
// wait gives after up to timeoutMs.
unsigned KtCamera::WaitGrabThread(unsigned timeoutMs) {
    Impl &c = *impl_;
    std::shared_ptr<platform::SyncEvent> exited;
    {
        std::unique_lock acquisition = c.lockAcquisition();
        if (!c.grabThread.running()) return 0xFFFFFFFF;
        // The shared event is copied under the lock, so it stays alive if the thread is stopped
        // and reset meanwhile. The wait itself runs outside the lock, so Snap, Grab and Abort are
        // not held up for the whole timeout.
        exited = c.grabThread.exited;
    }
    return exited->wait(std::chrono::milliseconds(timeoutMs));
}

RESULT KtCamera::SetHeartBeatTimeoutTryCount(int count) {
    // Only GC_ERR_ERROR and GC_ERR_INVALID_PARAMETER are reported; every other code returns
    // RESULT_SUCCESS.
    GC_ERROR err = DevSetHeartBeatTimeoutCheckCount(impl_->device, uint32_t(count));
    if (err == GC_ERR_ERROR) return RESULT_ERROR;
    if (err == GC_ERR_INVALID_PARAMETER) return RESULT_ERROR_INVALID_PARAMETER;
    return RESULT_SUCCESS;
}

RESULT KtCamera::GetHeartBeatTimeoutTryCount(int &count) {
    uint32_t value = 0;
    // count is written only when the read succeeds.
    if (GC_ERROR err = DevGetHeartBeatTimeoutCheckCount(impl_->device, &value); err != GC_ERR_SUCCESS)
        return ConvertGCErrorToResult(err);
    count = int(value);
    return RESULT_SUCCESS;
}

namespace {
// Reads one 64-bit stream counter; value is left untouched on failure.
RESULT streamCounter(DS_HANDLE stream, STREAM_INFO_CMD cmd, uint64_t &value) {
    if (!stream) return RESULT_ERROR_INVALID_HANDLE;
    uint64_t v = 0;
    size_t size = sizeof v;
    INFO_DATATYPE type = 0;
    if (GC_ERROR err = DSGetInfo(stream, cmd, &type, &v, &size); err != GC_ERR_SUCCESS)
        return ConvertGCErrorToResult(err);
    value = v;
    return RESULT_SUCCESS;
}
}  // namespace

RESULT KtCamera::GetNumDeliveredFrame(uint64_t &value) { return streamCounter(impl_->stream, 1, value); }
RESULT KtCamera::GetNumLostImage(uint64_t &value) { return streamCounter(impl_->stream, 2, value); }
RESULT KtCamera::GetNumAnnouncedBuffer(uint64_t &value) { return streamCounter(impl_->stream, 3, value); }
RESULT KtCamera::GetNumQueuedBuffer(uint64_t &value) { return streamCounter(impl_->stream, 4, value); }
RESULT KtCamera::GetNumCorruptedImage(uint64_t &value) { return streamCounter(impl_->stream, 1002, value); }
RESULT KtCamera::GetNumResendSuccessfulPackets(uint64_t &value) {
    return streamCounter(impl_->stream, 1005, value);
}

RESULT KtCamera::GetStreamInfo(STREAM_INFO selector, unsigned &value) {
    return detail::guardedResult("KTSDK::KtCamera::GetStreamInfo", __LINE__, [&]() -> RESULT {
        // The selector, from 0 to 4, indexes this table, so selector 2 reads command 1002. The
        // 64-bit counter is cut to its low 32 bits.
        static constexpr STREAM_INFO_CMD kCommands[] = {2, 1003, 1002, 1004, 1005};
        if (!impl_->stream) return RESULT_ERROR_INVALID_HANDLE;
        if (selector < 0 || selector > 4) return RESULT_ERROR_INVALID_PARAMETER;
        uint64_t v = 0;
        size_t size = sizeof v;
        INFO_DATATYPE type = 0;
        // Any GenTL failure collapses to RESULT_ERROR here, whereas streamCounter converts the
        // code.
        if (DSGetInfo(impl_->stream, kCommands[selector], &type, &v, &size) != GC_ERR_SUCCESS) return RESULT_ERROR;
        value = uint32_t(v);
        return RESULT_SUCCESS;
    });
}

namespace {
// Returns true only for codes the pixel-format table knows and whose name is one of these; an
// unknown code counts as not monochrome.
bool monochrome(uint32_t code) {
    const auto *entry = detail::pixelFormatByCode(code);
    if (!entry) return false;
    static constexpr const char *kMono[] = {"Mono8",  "Mono8signed",  "Mono10", "Mono10Packed",
                                            "Mono12", "Mono12Packed", "Mono14", "Mono16"};
    for (const char *m : kMono)
        if (std::strcmp(entry->name, m) == 0) return true;
    return false;
}
}  // namespace

RESULT KtCamera::GigESetColorRGBGain(int channel, double gain) {
    return detail::guardedResult("KTSDK::KtCamera::GigESetColorRGBGain", __LINE__, [&]() -> RESULT {
        // Channel 1 is accepted and sends nothing; only channels 0 and 2 send a line.
        if (channel == 1) return RESULT_SUCCESS;
        if (channel != 0 && channel != 2) return RESULT_ERROR_INVALID_PARAMETER;
        PIXEL_FORMAT format = 0;
        RESULT r = GetPixelFormat(&format);
        // Only RESULT_ERROR stops the call. Any other failure to read the pixel format carries on
        // as if the format were colour, while a known monochrome format rejects the gain.
        if (r == RESULT_ERROR) return r;
        if (r == RESULT_SUCCESS && monochrome(format)) return RESULT_ERROR_INVALID_PARAMETER;
        char line[64];
        // Channel 0 with a gain of 1.5 sends "srg r 1.500000". The write and read results are
        // ignored and the reply is discarded, so a success only means the line was attempted.
        std::snprintf(line, sizeof line, channel == 0 ? "srg r %f" : "srg b %f", gain);
        impl_->serial.SetCamHandle(impl_->device);
        (void)impl_->serial.WriteData(line);
        char answer[260] = {};
        (void)impl_->serial.ReadData(answer, sizeof answer);
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GigEGetColorRGBGain(unsigned channel, double *gain) {
    return detail::guardedResult("KTSDK::KtCamera::GigEGetColorRGBGain", __LINE__, [&]() -> RESULT {
        if (channel > 2 || !gain) return RESULT_ERROR_INVALID_PARAMETER;
        PIXEL_FORMAT format = 0;
        RESULT r = GetPixelFormat(&format);
        if (r == RESULT_ERROR) return r;
        if (r == RESULT_SUCCESS && monochrome(format)) return RESULT_ERROR_INVALID_PARAMETER;
        // Channel 1 sends an empty line. The reply is parsed with strtod, so a reply that does not
        // start with a number gives a gain of 0.
        static constexpr const char *kLines[] = {"grg r", "", "grg b"};
        impl_->serial.SetCamHandle(impl_->device);
        (void)impl_->serial.WriteData(kLines[channel]);
        char answer[260] = {};
        (void)impl_->serial.ReadData(answer, sizeof answer);
        *gain = std::strtod(answer, nullptr);
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GigEGetTemperature(double *temperature) {
    return detail::guardedResult("KTSDK::KtCamera::GigEGetTemperature", __LINE__, [&]() -> RESULT {
        if (!temperature) return RESULT_ERROR_INVALID_PARAMETER;
        // Uses the same request-and-reply exchange; a missing or non-numeric reply reads as 0.
        impl_->serial.SetCamHandle(impl_->device);
        (void)impl_->serial.WriteData("gct");
        char answer[260] = {};
        (void)impl_->serial.ReadData(answer, sizeof answer);
        *temperature = std::strtod(answer, nullptr);
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GigEGetSerialNumber(char serial[8], uint64_t &size) {
    return detail::guardedResult("KTSDK::KtCamera::GigEGetSerialNumber", __LINE__, [&]() -> RESULT {
        if (!serial) return RESULT_ERROR_INVALID_PARAMETER;
        impl_->serial.SetCamHandle(impl_->device);
        (void)impl_->serial.WriteData("gsn piece");
        char answer[260] = {};
        (void)impl_->serial.ReadData(answer, sizeof answer);
        // Terminates the reply even when ReadData filled all 260 bytes.
        answer[sizeof answer - 1] = '\0';
        const size_t length = std::strlen(answer);
        std::memset(serial, 0, 8);
        // At most seven characters go into the eight-byte buffer, whose last byte stays zero. A
        // reply "ABCDEFGHI" leaves "ABCDEFG" there and returns invalid-parameter without setting
        // size.
        std::memcpy(serial, answer, length < 7 ? length : 7);
        if (length > 7) return RESULT_ERROR_INVALID_PARAMETER;
        size = length;
        return RESULT_SUCCESS;
    });
}

uint32_t KtCamera::StrIP2dwIP(const char *text) {
    // Reads a copy: the caller's text stays as it is.
    if (!text) return 0;
    uint32_t value = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        unsigned long n = std::strtoul(p, nullptr, 10);
        if (n > 255) n = 255;
        value = (value << 8) | uint32_t(n);
        const char *dot = std::strchr(p, '.');
        if (!dot) {
            value <<= 8 * (3 - part);
            break;
        }
        p = dot + 1;
    }
    return value;
}

}  // namespace KTSDK
