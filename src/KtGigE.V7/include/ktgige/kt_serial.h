// KtSerial: the camera's text command channel (its UART) over device registers, and its commands.
#pragma once

#include <cstddef>
#include <string>

#include "shared/export.h"

namespace KTSDK {

/// A command goes out through the transmit register as one line ended by a
/// carriage return; the answer comes back through the receive registers and
/// ends with the prompt ">". Its value is the answer's second line.
/// One caller at a time per object; channels of different cameras share nothing.
class QS_EXPORT KtSerial {
public:
    KtSerial() = default;

    void SetCamHandle(void *handle) { handle_ = handle; }
    void *GetCamHandle() const { return handle_; }
    /// The GC_ERROR of the last command (0 after success).
    int GetLastResult() const { return lastResult_; }

    /// Sends one command line. 1 without a handle or text; else the write's GC_ERROR.
    int WriteData(const char *text);
    /// Receives one answer's value into out (size bytes with the terminator).
    /// -1001 without a handle, on time-out (2000 ms) or on a malformed answer;
    /// GC_ERR_BUFFER_TOO_SMALL (-1016) when the value does not fit, with out left empty.
    int ReadData(char *out, int size);

    /// Writes the trigger timing register: max(1, value / 100 * 256) + 17. 1 on success.
    int Send_GTrigger(int value);

    // Command operations: 1 when the command and its answer went through,
    // 0 otherwise (the code is kept as the last result).
    int GetReadoutMode(int *mode);
    int SetReadoutMode(int mode);
    int GetHorizontalArea(int *first, int *second);
    int SetHorizontalArea(int first, int second);
    int GetVerticalArea(int *first, int *second);
    int SetVerticalArea(int first, int second);
    int GetBinningFactor(int *factor);
    int SetBinningFactor(int factor);
    int GetExposureControl(int *mode);
    int SetExposureControl(int mode);
    int GetExposureTime(int *time);
    int SetExposureTime(int time);
    int GetChannelMode(int *mode);
    int SetChannelMode(int mode);
    int GetTriggerMode(int *mode);
    int SetTriggerMode(int mode);
    int GetTriggerSource(int *source);
    int SetTriggerSource(int source);
    int GetFrameNumber(int *count);
    int SetFrameNumber(int count);
    int GetExposureSource(int *source);
    int SetExposureSource(int source);
    int GetTriggerExposure(int *value);
    int SetTriggerExposure(int value);
    int GetTriggerPolarity(int *polarity);
    int SetTriggerPolarity(int polarity);
    int GetAsyncReset(int *on);
    int SetAsyncReset(int on);
    /// Channel 0: two values; channel 1: one value into first; others: one value into second.
    int GetAnalogGain(int channel, int *first, int *second);
    int SetAnalogGain(int channel, int gain);
    int GetAnalogOffset(int channel, int *first, int *second);
    int SetAnalogOffset(int channel, int offset);
    int GetDataBits(int *bits);
    int SetDataBits(int bits);
    int GetTestImage(int *pattern);
    int SetTestImage(int pattern);
    int GetDefectCorrection(int *on);
    int SetDefectCorrection(int on);
    int GetLUTSelect(int *table);
    int SetLUTSelect(int table);
    int GenerateFlatFieldData();
    int SaveFlatFieldData();
    int LoadFlatFieldData();
    int GetFlatFieldIteration(int *count);
    int SetFlatFieldIteration(int count);
    int GetFlatFieldCorrecton(int *on);
    int SetFlatFieldCorrection(int on);
    int GetFlatFieldOffset(int *offset);
    int SetFlatFieldOffset(int offset);
    int GetHorizontalFlip(int *on);
    int SetHorizontalFlip(int on);
    int GetImageInvert(int *on);
    int SetImageInvert(int on);
    int GetStrobeOffset(int *offset);
    int SetStrobeOffset(int offset);
    int GetStrobePolarity(int *polarity);
    int SetStrobePolarity(int polarity);
    int GetConfigInitialization(int *set);
    int SetConfigInitialization(int set);
    int LoadConfigFrom(int set);
    int SaveConfigTo(int set);
    /// Text getters: valid until the next call of the same getter on this object; null on failure.
    const char *GetCameraTemperature();
    const char *GetCamModelNumber();
    const char *GetMCUVersion();
    const char *GetFPGAVersion();

private:
    int WriteDataInner(const char *text);
    int ReadDataInner(char *out, int size);
    int clSerialWrite(const char *data, size_t length);
    int clSerialRead(char *out, size_t capacity, size_t requested, size_t *received);
    static int Align32(unsigned value, unsigned alignment, bool up);

    int command(const std::string &text);
    int query(const std::string &text, std::string *value, int waitMs = 0);
    int queryInt(const char *text, int *value);
    int queryTwo(const std::string &text, int *first, int *second);
    const char *queryText(const char *text, std::string &slot, int waitMs = 0);

    void *handle_ = nullptr;
    int lastResult_ = 0;
    std::string temperature_, modelNumber_, mcuVersion_, fpgaVersion_;
};

}  // namespace KTSDK
