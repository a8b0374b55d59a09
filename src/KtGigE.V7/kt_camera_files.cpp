// KtCamera: device files read and written in one call, and the state of the file-access features.
#include <cstring>
#include <string>

#include "guard.h"
#include "kt_camera_impl.h"
#include "nodemap/device_file.h"
#include "sdk_runtime.h"

namespace KTSDK {

// Moves whole device files through the node map's file-access features. ReadFileStream fills
// exactly size bytes of the caller's buffer, and WriteFileStream writes size bytes. Each opens a
// DeviceFile, transfers the data and then closes the file even after a transfer error; a close
// failure is reported ahead of a transfer failure. GetFileAccessControlStatus appends the current
// text of seven file-access features to a caller's string by calling GetCustomCommand for each.
RESULT KtCamera::ReadFileStream(const char *fileName, char *buffer, uint64_t &size) {
    constexpr const char *kFn = "KTSDK::KtCamera::ReadFileStream";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        if (!fileName || !buffer || size == 0) return RESULT_ERROR_INVALID_PARAMETER;
        auto file = nodemap::DeviceFile::open(*map, fileName, nodemap::FileOpenMode::Read);
        if (!file) {
            SDK_LOG(1, kFn, "%s", file.error().text.c_str());
            return RESULT_ERROR_FILE_STREAM_OPEN_FAILURE;
        }
        bool read = true;
        std::span<uint8_t> rest(reinterpret_cast<uint8_t *>(buffer), size_t(size));
        // Reads repeat until the buffer is full, because one read may return fewer bytes than
        // asked. A zero-byte read means the file ended early, so asking for 4096 bytes of a
        // 1000-byte file gives RESULT_ERROR_FILE_STREAM_READ_FAILURE.
        while (!rest.empty()) {
            auto got = file->read(rest);
            if (!got) {
                SDK_LOG(1, kFn, "%s", got.error().text.c_str());
                read = false;
                break;
            }
            if (*got == 0) {
                SDK_LOG(1, kFn, "%s holds fewer than %llu bytes", fileName,
                        static_cast<unsigned long long>(size));
                read = false;
                break;
            }
            rest = rest.subspan(*got);
        }
        // Close runs after a failed read as well; a close error outranks the read result.
        nodemap::Status closed = file->close();
        if (!closed) {
            SDK_LOG(1, kFn, "%s", closed.error().text.c_str());
            return RESULT_ERROR_FILE_STREAM_CLOSE_FAILURE;
        }
        return read ? RESULT_SUCCESS : RESULT_ERROR_FILE_STREAM_READ_FAILURE;
    });
}

RESULT KtCamera::WriteFileStream(const char *fileName, const char *data, uint64_t size) {
    constexpr const char *kFn = "KTSDK::KtCamera::WriteFileStream";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        if (!fileName || !data || size == 0) return RESULT_ERROR_INVALID_PARAMETER;
        nodemap::INode *exec = map->node("FileOperationExecute");
        if (!exec) return RESULT_ERROR_XML_NOT_EXIST_NODE;
        // A missing or not-implemented FileOperationExecute stops the write before any open; other
        // access modes go on to open.
        if (exec->accessMode() == nodemap::AccessMode::NI) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        auto file = nodemap::DeviceFile::open(*map, fileName, nodemap::FileOpenMode::Write);
        if (!file) {
            SDK_LOG(1, kFn, "%s", file.error().text.c_str());
            return RESULT_ERROR_FILE_STREAM_OPEN_FAILURE;
        }
        nodemap::Status written =
            file->write(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(data), size_t(size)));
        if (!written) SDK_LOG(1, kFn, "%s", written.error().text.c_str());
        nodemap::Status closed = file->close();
        if (!closed) {
            SDK_LOG(1, kFn, "%s", closed.error().text.c_str());
            return RESULT_ERROR_FILE_STREAM_CLOSE_FAILURE;
        }
        return written ? RESULT_SUCCESS : RESULT_ERROR_FILE_STREAM_WRITE_FAILURE;
    });
}

RESULT KtCamera::GetFileAccessControlStatus(char *text) {
    return detail::guardedResult("KTSDK::KtCamera::GetFileAccessControlStatus", __LINE__, [&]() -> RESULT {
        // A null text is not an error; nothing is written.
        if (!text) return RESULT_SUCCESS;
        std::string report;
        for (const char *feature :
             {"FileOperationSelector", "FileAccessOffset", "FileAccessLength", "FileOperationStatus",
              "FileOperationResult", "FileOpenMode", "FileSize"}) {
            // Each value is read into 512 bytes, so a value whose text does not fit shows as
            // "Failed to get data".
            char value[512] = {};
            uint64_t size = sizeof value;
            const bool ok =
                GetCustomCommand(feature, value, &size, GET_CUSTOM_COMMAND_VALUE) == RESULT_SUCCESS;
            report += feature;
            report += " : ";
            report += ok ? value : "Failed to get data";
            report += '\n';
        }
        // The report is appended with strcat, so text must already hold a NUL-terminated string
        // and have room for all seven lines.
        std::strcat(text, report.c_str());
        return RESULT_SUCCESS;
    });
}

}  // namespace KTSDK
