// Data-stream exports: buffers, acquisition, stream and buffer information.
#include "front_common.h"
#include "korto/korto.h"

using namespace korto;

// Declares a local IDataStream pointer under the given name and returns the refusal from the
// enclosing export when as<IDataStream> gives null; because it declares a variable, it can be
// expanded only once per scope.
#define STREAM_OR_REFUSE(stream, handle)                                                                     \
    IDataStream *stream = as<IDataStream>(handle);                                                           \
    if (!stream) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DS handle is invalid")

// The handle is checked before the two pointers, so a bad handle is reported even when the
// pointers are null too; iSize and pPrivate go to the module as given, including a size of zero.
GC_ERROR DSAnnounceBuffer(DS_HANDLE hDataStream, void *pBuffer, size_t iSize, void *pPrivate,
                          BUFFER_HANDLE *phBuffer) try {
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DS handle is invalid.");
    if (!pBuffer) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    if (!phBuffer) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: phBuffer is NULL.");
    return stream->AnnounceBuffer(pBuffer, iSize, pPrivate, phBuffer);
}
// KORTO_CATCH supplies the handlers of the function-try-block opened by the try after the
// parameter list, so each export's exceptions, from the checks or the module call, are dealt with
// there.
KORTO_CATCH

GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void *pPrivate,
                                  BUFFER_HANDLE *phBuffer) try {
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: DS handle is invalid.");
    if (!phBuffer) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: phBuffer is NULL.");
    // Unlike DSAnnounceBuffer there is no caller buffer to check; only phBuffer must be non-null
    // before the call.
    return stream->AllocAndAnnounceBuffer(iSize, pPrivate, phBuffer);
}
KORTO_CATCH

GC_ERROR DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->FlushQueue(iOperation);
}
KORTO_CATCH

GC_ERROR DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->StartAcquisition(iStartFlags, iNumToAcquire);
}
KORTO_CATCH

GC_ERROR DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->StopAcquisition(iStopFlags);
}
KORTO_CATCH

GC_ERROR DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                   size_t *piSize) try {
    // The first text passed to KORTO_REFUSE_LE, shared by the null-handle and wrong-class refusals
    // below.
    constexpr char kLe[] = "DSGetInfo() hDataStream is invalid";
    // A null handle is refused first, with its own text, but a non-null handle of the wrong class
    // is caught only after piType and piSize pass, so a bad handle with a null piType reports the
    // piType refusal.
    if (!hDataStream) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER: hDataStream is NULL.");
    if (!piType)
        return KORTO_REFUSE_LE("DSGetInfo() piType is invalid",
                               "GC_ERR_INVALID_PARAMETER : piType is invalid pointer (%X)",
                               pointerBits(piType));
    if (!piSize)
        return KORTO_REFUSE_LE("DSGetInfo() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER : piSize is invalid (%X)", pointerBits(piSize));
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER : hDataStream is invalid.");
    // pBuffer may be null and reaches the module unchanged, as does iInfoCmd; only the type and
    // size pointers are required here.
    return stream->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE *phBuffer) try {
    constexpr char kLe[] = "DSGetBufferID() hDataStream is invalid";
    // Same order as DSGetInfo: null handle, then phBuffer, then the class of the handle; iIndex is
    // not range-checked here.
    if (!hDataStream) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER : hDataStream is NULL.");
    if (!phBuffer)
        return KORTO_REFUSE_LE("DSGetBufferID() phBuffer is invalid",
                               "GC_ERR_INVALID_PARAMETER: phBuffer is NULL.");
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER : hDataStream is invalid.");
    return stream->GetBufferID(iIndex, phBuffer);
}
KORTO_CATCH

GC_ERROR DSClose(DS_HANDLE hDataStream) try {
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream)
        return KORTO_REFUSE_LE("DSClose() hDataStream is invalid",
                               "GC_ERR_INVALID_PARAMETER : DS handle is invalid.");
    // The handle leaves the registry only when the module reports success, so after a failed close
    // it stays registered; removeTree also forgets every handle registered with this stream as its
    // parent.
    const GC_ERROR r = stream->Close();
    if (r == GC_ERR_SUCCESS) HandleRegistry::removeTree(hDataStream);
    return r;
}
KORTO_CATCH

GC_ERROR DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void **pBuffer, void **pPrivate) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->RevokeBuffer(hBuffer, pBuffer, pPrivate);
}
KORTO_CATCH

GC_ERROR DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) try {
    constexpr char kLe[] = "DSQueueBuffer() hDataStream is invalid";
    if (!hDataStream) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER : hDataStream is NULL.");
    // hBuffer is only tested for null; whether it belongs to this stream is left to the module.
    if (!hBuffer)
        return KORTO_REFUSE_LE("DSQueueBuffer() hBuffer is invalid",
                               "GC_ERR_INVALID_PARAMETER : hBuffer is NULL.");
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER : hDataStream is invalid.");
    return stream->QueueBuffer(hBuffer);
}
KORTO_CATCH

GC_ERROR DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                         INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) try {
    if (!hDataStream) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: hDataStream is NULL.");
    if (!hBuffer) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: hBuffer is NULL.");
    // Unlike DSGetInfo, piSize is tested before piType and the plain KORTO_REFUSE form is used.
    if (!piSize) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piSize is invalid.");
    if (!piType)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piType is invalid pointer (%X)", pointerBits(piType));
    IDataStream *stream = as<IDataStream>(hDataStream);
    if (!stream) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: DS handle is invalid.");
    return stream->GetBufferInfo(hBuffer, iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR DSGetBufferChunkData(DS_HANDLE, BUFFER_HANDLE, void *, size_t *) {
    // No try block: nothing here can throw, and the unnamed parameters are never read.
    return GC_ERR_NOT_IMPLEMENTED;
}

GC_ERROR DSStartBufferGrabbing(DS_HANDLE hDataStream) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->StartBufferGrabbing();
}
KORTO_CATCH

GC_ERROR DSStopBufferGrabbing(DS_HANDLE hDataStream) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->StopBufferGrabbing();
}
KORTO_CATCH

GC_ERROR DSSetForceQueueBuffer(DS_HANDLE hDataStream, bool8_t force) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    // Any nonzero bool8_t counts as true, so a value of 2 turns the option on just as 1 does.
    return stream->SetForceQueueBuffer(force != 0);
}
KORTO_CATCH

GC_ERROR DSRecoverQueuedBuffer(DS_HANDLE hDataStream) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->RecoverQueueBuffer();
}
KORTO_CATCH

GC_ERROR DSSetClearBuffer(DS_HANDLE hDataStream, bool8_t clear) try {
    STREAM_OR_REFUSE(stream, hDataStream);
    return stream->SetBufferClearOpt(clear != 0);
}
KORTO_CATCH
