// Features of an open camera as text, the way the unit drivers write and read them.
#include "feature_io.h"

#include <cstring>
#include <vector>

namespace ktr8cam {

KTSDK::RESULT writeFeature(KTSDK::KtCamera *camera, const char *name, const char *value, bool verify) {
    if (!camera) return KTSDK::RESULT_ERROR;
    return camera->SetCustomCommand(name, value, 0, true, verify);
}

std::optional<std::string> readFeature(KTSDK::KtCamera *camera, const char *name, size_t capacity) {
    if (!camera) return std::nullopt;
    std::vector<char> buffer(capacity + 1, 0);
    uint64_t size = capacity;
    if (camera->GetCustomCommand(name, buffer.data(), &size, KTSDK::GET_CUSTOM_COMMAND_VALUE) !=
        KTSDK::RESULT_SUCCESS)
        return std::nullopt;
    return std::string(buffer.data(), strnlen(buffer.data(), capacity));
}

}  // namespace ktr8cam
