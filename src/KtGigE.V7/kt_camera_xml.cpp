// KtCamera: the description file out of the device, and the node map built from it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "description_url.h"
#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "nodemap/text_encoding.h"
#include "sdk_runtime.h"
#include "shared/gentl_error.h"
#include "zip_memory.h"

namespace KTSDK {

namespace {

// Larger than any description file a camera carries; a length beyond it is a
// corrupt URL, not a file to allocate for.
constexpr uint64_t kMaxDescriptionBytes = 32u << 20;
// One port read stays within what a single GVCP READMEM carries.
constexpr size_t kReadChunk = 512;

// Stops at the first zero unit or when fewer than two bytes remain, so an odd trailing byte is
// dropped. A high surrogate followed by a low one combines, so D83D DE00 gives 0x1F600. A high
// surrogate with no low one after it, or a lone low surrogate, becomes U+FFFD.
std::string utf16leToUtf8(const uint8_t *data, size_t bytes) {
    std::string out;
    out.reserve(bytes * 2);
    size_t i = 0;
    auto unit = [&](size_t k) { return uint32_t(data[k]) | uint32_t(data[k + 1]) << 8; };
    while (i + 1 < bytes) {
        uint32_t cp = unit(i);
        i += 2;
        if (cp == 0) break;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < bytes) {
            uint32_t low = unit(i);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        nodemap::appendUtf8(out, cp);
    }
    return out;
}

}  // namespace

// Reads the raw description file from the port address that the URL names. On success it returns
// 1, with *xml holding a new[] buffer the caller must delete[], size set to the file's length and
// zipped set. Otherwise it returns 0, and *xml is null whenever xml was given.
int KtCamera::GetXML(void *device, char **xml, uint64_t &size, int &zipped) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetXML";
    return detail::guarded<int>(kFn, __LINE__, 0, [&]() -> int {
        zipped = 0;
        if (!xml) return 0;
        *xml = nullptr;
        char url[260] = {};
        size_t urlSize = sizeof url;
        GC_ERROR err = GCGetPortURL(device, url, &urlSize);
        if (err != GC_ERR_SUCCESS) {
            SDK_LOG(1, kFn, "GCGetURL returned Ret[%s]", FormatGenTLError(err));
            return 0;
        }
        url[sizeof url - 1] = '\0';
        auto parsed = detail::parseDescriptionUrl(url);
        if (!parsed) {
            SDK_LOG(1, kFn, "strstr( %s, local ) not matched.", url);
            return 0;
        }
        if (parsed->length == 0 || parsed->length > kMaxDescriptionBytes) {
            SDK_LOG(1, kFn, "description file length %llu in \"%s\" is not readable",
                    static_cast<unsigned long long>(parsed->length), url);
            return 0;
        }
        // Reads whole four-byte units, so a length of 10 reads 12 bytes. The one extra byte takes
        // a terminator placed right after the file's own length.
        const uint64_t rounded = (parsed->length + 3) & ~uint64_t(3);
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[rounded + 1]);
        if (!buffer) throw std::bad_alloc();
        for (uint64_t done = 0; done < rounded;) {
            // Each read is at most kReadChunk bytes, so 1300 bytes go as 512, 512 and 276.
            size_t piece = size_t(std::min<uint64_t>(kReadChunk, rounded - done));
            size_t got = piece;
            err = GCReadPort(device, parsed->address + done, buffer.get() + done, &got);
            if (err != GC_ERR_SUCCESS || got != piece) {
                // A file with a hole in it would load as something else.
                SDK_LOG(1, kFn, "GCReadPort at 0x%llX returned Ret[%s]",
                        static_cast<unsigned long long>(parsed->address + done), FormatGenTLError(err));
                return 0;
            }
            done += piece;
        }
        buffer[parsed->length] = '\0';
        zipped = parsed->zipped ? 1 : 0;
        size = parsed->length;
        *xml = buffer.release();
        return 1;
    });
}

// Returns the description as UTF-8 text, inflating a zipped file first. Any failure gives an empty
// string.
std::string KtCamera::GetXML(void *device, int) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetXML";
    return detail::guarded<std::string>(kFn, __LINE__, std::string(), [&]() -> std::string {
        char *raw = nullptr;
        uint64_t size = 0;
        int zipped = 0;
        if (GetXML(device, &raw, size, zipped) == 0) return {};
        std::unique_ptr<char[]> owner(raw);
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(raw), reinterpret_cast<uint8_t *>(raw) + size);
        // The raw buffer is freed once its bytes are copied; only the vector is used from here on.
        owner.reset();
        if (zipped) {
            detail::ZipResult z = detail::inflateFirstItem(bytes);
            switch (z.failedAt) {
            case detail::ZipStage::Ok:
                break;
            case detail::ZipStage::Open:
                SDK_LOG(1, kFn, "OpenZip is invalid pointer. Invalid zipped XML");
                break;
            case detail::ZipStage::ItemInfo:
                SDK_LOG(1, kFn, "GetZipItem returned not OK. Ret(%d)", z.code);
                break;
            case detail::ZipStage::Inflate:
                SDK_LOG(1, kFn, "UnzipItem returned not OK. Ret(%d)", z.code);
                break;
            }
            if (z.failedAt != detail::ZipStage::Ok) {
                SDK_LOG(1, kFn, "The XML file is invalid. Check the xml file.");
                return {};
            }
            bytes = std::move(z.bytes);
        }
        // A UTF-16LE byte-order mark means the text is converted, a UTF-8 mark is dropped, and any
        // other text is returned byte for byte.
        if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            SDK_LOG(2, kFn, "UTF header of xml - 0xff 0xfe");
            return utf16leToUtf8(bytes.data() + 2, bytes.size() - 2);
        }
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            SDK_LOG(2, kFn, "UTF header of xml - 0xef 0xbb 0xbf");
            return std::string(bytes.begin() + 3, bytes.end());
        }
        SDK_LOG(2, kFn, "UTF header of xml - unrecognized");
        return std::string(bytes.begin(), bytes.end());
    });
}

// Discards the old map and property list before anything else, so any failure below leaves the
// camera with no node map at all. Messages are logged under the OpenCamera name.
RESULT KtCamera::AttachNodeMap(const char *xml, uint64_t size, int zipped, nodemap::Port *port) {
    constexpr const char *kFn = "KTSDK::KtCamera::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        c.destroyNodeMap();
        c.properties.clear();
        if (!xml || size == 0) return RESULT_ERROR_INVALID_PARAMETER;
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(xml), size_t(size));
        // Cameras pad the stored text with zeros up to the URL's length; the
        // text ends at the first zero (UTF-16 text is all zeros and letters).
        const bool utf16 = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
        // Plain text is cut at its first zero byte, so 12 bytes holding "<a/>" and zero padding
        // load as the 4-byte "<a/>". Zipped and UTF-16 data keep their full size.
        if (!zipped && !utf16) bytes = bytes.first(strnlen(xml, size_t(size)));
        auto loaded = zipped ? nodemap::NodeMap::loadZipped(bytes) : nodemap::NodeMap::load(bytes);
        if (!loaded) {
            SDK_LOG(1, kFn, "description file not loaded: %s", loaded.error().text.c_str());
            return RESULT_ERROR_KTCAMERA_GETXML;
        }
        auto map = std::make_unique<nodemap::NodeMap>(std::move(*loaded));
        // The map connects to "Device" when it has such a node, and otherwise to "CameraPort".
        // Without a port the map is kept unconnected, and mapPort records whatever was passed,
        // null included.
        const char *portName = map->node("Device") ? "Device" : "CameraPort";
        if (port) {
            nodemap::Status s = map->connect(port, portName);
            if (!s) {
                SDK_LOG(1, kFn, "port \"%s\" not connected: %s", portName, s.error().text.c_str());
                return RESULT_ERROR_KTCAMERA_GETXML;
            }
        }
        c.nodeMap = std::move(map);
        c.mapPort = port;
        if (!c.device) LoadPropertyList();  // an opened device builds its list as the open's last step
        return RESULT_SUCCESS;
    });
}

}  // namespace KTSDK
