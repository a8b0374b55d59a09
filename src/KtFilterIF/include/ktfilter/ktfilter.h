// KtFilterIF exports: open a GigE Vision image stream, hand over buffers, wait for images, read statistics
// and options.
#pragma once

#include <cstdint>

#include "ktfilter/records.h"
#include "shared/export.h"

namespace ktfilter {

/// One open image stream; owned by the library, handed out as an opaque pointer.
class CFltStream;

/// Reason codes of the calling thread's last call (KtFltGetLastError).
enum : uint32_t {
    KTFLT_OK = 0,
    KTFLT_ERR_OPEN_DEVICE = 1,
    KTFLT_ERR_OPEN_STREAM = 2,
    KTFLT_ERR_COMPLETION_PORT = 3,
    KTFLT_ERR_NO_MEMORY = 4,
    KTFLT_ERR_PUT_BUFFER = 5,
    KTFLT_ERR_GET_IMAGE = 6,
    KTFLT_ERR_STATISTICS = 7,
    KTFLT_ERR_TIMEOUT = 8,
    KTFLT_ERR_FREE_BUFFER = 9,
    KTFLT_ERR_FLUSH_OR_RESET = 100,
    KTFLT_ERR_RECEIVE_MODE = 101,  // the receive-mode or receive-path request failed
};

}  // namespace ktfilter

// Every export returns 1 on success and 0 on failure, and leaves a reason code
// for the calling thread. All may be called from any thread; calls on one
// stream are serialised by the stream's lock, and KtFltGetImage holds it while
// it waits.

/// Opens a stream: binds the host port of the record on the template's source
/// address and starts receiving. Codes 1, 3 or 2 (record refused, port taken).
QS_EXTERN_C int KtFltOpenStream(const ktfilter::STREAM_OPEN_INFO *info, ktfilter::CFltStream **stream);
/// Stops the receiver, gives up every buffer and destroys the stream; a null stream does nothing.
QS_EXTERN_C int KtFltCloseStream(ktfilter::CFltStream *stream);
/// Hands a buffer of `size` bytes to the receiver, which fills it with frames
/// until the stream closes. The buffer must stay valid until then. Code 5 for a
/// null, empty or overlapping buffer, 4 without memory.
QS_EXTERN_C int KtFltPutBuffer(ktfilter::CFltStream *stream, void *buffer, int size);
/// Gives a delivered buffer back to be filled again. Code 9 for an address that
/// is not a delivered buffer of the stream.
QS_EXTERN_C int KtFltFreeBuffer(ktfilter::CFltStream *stream, uint64_t bufferAddress);
/// Waits up to `waitMs` (negative: no limit) for the next delivered frame.
/// Writes its buffer, its image status and the first 90 bytes of its image
/// information (any output may be null). Code 8 when none came in time.
QS_EXTERN_C int KtFltGetImage(ktfilter::CFltStream *stream, int waitMs, void **buffer, unsigned *imageStatus,
                              ktfilter::FLT_IMAGE_INFO *info);
QS_EXTERN_C int KtFltGetStatistics(ktfilter::CFltStream *stream, ktfilter::STREAM_STATISTICS *statistics);
/// Nonzero: every buffer is zeroed before a frame is written into it. The
/// missing packets of an incomplete frame are zeroed in any case.
QS_EXTERN_C int KtFltSetBufferClearOpt(ktfilter::CFltStream *stream, int value);
/// Nonzero: frames still arriving when the stream is flushed are delivered as
/// incomplete instead of being dropped.
QS_EXTERN_C int KtFltSetAcqAbortMode(ktfilter::CFltStream *stream, int value);
QS_EXTERN_C int KtFltSetPacketTypeMode(ktfilter::CFltStream *stream, int value);
/// The socket receive buffer in KiB (0: the receiver's default).
QS_EXTERN_C int KtFltSetStreamRecvOpt(ktfilter::CFltStream *stream, int value);
QS_EXTERN_C int KtFltGetPacketTypeMode(ktfilter::CFltStream *stream, unsigned *value);
/// `adapterName` is UTF-16 with a terminating zero.
QS_EXTERN_C int KtFltFindAdapter(ktfilter::CFltStream *stream, const char16_t *adapterName);
QS_EXTERN_C int KtFltDefindAdapter(ktfilter::CFltStream *stream);
/// Drops the frames being received and those delivered but not yet fetched;
/// their buffers are filled again.
QS_EXTERN_C int KtFltFlush4Stream(ktfilter::CFltStream *stream);
QS_EXTERN_C int KtFltResetStats4Stream(ktfilter::CFltStream *stream);
QS_EXTERN_C int KtFltSetHeartBeatError(ktfilter::CFltStream *stream);
/// Returns the heartbeat-error flag and clears it.
QS_EXTERN_C int KtFltCheckHeartBeatError(ktfilter::CFltStream *stream);
/// Chooses how the stream is received (KTFLT_RECEIVE_* flags, records.h).
/// With KTFLT_RECEIVE_KERNEL_BYPASS the stream's datagrams are taken from
/// AF_XDP sockets where this process may load XDP programs; otherwise, or
/// when attaching fails, the socket goes on receiving. Either way the call
/// succeeds; KtFltGetReceivePath tells which path runs. Call it before the
/// camera streams: frames under way may be lost while the path changes.
/// Code 101 for a null stream.
QS_EXTERN_C int KtFltSetReceiveMode(ktfilter::CFltStream *stream, unsigned flags);
/// The path the stream receives on (KTFLT_PATH_*) and, as UTF-8 text cut to
/// `reasonSize` bytes with its terminator, what runs or why the socket does.
/// Either output may be null. Code 101 for a null stream.
QS_EXTERN_C int KtFltGetReceivePath(ktfilter::CFltStream *stream, unsigned *path, char *reason,
                                    unsigned reasonSize);
QS_EXTERN_C int KtFltIsDriverInstalled();
/// A fresh nonzero 16-bit GVCP request id, shared by the process; 0 on failure. Leaves the reason code alone.
QS_EXTERN_C uint16_t KtFltGetNextReqId(uint32_t value);
QS_EXTERN_C unsigned KtFltGetLastError();
