// Answers of information commands with the GenTL buffer rules: size query without a buffer, copy with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "korto/gentl_types.h"

namespace gige {

/// A text with its terminator. Without a buffer: *size = length + 1. With one:
/// a *size below length + 1 gives `tooSmall`, else the text is copied and
/// *size = length + 1.
inline GC_ERROR answerText(std::string_view text, INFO_DATATYPE *type, void *buffer, size_t *size,
                           GC_ERROR tooSmall = GC_ERR_INVALID_PARAMETER) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    const size_t need = text.size() + 1;
    if (buffer) {
        if (*size < need) return tooSmall;
        std::memcpy(buffer, text.data(), text.size());
        static_cast<char *>(buffer)[text.size()] = '\0';
    }
    *type = INFO_DATATYPE_STRING;
    *size = need;
    return GC_ERR_SUCCESS;
}

/// A text field of fixed room (terminator included): the size is the room,
/// the copy is cut to fit it, and *size is left as the caller gave it.
inline GC_ERROR answerFixedText(std::string_view text, size_t room, INFO_DATATYPE *type, void *buffer,
                                size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    *type = INFO_DATATYPE_STRING;
    if (!buffer) {
        *size = room;
        return GC_ERR_SUCCESS;
    }
    if (*size < room) return GC_ERR_INVALID_PARAMETER;
    const size_t n = std::min(text.size(), room - 1);
    std::memcpy(buffer, text.data(), n);
    static_cast<char *>(buffer)[n] = '\0';
    return GC_ERR_SUCCESS;
}

/// A plain value of `bytes` bytes and the given data type.
inline GC_ERROR answerValue(const void *value, size_t bytes, INFO_DATATYPE dataType, INFO_DATATYPE *type,
                            void *buffer, size_t *size) {
    if (!type || !size) return GC_ERR_INVALID_PARAMETER;
    if (buffer) {
        if (*size < bytes) return GC_ERR_INVALID_PARAMETER;
        std::memcpy(buffer, value, bytes);
    }
    *type = dataType;
    *size = bytes;
    return GC_ERR_SUCCESS;
}

/// A port's description document at address 0. A reader may ask exactly the
/// document's length (as the URL gives it) or one more for the terminator.
inline GC_ERROR answerDocument(std::string_view document, void *buffer, size_t *size) {
    if (*size < document.size()) return GC_ERR_INVALID_PARAMETER;
    std::memcpy(buffer, document.data(), document.size());
    if (*size > document.size()) {
        static_cast<char *>(buffer)[document.size()] = '\0';
        *size = document.size() + 1;
    } else {
        *size = document.size();
    }
    return GC_ERR_SUCCESS;
}

}  // namespace gige
