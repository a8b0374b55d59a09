// Texts of the unit drivers: wide out-texts, firmware versions, dotted addresses and the address check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ktr8cam/kt_r8cam.h"

namespace ktr8cam {

/// Copies UTF-8 text into a wide buffer: at most `maxChars` characters and a terminator.
void toWide(const std::string &utf8, wchar_t *out, size_t maxChars);
/// A terminated wide text as UTF-8; empty for null.
std::string fromWide(const wchar_t *text);

/// The MCU and FPGA versions of a DeviceVersion text ("M: 1.2.3 F: 4.5.6"): blanks removed, the MCU
/// version between "M:" and "F:", the FPGA version after "F:", each split at dots into up to three
/// numbers; missing numbers stay 0.
void splitFirmwareVersion(const std::string &deviceVersion, TVERSION_INFO &mcu, TVERSION_INFO &fpga);

/// Whether a device address passes a unit's check against its adapter: in every octet whose mask text is
/// exactly "255" the device's octet text equals the host's, and every device octet lies in the range.
bool isValidIp(const std::string &mask, const std::string &host, const std::string &device,
               const TDEVICE_IP_RANGE &range);

/// A 32-bit address, most significant byte first, as "%d.%d.%d.%d".
std::string dottedAddress(uint32_t value);
/// The low six bytes of a 48-bit MAC address, most significant first, as "%02X:%02X:...".
std::string macText(uint64_t value);
/// A decimal text's leading number (as a text-to-integer conversion reads it); 0 when there is none.
int64_t decimalValue(const std::string &text);

}  // namespace ktr8cam
