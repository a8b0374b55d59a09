// KtSerial: the camera's UART over device registers: send, poll, answer parsing, and the command set.
#include "ktgige/kt_serial.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "korto/korto.h"
#include "platform/sync.h"

namespace KTSDK {

namespace {
// Receive byte count, receive data and transmit registers of the camera's serial link, all on the
// device port handle.
constexpr uint64_t kRegRxCount = 0x80000;
constexpr uint64_t kRegRxData = 0x80004;
constexpr uint64_t kRegTx = 0x80104;
// Written by Send_GTrigger as one big-endian word.
constexpr uint64_t kRegTriggerTiming = 0x20019EB0;
constexpr size_t kChunkBytes = 512;    // one receive chunk
constexpr size_t kAnswerChars = 511;   // an answer gathers at most this much
// Size of the reply buffer in query, so a value longer than 23 characters fails with
// GC_ERR_BUFFER_TOO_SMALL.
constexpr int kReplyBytes = 24;        // value of a command operation, with its terminator
// Upper bound on count polls in one clSerialRead call, each empty poll followed by
// kEmptyPollPause.
constexpr int kPollsPerRead = 5;
constexpr auto kEmptyPollPause = std::chrono::milliseconds(50);
// ReadDataInner gives up once this much time has passed since it started, whether or not bytes are
// still arriving.
constexpr uint64_t kAnswerTimeoutMs = 2000;

// Decimal digits up to the first other character; 0 when none.
int toInt(const std::string &text) { return std::atoi(text.c_str()); }

// The value of an answer: after the first line (leading line feeds skipped),
// leading carriage returns skipped, up to the next carriage return.
bool answerValue(const std::string &answer, std::string *value) {
    // Example: "\nget\r\n1234\r\n>" skips the leading line feed, finds the first line feed at
    // index 5, starts at '1' and stops at the next carriage return, giving "1234".
    size_t p = answer.find_first_not_of('\n');
    if (p == std::string::npos) return false;
    size_t lf = answer.find('\n', p);
    // A line feed as the last character leaves no value line, so the answer is refused.
    if (lf == std::string::npos || lf + 1 >= answer.size()) return false;
    size_t start = answer.find_first_not_of('\r', lf + 1);
    if (start == std::string::npos) return false;
    // Without a closing carriage return the value runs to the end of the answer.
    size_t end = answer.find('\r', start);
    *value = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// Splits on spaces and drops empty pieces, so "  12  34" gives {"12", "34"}; tabs are not
// separators.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    size_t p = 0;
    while ((p = text.find_first_not_of(' ', p)) != std::string::npos) {
        size_t e = text.find(' ', p);
        out.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
        p = e;
    }
    return out;
}
}  // namespace

int KtSerial::Align32(unsigned value, unsigned alignment, bool up) {
    // Alignment 0 gives 0 rather than dividing by zero; otherwise value 9 with alignment 4 rounds
    // down to 8 and up to 12, while 8 stays 8 either way.
    if (alignment == 0) return 0;
    unsigned down = value / alignment * alignment;
    return int(up && down != value ? down + alignment : down);
}

int KtSerial::clSerialWrite(const char *data, size_t length) {
    // Block: the command length (little-endian, as the camera's hosts write
    // it), the bytes, zero padding to a multiple of 4.
    const size_t blockLength = size_t(Align32(unsigned(length + 4), 4, true));
    std::vector<uint8_t> block(blockLength, 0);
    const uint32_t n = uint32_t(length);
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(n >> (8 * i));
    std::memcpy(block.data() + 4, data, length);
    size_t size = block.size();
    // Returns the raw GenTL code; the size handed back by the write is not checked.
    return GCWritePort(handle_, kRegTx, block.data(), &size);
}

int KtSerial::clSerialRead(char *out, size_t capacity, size_t requested, size_t *received) {
    *received = 0;
    // result ends as the code of the last port read in the loop, so an earlier failed read can be
    // followed by a success code.
    int result = GC_ERR_SUCCESS;
    for (int poll = 0; poll < kPollsPerRead; ++poll) {
        uint8_t countBytes[4] = {};
        size_t size = sizeof countBytes;
        result = GCReadPort(handle_, kRegRxCount, countBytes, &size);
        // The receive count is read most significant byte first, the opposite order from the
        // length clSerialWrite sends; a failed count read is treated as an empty one.
        uint32_t count = result == GC_ERR_SUCCESS ? uint32_t(countBytes[0]) << 24 | uint32_t(countBytes[1]) << 16 |
                                                        uint32_t(countBytes[2]) << 8 | countBytes[3]
                                                  : 0;
        if (count == 0) {
            std::this_thread::sleep_for(kEmptyPollPause);
        } else {
            // Bytes beyond the space left in out stay unread in this call, and once out is full
            // the loop stops.
            const size_t space = capacity - *received;
            if (count > space) count = uint32_t(space);
            if (count == 0) break;
            // The data register is read in whole words; only `count` bytes are kept.
            std::vector<uint8_t> words(size_t(Align32(count, 4, true)));
            size = words.size();
            result = GCReadPort(handle_, kRegRxData, words.data(), &size);
            if (result == GC_ERR_SUCCESS) {
                // A failed data read leaves received unchanged, and polling goes on.
                std::memcpy(out + *received, words.data(), count);
                *received += count;
            }
        }
        // With requested 0 the loop ends after its first poll; with 1 it polls until a byte
        // arrives or all five polls are used, about 250 ms of pauses when nothing comes.
        if (*received >= requested) break;
    }
    return result;
}

int KtSerial::WriteDataInner(const char *text) {
    // Each command is sent with one carriage return appended.
    if (!handle_ || !text) return GC_ERR_ERROR;
    std::string line(text);
    line.push_back('\r');
    return clSerialWrite(line.data(), line.size());
}

int KtSerial::WriteData(const char *text) {
    if (!handle_ || !text) return 1;
    return WriteDataInner(text);
}

int KtSerial::ReadDataInner(char *out, int size) {
    if (!handle_ || !out || size <= 0) return GC_ERR_ERROR;
    // Zeroing out first terminates the copied value, since its size plus one never exceeds size.
    std::memset(out, 0, size_t(size));
    std::string answer;
    char chunk[kChunkBytes];
    const uint64_t start = platform::tickCountMs();
    size_t requested = 0;  // a single poll first, then keep reading while bytes flow
    while (true) {
        size_t received = 0;
        (void)clSerialRead(chunk, sizeof chunk, requested, &received);
        if (received > 0) {
            // The gathered answer stops growing at 511 characters; later bytes are still read and
            // dropped, so a prompt at the end of a long answer is still seen.
            answer.append(chunk, std::min(received, kAnswerChars - std::min(answer.size(), kAnswerChars)));
            // Only the last byte of the current chunk is checked for the prompt '>', so a prompt
            // followed by more bytes in the same chunk does not end the read.
            if (chunk[received - 1] == '>') {
                std::string value;
                if (!answerValue(answer, &value)) return GC_ERR_ERROR;
                // A value that does not fit is refused rather than cut.
                if (value.size() + 1 > size_t(size)) return GC_ERR_BUFFER_TOO_SMALL;
                std::memcpy(out, value.data(), value.size());
                return GC_ERR_SUCCESS;
            }
            // After a chunk with data, the next read polls up to five times for at least one more
            // byte; after an empty read it polls only once.
            requested = 1;
        } else {
            requested = 0;
        }
        // Also while bytes flow: a camera that never sends its prompt cannot hold the caller.
        if (platform::tickCountMs() - start >= kAnswerTimeoutMs) return GC_ERR_ERROR;
    }
}

int KtSerial::ReadData(char *out, int size) {
    if (!handle_ || !out) return GC_ERR_ERROR;
    return ReadDataInner(out, size);
}

int KtSerial::Send_GTrigger(int value) {
    // Integer division comes first: value 250 becomes 2 * 256 = 512 and the word written is 529,
    // while any value below 100 gives 0, raised to 1, so 18.
    int scaled = (value / 100) * 256;
    const uint32_t word = uint32_t(std::max(1, scaled) + 17);
    // Sent most significant byte first.
    const uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    size_t size = sizeof bytes;
    lastResult_ = handle_ ? GCWritePort(handle_, kRegTriggerTiming, bytes, &size) : GC_ERR_ERROR;
    // Returns 1 or 0 and keeps the GenTL code in lastResult_; with no handle it records
    // GC_ERR_ERROR without a port write.
    return lastResult_ == GC_ERR_SUCCESS ? 1 : 0;
}

// Sends the command, optionally waits waitMs, then reads one answer; returns 1 only when both
// steps succeed, leaving the failing step's GenTL code in lastResult_.
int KtSerial::query(const std::string &text, std::string *value, int waitMs) {
    lastResult_ = WriteDataInner(text.c_str());
    if (lastResult_ != GC_ERR_SUCCESS) return 0;
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    char reply[kReplyBytes];
    lastResult_ = ReadDataInner(reply, sizeof reply);
    if (lastResult_ != GC_ERR_SUCCESS) return 0;
    // reply is terminated by ReadDataInner's zero fill, so the assignment stops at the value's
    // end.
    if (value) *value = reply;
    return 1;
}

// The answer is still read and parsed, so a set command fails if no prompt arrives before the
// timeout.
int KtSerial::command(const std::string &text) { return query(text, nullptr); }

int KtSerial::queryInt(const char *text, int *value) {
    std::string reply;
    if (!query(text, &reply)) return 0;
    // A reply with no leading digits yields 0 and still returns 1.
    if (value) *value = toInt(reply);
    return 1;
}

int KtSerial::queryTwo(const std::string &text, int *first, int *second) {
    std::string reply;
    if (!query(text, &reply)) return 0;
    const std::vector<std::string> parts = words(reply);
    // A reply with one word sets only first, and an empty reply sets neither, yet both still
    // succeed.
    if (!parts.empty()) {
        if (first) *first = toInt(parts[0]);
        if (parts.size() > 1 && second) *second = toInt(parts[1]);
    }
    return 1;
}

// The returned pointer refers to slot, so it stays valid until the next call that writes the same
// slot; on failure slot keeps its previous text.
const char *KtSerial::queryText(const char *text, std::string &slot, int waitMs) {
    std::string reply;
    if (!query(text, &reply, waitMs)) return nullptr;
    slot = reply;
    return slot.c_str();
}

namespace {
// Builds a command such as "sag 1 5" from the word and each value, separated by spaces.
std::string withInts(const char *word, std::initializer_list<int> values) {
    std::string text = word;
    for (int v : values) text += " " + std::to_string(v);
    return text;
}
}  // namespace

int KtSerial::GetReadoutMode(int *v) { return queryInt("grm", v); }
int KtSerial::SetReadoutMode(int v) { return command(withInts("srm", {v})); }
int KtSerial::GetHorizontalArea(int *a, int *b) { return queryTwo("gha", a, b); }
int KtSerial::SetHorizontalArea(int a, int b) { return command(withInts("sha", {a, b})); }
int KtSerial::GetVerticalArea(int *a, int *b) { return queryTwo("gva", a, b); }
int KtSerial::SetVerticalArea(int a, int b) { return command(withInts("sva", {a, b})); }
int KtSerial::GetBinningFactor(int *v) { return queryInt("gbf", v); }
int KtSerial::SetBinningFactor(int v) { return command(withInts("sbf", {v})); }
int KtSerial::GetExposureControl(int *v) { return queryInt("gec", v); }
int KtSerial::SetExposureControl(int v) { return command(withInts("sec", {v})); }
int KtSerial::GetExposureTime(int *v) { return queryInt("get", v); }
int KtSerial::SetExposureTime(int v) { return command(withInts("set", {v})); }
int KtSerial::GetChannelMode(int *v) { return queryInt("gcm", v); }
int KtSerial::SetChannelMode(int v) { return command(withInts("scm", {v})); }
int KtSerial::GetTriggerMode(int *v) { return queryInt("gtm", v); }
int KtSerial::SetTriggerMode(int v) { return command(withInts("stm", {v})); }
int KtSerial::GetTriggerSource(int *v) { return queryInt("gts", v); }
int KtSerial::SetTriggerSource(int v) { return command(withInts("sts", {v})); }
int KtSerial::GetFrameNumber(int *v) { return queryInt("gfn", v); }
int KtSerial::SetFrameNumber(int v) { return command(withInts("sfn", {v})); }
int KtSerial::GetExposureSource(int *v) { return queryInt("ges", v); }
int KtSerial::SetExposureSource(int v) { return command(withInts("ses", {v})); }
int KtSerial::GetTriggerExposure(int *v) { return queryInt("gte", v); }
int KtSerial::SetTriggerExposure(int v) { return command(withInts("ste", {v})); }
int KtSerial::GetTriggerPolarity(int *v) { return queryInt("gtp", v); }
int KtSerial::SetTriggerPolarity(int v) { return command(withInts("stp", {v})); }
int KtSerial::GetAsyncReset(int *v) { return queryInt("gar", v); }
int KtSerial::SetAsyncReset(int v) { return command(withInts("sar", {v})); }

int KtSerial::GetAnalogGain(int channel, int *first, int *second) {
    const std::string text = withInts("gag", {channel});
    // Channel 0 reads two values into first and second; channel 1 reads into first, and any other
    // channel into second.
    if (channel == 0) return queryTwo(text, first, second);
    return queryInt(text.c_str(), channel == 1 ? first : second);
}
int KtSerial::SetAnalogGain(int channel, int gain) { return command(withInts("sag", {channel, gain})); }
int KtSerial::GetAnalogOffset(int channel, int *first, int *second) {
    const std::string text = withInts("gao", {channel});
    if (channel == 0) return queryTwo(text, first, second);
    return queryInt(text.c_str(), channel == 1 ? first : second);
}
int KtSerial::SetAnalogOffset(int channel, int offset) { return command(withInts("sao", {channel, offset})); }

int KtSerial::GetDataBits(int *v) { return queryInt("gdb", v); }
int KtSerial::SetDataBits(int v) { return command(withInts("sdb", {v})); }
int KtSerial::GetTestImage(int *v) { return queryInt("gti", v); }
int KtSerial::SetTestImage(int v) { return command(withInts("sti", {v})); }
int KtSerial::GetDefectCorrection(int *v) { return queryInt("gdc", v); }
int KtSerial::SetDefectCorrection(int v) { return command(withInts("sdc", {v})); }
int KtSerial::GetLUTSelect(int *v) { return queryInt("gls", v); }
int KtSerial::SetLUTSelect(int v) { return command(withInts("sls", {v})); }
// These take no value; only the answer prompt confirms them.
int KtSerial::GenerateFlatFieldData() { return command("gfd"); }
int KtSerial::SaveFlatFieldData() { return command("sfd"); }
int KtSerial::LoadFlatFieldData() { return command("lfd"); }
int KtSerial::GetFlatFieldIteration(int *v) { return queryInt("gfi", v); }
int KtSerial::SetFlatFieldIteration(int v) { return command(withInts("sfi", {v})); }
int KtSerial::GetFlatFieldCorrecton(int *v) { return queryInt("gfc", v); }
int KtSerial::SetFlatFieldCorrection(int v) { return command(withInts("sfc", {v})); }
int KtSerial::GetFlatFieldOffset(int *v) { return queryInt("gfo", v); }
int KtSerial::SetFlatFieldOffset(int v) { return command(withInts("sfo", {v})); }
int KtSerial::GetHorizontalFlip(int *v) { return queryInt("ghf", v); }
int KtSerial::SetHorizontalFlip(int v) { return command(withInts("shf", {v})); }
int KtSerial::GetImageInvert(int *v) { return queryInt("gii", v); }
int KtSerial::SetImageInvert(int v) { return command(withInts("sii", {v})); }
int KtSerial::GetStrobeOffset(int *v) { return queryInt("gso", v); }
int KtSerial::SetStrobeOffset(int v) { return command(withInts("sso", {v})); }
int KtSerial::GetStrobePolarity(int *v) { return queryInt("gsp", v); }
int KtSerial::SetStrobePolarity(int v) { return command(withInts("ssp", {v})); }
int KtSerial::GetConfigInitialization(int *v) { return queryInt("gci", v); }
int KtSerial::SetConfigInitialization(int v) { return command(withInts("sci", {v})); }
int KtSerial::LoadConfigFrom(int v) { return command(withInts("lcf", {v})); }
int KtSerial::SaveConfigTo(int v) { return command(withInts("sct", {v})); }

// Each getter returns its own member slot, so results of different getters do not overwrite each
// other.
const char *KtSerial::GetCameraTemperature() { return queryText("gct", temperature_); }
// Waits 100 ms between sending and reading.
const char *KtSerial::GetCamModelNumber() { return queryText("gmn", modelNumber_, 100); }
const char *KtSerial::GetMCUVersion() { return queryText("gmv", mcuVersion_); }
const char *KtSerial::GetFPGAVersion() { return queryText("gfv", fpgaVersion_); }

}  // namespace KTSDK
