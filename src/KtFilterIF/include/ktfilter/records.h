// Byte-exact records and control codes of the stream-receiver requests: stream open, statistics, get image,
// request records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ktfilter {

/// Name under which the stream receiver is reached ("the driver device").
inline constexpr const char kDeviceName[] = "\\\\.\\KtFilter";

/// Control codes: device type 0x22, any access, functions from 0x800. All are
/// buffered except put buffer, whose output is the frame buffer itself.
namespace ioctl {
constexpr uint32_t code(uint32_t function, uint32_t method) {
    return 0x22u << 16 | function << 2 | method;
}
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kMethodOutDirect = 2;

constexpr uint32_t kOpenStream = code(0x800, kMethodBuffered);            // in STREAM_OPEN_INFO
constexpr uint32_t kReadStatistics = code(0x801, kMethodBuffered);        // out STREAM_STATISTICS
constexpr uint32_t kPutBuffer = code(0x802, kMethodOutDirect);            // out: the frame buffer
constexpr uint32_t kGetImage = code(0x803, kMethodBuffered);              // out FLT_GET_IMAGE_REPLY
constexpr uint32_t kFreeBuffer = code(0x804, kMethodBuffered);            // in u64 buffer address
constexpr uint32_t kNextRequestId = code(0x805, kMethodBuffered);         // in u32, out u16
constexpr uint32_t kSetStreamRecvOption = code(0x806, kMethodBuffered);   // in u32
constexpr uint32_t kSetBufferClearOption = code(0x808, kMethodBuffered);  // in u32
constexpr uint32_t kSetPacketTypeMode = code(0x80A, kMethodBuffered);     // in u32
constexpr uint32_t kGetPacketTypeMode = code(0x80B, kMethodBuffered);     // out u32
constexpr uint32_t kFindAdapter = code(0x80C, kMethodBuffered);           // in UTF-16 name, out u32
constexpr uint32_t kDefineAdapter = code(0x80D, kMethodBuffered);
constexpr uint32_t kSetAcqAbortMode = code(0x80E, kMethodBuffered);  // in u32
constexpr uint32_t kFlushStream = code(0x810, kMethodBuffered);
constexpr uint32_t kResetStatistics = code(0x811, kMethodBuffered);
// Our own additions, after the codes the stream library has always used.
constexpr uint32_t kSetReceiveMode = code(0x812, kMethodBuffered);  // in u32 KTFLT_RECEIVE_* flags
constexpr uint32_t kGetReceivePath = code(0x813, kMethodBuffered);  // out FLT_RECEIVE_PATH

static_assert(kOpenStream == 0x222000 && kReadStatistics == 0x222004 && kPutBuffer == 0x22200A);
static_assert(kGetImage == 0x22200C && kFreeBuffer == 0x222010 && kNextRequestId == 0x222014);
static_assert(kSetStreamRecvOption == 0x222018 && kSetBufferClearOption == 0x222020);
static_assert(kSetPacketTypeMode == 0x222028 && kGetPacketTypeMode == 0x22202C && kFindAdapter == 0x222030);
static_assert(kDefineAdapter == 0x222034 && kSetAcqAbortMode == 0x222038 && kFlushStream == 0x222040);
static_assert(kResetStatistics == 0x222044);
}  // namespace ioctl

/// Image status of a delivered frame (reply offset 8, and the last byte of
/// the image information). Every value other than 0 is a failure.
enum : uint32_t {
    BUFFER_STATUS_COMPLETE = 0,
    BUFFER_STATUS_INSUFFICIENT_SIZE = 1,  // the frame was larger than its buffer; what fitted is there
    BUFFER_STATUS_MISSING_PACKETS = 2,    // packets never came; their place in the buffer is zeroed
};

/// How a stream is received (flags of the receive-mode request).
enum : uint32_t {
    /// Receive through AF_XDP sockets fed by our XDP program where the
    /// process may load it, else (or when attaching fails) through the socket.
    KTFLT_RECEIVE_KERNEL_BYPASS = 0x1,
    /// Pause a fixed millisecond after every receive that emptied the queue,
    /// as the receiver did before it paced itself by the packet rate. Kept to
    /// compare the two; frames wait for the pause to end.
    KTFLT_RECEIVE_FIXED_PAUSE = 0x2,
    /// With the kernel-bypass path: attach in the kernel's generic XDP hook
    /// even where the adapter's driver has its own (drivers whose native hook
    /// misbehaves, comparisons).
    KTFLT_RECEIVE_GENERIC_XDP = 0x4,
};

/// The path a stream receives on (STREAM_STATISTICS::receivePath).
enum : uint32_t {
    KTFLT_PATH_SOCKET = 0,
    KTFLT_PATH_XDP_NATIVE = 1,   // AF_XDP, the program in the adapter driver's own XDP hook
    KTFLT_PATH_XDP_GENERIC = 2,  // AF_XDP, the program in the kernel's generic XDP hook
};

/// Bits of FLT_IMAGE_INFO::resendFlags.
enum : uint8_t {
    FLT_FRAME_RESEND_REQUESTED = 0x01,  // packets of this frame were requested again
    FLT_FRAME_RESEND_SUCCEEDED = 0x02,  // ... and every requested packet came
};

#pragma pack(push, 1)

/// Resend request template: one Ethernet II frame carrying a PACKETRESEND
/// command. The receiver sends its UDP payload (the GVCP command, offset 42)
/// to the template's destination address and port, with the block and packet
/// fields filled. The GVCP header always goes out in network byte order.
struct RESEND_TEMPLATE {
    uint8_t dstMac[6];
    uint8_t srcMac[6];
    uint8_t etherType[2];   // 0x08 0x00
    uint8_t ipHeader[20];   // source address at 12, destination at 16
    uint8_t udpHeader[8];   // source port, destination port 3956, length 28, checksum
    uint8_t gvcpHeader[8];  // 0x42, flags, 0x0040, length 12, request id
    uint8_t resend[12];     // stream channel (2), block id (2), first and last packet ids (4 each)
};

/// Sent once when a stream opens.
struct STREAM_OPEN_INFO {
    uint8_t deviceIp[4];  // network byte order
    uint8_t hostPort[2];  // network byte order
    uint32_t frameSize;   // stream packet size + 14 (an Ethernet frame)
    uint32_t packetsPerImage;
    RESEND_TEMPLATE resendTemplate;
    uint8_t reserved;           // 0
    uint32_t maxImageTimeMs;    // StreamMaxImageTime
    uint32_t maxRetransTimeMs;  // StreamMaxRetransTime
    uint8_t usePacketRetrans;
    uint8_t useRetransFuncForLAGMode;
    uint8_t usePacketRetransFrequency;
};

/// Statistics of one stream. The receiver fills every field; offsets fixed by
/// callers are marked with the stream information number that reports them.
struct STREAM_STATISTICS {
    uint32_t imagesDelivered;         // 0    (1)
    uint32_t packetsMalformed;        // 4    short, unknown format, block id 0, truncated
    uint32_t packetsForeign;          // 8    from another source address
    uint32_t packetsDuplicate;        // 12
    uint32_t resendRequestsSent;      // 16   (1004) PACKETRESEND commands sent
    uint32_t packetsResentRecovered;  // 20   (1005) missing packets that came after a request
    uint32_t packetsOutOfOrderBlock;  // 24   packets of an old or finished block
    uint64_t packetsReceived;         // 28   every datagram taken from the socket
    uint32_t packetsMissing;          // 36   (1007) packets of delivered or lost frames that never came
    uint32_t imagesIncomplete;        // 40   (1002) delivered with missing packets
    uint32_t imagesLost;              // 44   (2) never delivered: no free buffer, skipped block ids
    uint32_t imagesOversize;          // 48   delivered larger than their buffer
    uint32_t packetsResendRequested;  // 52   (1001) packets named in resend requests
    uint8_t streamOpen;               // 56   1 while the receiver runs
    uint64_t payloadBytes;            // 57   (1003) payload bytes placed in buffers
    uint32_t packetsBeyondBuffer;     // 65   packets of oversize frames that did not fit
    uint32_t packetsSizeMismatch;     // 69   payload packets longer than the stream packet size
    uint32_t packetsUnavailable;      // 73   error-status packets (packet unavailable and the like)
    uint32_t imagesNoBuffer;          // 77   frames lost because no buffer was free
    uint32_t blockIdRestarts;         // 81   the camera restarted its block ids
    uint32_t socketErrors;            // 85
    uint32_t buffersHeld;             // 89   buffers the receiver holds (free or being filled)
    uint32_t buffersDelivered;        // 93   buffers delivered and not yet freed
    uint64_t packetsDropped;          // 97   (1006) datagrams not placed in any buffer
    uint64_t packetsInPlace;          // 105  payload received straight into its buffer, without a copy
    uint8_t receivePath;              // 113  KTFLT_PATH_*
    uint32_t receiveCalls;            // 114  receive calls that returned packets (both paths)
    uint8_t reserved[11];             // 118
};

/// Description of one delivered image, from its leader and trailer.
struct FLT_IMAGE_INFO {
    uint32_t blockId;           // 0    low 32 bits with extended ids
    uint64_t timestamp;         // 4
    uint64_t payloadType;       // 12
    uint64_t pixelFormat;       // 20
    uint64_t width;             // 28
    uint64_t height;            // 36   the trailer's line count when it is smaller
    uint32_t offsetX;           // 44
    uint32_t offsetY;           // 48
    uint32_t paddingX;          // 52
    uint32_t paddingY;          // 56
    uint32_t tagWord;           // 60   the leader's first 16-bit word (field info), zero-extended
    uint8_t resendFlags;        // 64   FLT_FRAME_RESEND_*
    uint32_t packetsReceived;   // 65
    uint32_t packetsMissing;    // 69
    uint32_t packetsRequested;  // 73
    uint32_t packetsRecovered;  // 77
    uint32_t payloadBytes;      // 81   bytes of the frame placed in the buffer
    uint32_t packetsExpected;   // 85   leader, payload and trailer packets
    uint8_t status;             // 89
    uint8_t unused[2];          // 90
};

/// Output of one get-image request.
struct FLT_GET_IMAGE_REPLY {
    uint64_t bufferAddress;  // the buffer named by its put-buffer request
    uint32_t imageStatus;    // BUFFER_STATUS_*
    FLT_IMAGE_INFO info;
};

/// Output of the get-receive-path request.
struct FLT_RECEIVE_PATH {
    uint32_t path;     // KTFLT_PATH_*
    char reason[252];  // UTF-8, terminated: what runs, or why the socket path does
};

/// Completion block of an outstanding request (the place of an overlapped
/// block): zeroed before the request is sent, filled by the receiver.
struct FLT_OVERLAPPED {
    uint64_t status;  // 0 done, else the failure
    uint64_t bytesTransferred;
    uint64_t link;  // the receiver's own use while the request is pending
    uint64_t reserved;
};

/// The library's record of one outstanding request.
struct FLT_REQUEST {
    uint32_t kind;  // 1 put buffer, 2 get image
    uint8_t pad[4];
    FLT_OVERLAPPED overlapped;
    FLT_GET_IMAGE_REPLY reply;
};

#pragma pack(pop)

enum : uint32_t { FLT_REQUEST_PUT_BUFFER = 1, FLT_REQUEST_GET_IMAGE = 2 };

static_assert(sizeof(RESEND_TEMPLATE) == 62);
static_assert(offsetof(RESEND_TEMPLATE, ipHeader) == 14 && offsetof(RESEND_TEMPLATE, udpHeader) == 34);
static_assert(offsetof(RESEND_TEMPLATE, gvcpHeader) == 42 && offsetof(RESEND_TEMPLATE, resend) == 50);

static_assert(sizeof(STREAM_OPEN_INFO) == 88);
static_assert(offsetof(STREAM_OPEN_INFO, hostPort) == 4 && offsetof(STREAM_OPEN_INFO, frameSize) == 6);
static_assert(offsetof(STREAM_OPEN_INFO, packetsPerImage) == 10);
static_assert(offsetof(STREAM_OPEN_INFO, resendTemplate) == 14 && offsetof(STREAM_OPEN_INFO, reserved) == 76);
static_assert(offsetof(STREAM_OPEN_INFO, maxImageTimeMs) == 77 &&
              offsetof(STREAM_OPEN_INFO, maxRetransTimeMs) == 81);
static_assert(offsetof(STREAM_OPEN_INFO, usePacketRetrans) == 85);
static_assert(offsetof(STREAM_OPEN_INFO, useRetransFuncForLAGMode) == 86);
static_assert(offsetof(STREAM_OPEN_INFO, usePacketRetransFrequency) == 87);

static_assert(sizeof(STREAM_STATISTICS) == 129);
static_assert(offsetof(STREAM_STATISTICS, resendRequestsSent) == 16);
static_assert(offsetof(STREAM_STATISTICS, packetsResentRecovered) == 20);
static_assert(offsetof(STREAM_STATISTICS, packetsReceived) == 28 &&
              offsetof(STREAM_STATISTICS, packetsMissing) == 36);
static_assert(offsetof(STREAM_STATISTICS, imagesIncomplete) == 40 &&
              offsetof(STREAM_STATISTICS, imagesLost) == 44);
static_assert(offsetof(STREAM_STATISTICS, imagesOversize) == 48);
static_assert(offsetof(STREAM_STATISTICS, packetsResendRequested) == 52);
static_assert(offsetof(STREAM_STATISTICS, payloadBytes) == 57 &&
              offsetof(STREAM_STATISTICS, packetsDropped) == 97);

static_assert(offsetof(STREAM_STATISTICS, receivePath) == 113 &&
              offsetof(STREAM_STATISTICS, receiveCalls) == 114);

static_assert(sizeof(FLT_IMAGE_INFO) == 92);
static_assert(offsetof(FLT_IMAGE_INFO, timestamp) == 4 && offsetof(FLT_IMAGE_INFO, payloadType) == 12);
static_assert(offsetof(FLT_IMAGE_INFO, pixelFormat) == 20 && offsetof(FLT_IMAGE_INFO, width) == 28);
static_assert(offsetof(FLT_IMAGE_INFO, height) == 36 && offsetof(FLT_IMAGE_INFO, offsetX) == 44);
static_assert(offsetof(FLT_IMAGE_INFO, paddingY) == 56 && offsetof(FLT_IMAGE_INFO, tagWord) == 60);
static_assert(offsetof(FLT_IMAGE_INFO, resendFlags) == 64 && offsetof(FLT_IMAGE_INFO, packetsReceived) == 65);
static_assert(offsetof(FLT_IMAGE_INFO, packetsExpected) == 85 && offsetof(FLT_IMAGE_INFO, status) == 89);

static_assert(sizeof(FLT_GET_IMAGE_REPLY) == 104);
static_assert(offsetof(FLT_GET_IMAGE_REPLY, imageStatus) == 8 && offsetof(FLT_GET_IMAGE_REPLY, info) == 12);

static_assert(sizeof(FLT_OVERLAPPED) == 32);
static_assert(sizeof(FLT_REQUEST) == 144);
static_assert(offsetof(FLT_REQUEST, overlapped) == 8 && offsetof(FLT_REQUEST, reply) == 40);

/// Bytes of FLT_IMAGE_INFO handed to the caller of KtFltGetImage.
constexpr size_t kImageInfoCopyBytes = 90;

}  // namespace ktfilter
