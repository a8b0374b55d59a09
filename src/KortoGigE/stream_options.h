// Settings and per-adapter stream options in the key store, under the module's KortoData key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gige {

constexpr const char *kKortoDataKey = "HKEY_CURRENT_USER\\Software\\Kestrana\\Kestrana\\KortoData";

/// The stream options of one adapter and the adapter's name: the five the
/// filter driver always had, and whether streams bypass the kernel (AF_XDP).
struct StreamOptions {
    uint32_t maxImageTimeMs = 10000;
    uint32_t maxRetransTimeMs = 200;
    int32_t usePacketRetrans = 1;
    int32_t usePacketRetransFrequency = 0;
    int32_t useRetransFuncForLagMode = 0;
    int32_t useKernelBypass = 0;
    std::string adapterName;
};

/// Opens (creating when missing) the KortoData key chain; false when the store refuses.
bool openKortoDataKey();
/// A setting's stored bytes; none when missing or the key cannot be opened.
std::optional<std::vector<uint8_t>> readSetting(std::string_view name);
/// Stores a setting as a 4-byte little-endian binary value; false when the key cannot be opened.
bool writeSetting(std::string_view name, uint32_t value);

/// Value names of the stream options in the adapter's subkey.
constexpr const char *kStreamMaxImageTime = "StreamMaxImageTime";
constexpr const char *kStreamMaxRetransTime = "StreamMaxRetransTime";
constexpr const char *kStreamPacketRetrans = "StreamPacketRetrans";
constexpr const char *kStreamPacketRetransFrequency = "StreamPacketRetransFrequency";
constexpr const char *kStreamPacketRetransTypeForLag = "StreamPacketRetransTypeForLAG";
constexpr const char *kStreamKernelBypass = "StreamKernelBypass";

/// Writes all options of an adapter; -1009 for an empty name, else 0
/// (store failures are not reported).
int setAdapterStreamOptions(std::string_view adapterName, const StreamOptions &options);
/// Writes one option (one of the names above); same results.
int setAdapterStreamOption(std::string_view adapterName, const char *valueName, uint32_t value);
/// Reads an adapter's options, creating its empty subkey when missing; missing
/// values read 0, a missing or zero image / resend time its default. The name
/// field of `out` is left alone; when the store refuses, `out` is unchanged.
int readAdapterStreamOptions(std::string_view adapterName, StreamOptions &out);
/// Every stored adapter's options, in the store's order.
std::vector<StreamOptions> storedStreamOptions();
/// Deletes the subkeys of the listed adapters.
void removeStreamOptions(const std::vector<StreamOptions> &list);
/// Makes the stored set exactly one subkey per present adapter: stored values
/// survive, new adapters get the defaults, vanished adapters lose theirs.
void rebuildStreamOptions(const std::vector<std::string> &presentAdapterNames);

}  // namespace gige
