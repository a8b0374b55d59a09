// Helpers of the front's exports: event-log records, refusals, the last error, class dispatch.
#pragma once

#include <cstdint>

#include "handle_registry.h"
#include "korto/gentl_types.h"
#include "korto/korto_interfaces.h"

namespace korto {

enum RecordLevel : int { kError = 1, kWarning = 2, kInformation = 4 };

constexpr char kModuleName[] = "Korto.V7.DLL";
constexpr char kGenTLSourceFile[] = "GenTL_v1_3";
constexpr char kFactorySourceFile[] = "KortoFactory";

/// A record of an export: source file "GenTL_v1_3", function
/// "GenICam::Client::<exportName>". Dropped while the library is not initialised.
void record(int level, const char *exportName, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
/// A record with an explicit source file and qualified function name.
void recordAt(int level, const char *sourceFile, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

/// Stores the calling thread's last error (text cut at 510 characters) and returns the code.
GC_ERROR setLastGCError(GC_ERROR code, const char *text);
void clearLastGCError();
struct LastError {
    GC_ERROR code = 0;
    char text[512] = {};
};
const LastError &lastGCError();

/// A refused call: an error record, the last error when leText is given, and
/// GC_ERR_INVALID_PARAMETER.
GC_ERROR refuse(const char *exportName, int line, const char *leText, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

/// What an export answers when a module (or the front) throws.
GC_ERROR unexpectedException(const char *exportName, int line);

/// A pointer as the records print it.
inline unsigned pointerBits(const void *p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

/// The object behind a live handle when it is of class T, else null.
template <class T> T *as(void *handle) {
    return HandleRegistry::contains(handle) ? fromHandle<T>(handle) : nullptr;
}

/// Calls f with the handle's object as the first class of Ts it is; false
/// when it is none of them (or null).
template <class T, class... Rest, class F> bool dispatchTo(CObject *object, F &f, GC_ERROR &result) {
    if (auto *p = dynamic_cast<T *>(object)) {
        result = f(p);
        return true;
    }
    if constexpr (sizeof...(Rest) > 0)
        return dispatchTo<Rest...>(object, f, result);
    else
        return false;
}
template <class... Ts, class F> bool dispatch(void *handle, F &&f, GC_ERROR &result) {
    if (!HandleRegistry::contains(handle)) return false;
    return dispatchTo<Ts...>(static_cast<CObject *>(handle), f, result);
}

/// strlen bounded to `limit` (identifiers are refused from a fixed length on).
size_t boundedLength(const char *text, size_t limit);

} // namespace korto

#define KORTO_RECORD(level, ...) ::korto::record(level, __func__, __LINE__, __VA_ARGS__)
#define KORTO_REFUSE(...) ::korto::refuse(__func__, __LINE__, nullptr, __VA_ARGS__)
#define KORTO_REFUSE_LE(leText, ...) ::korto::refuse(__func__, __LINE__, leText, __VA_ARGS__)
/// Closes a function-try-block: no exception leaves an export.
#define KORTO_CATCH                                                                                          \
    catch (...) {                                                                                            \
        return ::korto::unexpectedException(__func__, __LINE__);                                             \
    }
