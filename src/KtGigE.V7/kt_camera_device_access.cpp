// KtCamera: device memory through the transport port, and single text commands over the serial channel.
#include <cstring>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "sdk_runtime.h"

namespace KTSDK {

namespace {
// Size of the local buffer each serial reply is read into.
constexpr int kUartReplyBytes = 64;

// Maps port errors to results. Access denied becomes RESULT_ERROR_ACCESS_DENIED only for writes;
// reads get plain RESULT_ERROR, like any unlisted code.
RESULT memoryResult(GC_ERROR err, bool write) {
    switch (err) {
    case GC_ERR_SUCCESS: return RESULT_SUCCESS;
    case GC_ERR_INVALID_ADDRESS: return RESULT_ERROR_INVALID_ADDRESS;
    case GC_ERR_INVALID_PARAMETER: return RESULT_ERROR_INVALID_PARAMETER;
    case GC_ERR_INVALID_HANDLE: return RESULT_ERROR_INVALID_HANDLE;
    case GC_ERR_ACCESS_DENIED: return write ? RESULT_ERROR_ACCESS_DENIED : RESULT_ERROR;
    default: return RESULT_ERROR;
    }
}
}  // namespace

// *size is both input and output: the byte count to read going in, and the count the port reports
// coming out. It is written back even when the read fails. A negative count is rejected before the
// port is used.
RESULT KtCamera::ReadData(void *buffer, int64_t address, int64_t *size) {
    return detail::guarded("KTSDK::KtCamera::ReadData", __LINE__, RESULT_ERROR_EXCEPTION, [&] {
        if (!size || *size < 0) return RESULT_ERROR_INVALID_PARAMETER;
        size_t n = size_t(*size);
        GC_ERROR err = GCReadPort(impl_->device, uint64_t(address), buffer, &n);
        *size = int64_t(n);
        return memoryResult(err, false);
    });
}

// Uses *size in and out the same way as ReadData; since it is unsigned, no sign check is needed.
RESULT KtCamera::WriteData(void *buffer, int64_t address, uint64_t *size) {
    return detail::guarded("KTSDK::KtCamera::WriteData", __LINE__, RESULT_ERROR_EXCEPTION, [&] {
        if (!size) return RESULT_ERROR_INVALID_PARAMETER;
        size_t n = size_t(*size);
        GC_ERROR err = GCWritePort(impl_->device, uint64_t(address), buffer, &n);
        *size = n;
        return memoryResult(err, true);
    });
}

// Runs outside the exception guard. Sends one command, then reads a reply only to learn whether
// the exchange succeeded; the reply text is discarded.
RESULT KtCamera::SetUARTCustomCommand(const char *cpCommand) {
    constexpr const char *kFn = "KTSDK::KtCamera::SetUARTCustomCommand";
    if (!cpCommand) {
        SDK_LOG(1, kFn, "cpCommand is invalid");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (!*cpCommand) {
        SDK_LOG(1, kFn, "cpCommand is empty");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    KtSerial &serial = impl_->serial;
    // The serial channel is pointed at the current device before every command.
    serial.SetCamHandle(impl_->device);
    int r = serial.WriteData(cpCommand);
    if (r == GC_ERR_INVALID_PARAMETER) {
        SDK_LOG(1, kFn, "m_Serial.WriteData returned RESULT_ERROR_INVALID_PARAMETER");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (r != GC_ERR_SUCCESS) {
        SDK_LOG(1, kFn, "m_Serial.WriteData returned not success. Ret(%d)", r);
        return RESULT_ERROR;
    }
    char reply[kUartReplyBytes];
    r = serial.ReadData(reply, sizeof reply);
    if (r == GC_ERR_INVALID_PARAMETER) {
        SDK_LOG(1, kFn, "m_Serial.ReadData returned GC_ERR_INVALID_PARAMETER");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (r != GC_ERR_SUCCESS) {
        SDK_LOG(1, kFn, "m_Serial.ReadData returned not success. Ret(%d)", r);
        return RESULT_ERROR;
    }
    return RESULT_SUCCESS;
}

// Sends the command and returns its reply in cpArg. *cbpArgSize is the buffer size going in and
// the reply length coming out.
RESULT KtCamera::GetUARTCustomCommand(const char *cpCommand, char *cpArg, uint64_t *cbpArgSize) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetUARTCustomCommand";
    if (!cpCommand) {
        SDK_LOG(1, kFn, "cpCommand is invalide");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (!*cpCommand) {
        SDK_LOG(1, kFn, "cpCommand is empty");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (!cpArg) {
        SDK_LOG(1, kFn, "cpArg is invalid");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (!cbpArgSize) return RESULT_ERROR_INVALID_PARAMETER;
    KtSerial &serial = impl_->serial;
    serial.SetCamHandle(impl_->device);
    int r = serial.WriteData(cpCommand);
    if (r == GC_ERR_INVALID_PARAMETER) {
        SDK_LOG(1, kFn, "m_Serial.WriteData(%s) returned GC_ERR_INVALID_PARAMETER", cpCommand);
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (r != GC_ERR_SUCCESS) {
        SDK_LOG(1, kFn, "m_Serial.WriteData(%s) returned %d", cpCommand, r);
        return RESULT_ERROR;
    }
    // The buffer is zeroed so strnlen stops at the reply's end, and never past 64 bytes.
    char reply[kUartReplyBytes] = {};
    r = serial.ReadData(reply, sizeof reply);
    // A failed read counts as an empty reply. cpArg is still zeroed and *cbpArgSize set to 0
    // before the error code is returned.
    const size_t n = r == GC_ERR_SUCCESS ? strnlen(reply, sizeof reply) : 0;
    // For the reply "OK" (n is 2) with *cbpArgSize 16, 16 bytes are zeroed, 2 are copied and the
    // size becomes 2. With *cbpArgSize 1, nothing is written and INSUFFICIENT_RESOURCES is
    // returned.
    if (*cbpArgSize < n) {
        SDK_LOG(1, kFn, "*cbpArgSize(%d) >= (int)strlen(pchRecv)(%d)", int(*cbpArgSize), int(n));
        return RESULT_ERROR_INSUFFICIENT_RESOURCES;
    }
    // The reply is terminated only when the caller's buffer is longer than it.
    std::memset(cpArg, 0, size_t(*cbpArgSize));
    std::memcpy(cpArg, reply, n);
    *cbpArgSize = n;
    SDK_LOG(2, kFn, "cpArg(%.*s) *cbpArgSize(%d)", int(n), cpArg, int(n));
    if (r == GC_ERR_INVALID_PARAMETER) {
        SDK_LOG(1, kFn, "m_Serial.ReadData returned RESULT_ERROR_INVALID_PARAMETER");
        return RESULT_ERROR_INVALID_PARAMETER;
    }
    if (r != GC_ERR_SUCCESS) {
        SDK_LOG(1, kFn, "m_Serial.ReadData returned not success Ret(%d)", r);
        return RESULT_ERROR;
    }
    return RESULT_SUCCESS;
}

}  // namespace KTSDK
