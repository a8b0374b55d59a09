// The description-file URL of a transport port: "local:", "file:" and "http:" forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kortoops {

/// What a description URL names. Only one of isLocal, isFile and isWeb is set.
struct DescriptionUrl {
    bool isLocal = false;
    bool isZip = false;
    bool isFile = false;
    bool isWeb = false;
    std::string fileName;  // local: the file name in device memory
    std::string filePath;  // file: everything after the colon
    uint64_t address = 0;
    uint64_t length = 0;
};

/// How the address field of a local URL is read.
enum class UrlAddressForm {
    Hex32,       // GigE Vision and USB3 Vision: unsigned 32-bit hexadecimal
    SignedHex64  // CoaXPress: signed 64-bit hexadecimal; a file path starts eight characters in
};

/// Parses a URL as GCGetPortURL hands it. Unlike nodemap::parseDeviceUrl (which
/// takes only "Local:" and any-case ".zip") this follows the operators' grammar:
/// the scheme compared without case; "local" as file;address;length with both
/// numbers hexadecimal up to the first other character (so a trailing
/// "?SchemaVersion=1.0.0" is ignored) and ".zip" tested with its case; "file"
/// handing back the rest; "http" recognised (the caller refuses it). Returns
/// false for any other scheme.
bool parseDescriptionUrl(std::string_view url, DescriptionUrl &out, UrlAddressForm form = UrlAddressForm::Hex32);

}  // namespace kortoops
