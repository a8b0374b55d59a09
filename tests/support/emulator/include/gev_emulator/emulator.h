// A GigE Vision camera emulator for tests: GVCP server, GVSP sender, message channel and fault injection.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gev/gvcp.h"
#include "shared/result.h"

namespace gevemu {

enum class Code : int {
    InvalidArgument = 1,
    SocketFailure,
    NotRunning,
    AlreadyRunning,
    InvalidAddress,
    AccessDenied,
    NoDestination,
};

/// Addresses of the camera's own registers (beyond the bootstrap area), as its
/// description file maps them. All registers are 32-bit big-endian.
namespace regs {
constexpr uint32_t kFeatureBase = 0x00010000;
constexpr uint32_t kWidth = kFeatureBase + 0x000;
constexpr uint32_t kHeight = kFeatureBase + 0x004;
constexpr uint32_t kOffsetX = kFeatureBase + 0x008;
constexpr uint32_t kOffsetY = kFeatureBase + 0x00C;
constexpr uint32_t kWidthMax = kFeatureBase + 0x010;
constexpr uint32_t kHeightMax = kFeatureBase + 0x014;
constexpr uint32_t kPixelFormat = kFeatureBase + 0x018;
constexpr uint32_t kPayloadSize = kFeatureBase + 0x01C;
constexpr uint32_t kAcquisitionMode = kFeatureBase + 0x020;  // 0 Continuous, 1 SingleFrame, 2 MultiFrame
constexpr uint32_t kAcquisitionStart = kFeatureBase + 0x024;
constexpr uint32_t kAcquisitionStop = kFeatureBase + 0x028;
constexpr uint32_t kAcquisitionFrameCount = kFeatureBase + 0x02C;
constexpr uint32_t kAcquisitionFrameRate = kFeatureBase + 0x030;  // IEEE 754 single, frames/s
constexpr uint32_t kTriggerMode = kFeatureBase + 0x034;           // 0 Off, 1 On
constexpr uint32_t kTriggerSoftware = kFeatureBase + 0x038;
constexpr uint32_t kTriggerSelector = kFeatureBase + 0x03C;  // 0 FrameStart
constexpr uint32_t kTriggerSource = kFeatureBase + 0x040;    // 0 Software
constexpr uint32_t kExposureTime = kFeatureBase + 0x044;     // IEEE 754 single, µs
constexpr uint32_t kGain = kFeatureBase + 0x048;             // IEEE 754 single, dB
constexpr uint32_t kUserSetSelector = kFeatureBase + 0x04C;  // 0 Default, 1 UserSet1, 2 UserSet2
constexpr uint32_t kUserSetLoad = kFeatureBase + 0x050;
constexpr uint32_t kUserSetSave = kFeatureBase + 0x054;
constexpr uint32_t kUserSetDefault = kFeatureBase + 0x058;
constexpr uint32_t kDeviceReset = kFeatureBase + 0x05C;
constexpr uint32_t kEventSelector = kFeatureBase + 0x064;      // the event id
constexpr uint32_t kEventNotification = kFeatureBase + 0x068;  // of the selected event: 0 Off, 1 On
constexpr uint32_t kFileSelector = kFeatureBase + 0x080;
constexpr uint32_t kFileOperationSelector =
    kFeatureBase + 0x084;  // 0 Open, 1 Close, 2 Read, 3 Write, 4 Delete
constexpr uint32_t kFileOperationExecute = kFeatureBase + 0x088;
constexpr uint32_t kFileOpenMode = kFeatureBase + 0x08C;  // 0 Read, 1 Write, 2 ReadWrite
constexpr uint32_t kFileAccessOffset = kFeatureBase + 0x090;
constexpr uint32_t kFileAccessLength = kFeatureBase + 0x094;
constexpr uint32_t kFileOperationStatus = kFeatureBase + 0x098;  // 0 Success, 1 Failure
constexpr uint32_t kFileOperationResult = kFeatureBase + 0x09C;
constexpr uint32_t kFileSize = kFeatureBase + 0x0A0;
constexpr uint32_t kSourceSelector = kFeatureBase + 0x0A4;  // 0 Source0, 1 Source1
constexpr uint32_t kResultAll = kFeatureBase + 0x0A8;       // read-only; set by the test (setResultAll)
constexpr uint32_t kFeatureEnd = kFeatureBase + 0x100;
constexpr uint32_t kFileAccessBuffer = 0x00011000;
constexpr uint32_t kFileAccessBufferSize = 1024;
/// Description files in device memory (plain and zipped).
constexpr uint32_t kXmlAddress = 0x00100000;
constexpr uint32_t kZipAddress = 0x00180000;
/// Serial command channel: receive count, receive data, transmit block.
constexpr uint32_t kSerialRxCount = 0x00080000;
constexpr uint32_t kSerialRxData = 0x00080004;
constexpr uint32_t kSerialTx = 0x00080104;
constexpr uint32_t kSerialTxMax = 0x200;
/// Acquisition registers of the older camera model that is driven without
/// features: mode (1 continuous, 2 a frame count), start (1), stop (any value,
/// 0 as that model's hosts write) and frame count. They act on the same
/// acquisition as the features do and read back what was written.
constexpr uint32_t kLegacyAcquisitionMode = 0x00088130;
constexpr uint32_t kLegacyAcquisitionStart = 0x00088134;
constexpr uint32_t kLegacyAcquisitionStop = 0x00088138;
constexpr uint32_t kLegacyAcquisitionFrameCount = 0x0008815C;
/// Maker registers kept as plain storage: packet-size mirror, trigger timing.
constexpr uint32_t kMakerPacketSize = 0x00088170;
constexpr uint32_t kTriggerTiming = 0x20019EB0;
}  // namespace regs

/// GigE Vision event ids offered by the camera's EventSelector.
constexpr uint16_t kEventExposureEnd = 0x9001;
constexpr uint16_t kEventFrameTrigger = 0x9002;

/// One feature that a register hook adds to the description file, over a register of the hook's range
/// (32-bit big-endian, like the camera's own; `length` bytes for String and Bytes).
struct HookFeature {
    enum class Kind : uint8_t { Integer, Float, Boolean, Enumeration, String, Bytes, Command, EventPort };
    Kind kind = Kind::Integer;
    std::string name;
    uint32_t address = 0;
    uint32_t length = 4;
    std::string access = "RW";
    int64_t min = 0, max = 0x7FFFFFFF;                      ///< Integer
    double floatMin = 0.0, floatMax = 1.0e6;                ///< Float
    std::vector<std::pair<std::string, uint32_t>> entries;  ///< Enumeration: name and value
    std::vector<std::string> selected;                      ///< the features this one selects
    uint16_t eventId = 0;                                   ///< EventPort: the id of its events
};

/// A handler that serves the reads and writes of one address range, with the features it adds to the
/// description file (under a category of the root). A hook's feature replaces the general description's
/// node of the same name. The handlers run on the emulator's threads (and on the test's for direct
/// access) without the emulator's lock held, so they may call the emulator back; they guard their own
/// state. Accesses reach them with the address and size the host asked for.
struct RegisterHook {
    std::string category;
    uint32_t address = 0;
    uint32_t size = 0;
    std::vector<HookFeature> features;
    std::function<gev::GvcpStatus(uint32_t address, std::span<uint8_t> out)> read;
    std::function<gev::GvcpStatus(uint32_t address, std::span<const uint8_t> data)> write;
};

/// A frame that a frame source hands to the stream: 8-bit pixels of width × height.
struct SourcedFrame {
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    uint16_t fieldInfo = 0;  ///< the leader's first 16-bit word
    uint16_t blockId = 0;    ///< the block id to send it under; 0: the stream's next one
    bool drop = false;       ///< the block id is used up but nothing is sent, as if lost on the way
    bool damaged = false;    ///< its first data packet is lost on the way (a resend request still gets it)
    std::shared_ptr<const std::vector<uint8_t>> pixels;  ///< width × height bytes (unused when dropped)
};

/// Supplies the stream's frames in place of the test pattern; asked on the stream thread while the
/// camera acquires and has a stream destination.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    /// `nextBlockId` is the id the stream gives its next frame. Returns the frame to send now, or nothing
    /// with `askAgain` set to when to ask next (the stream asks again after 100 ms at the latest and
    /// whenever a register write changes the stream).
    virtual std::optional<SourcedFrame> nextFrame(uint16_t nextBlockId, std::chrono::steady_clock::time_point now,
                                                  std::chrono::steady_clock::time_point &askAgain) = 0;
};

/// What the emulator is and where it listens. Strings are UTF-8.
struct Options {
    std::string interfaceName;  ///< receives discovery broadcasts on this interface only
    std::string address;        ///< IPv4 dotted; empty: the interface's first address
    std::string netmask;        ///< empty: the interface's mask
    std::string gateway = "0.0.0.0";
    /// Network namespace (a name under /var/run/netns or a path) in which the
    /// sockets are made; empty: the caller's own.
    std::string networkNamespace;
    std::array<uint8_t, 6> mac{0x02, 0x51, 0x53, 0x00, 0x00, 0x01};
    std::string manufacturer = "Quillon";
    std::string model = "QS-Emulator";
    std::string deviceVersion = "1.0.0";
    std::string manufacturerInfo = "GigE Vision test camera";
    std::string serial = "QSEMU0001";
    /// What the serial command "gsn piece" answers (the sensor's own serial).
    std::string pieceSerial = "QSP0001";
    std::string userName;
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t widthMax = 1280;
    uint32_t heightMax = 1024;
    uint32_t pixelFormat = 0x01080001;  ///< Mono8, Mono16, BayerRG8 or RGB8 (PFNC)
    double frameRate = 30.0;            ///< frames/s; 0 sends as fast as the link takes them
    uint32_t heartbeatTimeoutMs = 3000;
    uint32_t testPacketMaxSize = 65535;  ///< larger test packets are lost on the way
    size_t historyFrames = 256;      ///< frames kept for PACKETRESEND (cheap: frames share prebuilt images)
    bool zippedDescription = false;  ///< first URL names the zipped file
    /// The plain description is stored as UTF-16 little-endian text with a
    /// byte-order mark (the zipped one stays UTF-8), as some cameras store it.
    bool utf16Description = false;
    bool manifest = true;            ///< offer the manifest table (plain and zipped entries)
    /// Device files offered by FileSelector; each starts empty.
    std::vector<std::string> fileNames{"UserFile1", "UserFile2"};
    uint16_t gvcpPort = 3956;
    /// GVCP capability bits (gev::gvcpcap) this camera lacks; it then also
    /// behaves so (no PENDING_ACK, WRITEMEM or PACKETRESEND, no manifest).
    uint32_t removedCapabilities = 0;
    /// After DeviceReset the camera is silent this long, as while it reboots.
    std::chrono::milliseconds resetDowntime{0};
    /// Address ranges served by handlers of their own (a personality's registers and memory).
    std::vector<RegisterHook> registerHooks;
    /// Frames in place of the test pattern; null: the pattern.
    std::shared_ptr<FrameSource> frameSource;
    /// The link speed the camera advertises (Link Speed register), in Mbit/s;
    /// its stream packets are paced at it.
    uint32_t linkSpeedMbps = 1000;
    /// Called on the stream thread after each frame (its first transmission)
    /// with the CLOCK_MONOTONIC time in ns at which its last packet was handed
    /// to the socket; must return quickly. Benchmarks time delivery from it.
    std::function<void(uint16_t blockId, int64_t lastPacketNs)> frameSent;
};

/// Running totals; every field counts since start().
struct Counters {
    uint64_t commands = 0;
    uint64_t acksSent = 0;
    uint64_t acksDropped = 0;
    uint64_t pendingAcks = 0;
    uint64_t accessDenied = 0;
    uint64_t discoveryAnswers = 0;
    uint64_t forceIpApplied = 0;
    uint64_t heartbeatExpiries = 0;
    uint64_t framesSent = 0;
    uint64_t packetsSent = 0;
    uint64_t packetsDropped = 0;  ///< by the drop fault
    uint64_t packetsUnsent = 0;   ///< refused by the socket (full queue, no route)
    uint64_t resendRequests = 0;
    uint64_t packetsResent = 0;
    uint64_t resendUnavailable = 0;
    uint64_t testPacketsSent = 0;
    uint64_t testPacketsLost = 0;
    uint64_t eventsSent = 0;
    uint64_t eventRetries = 0;
    uint64_t eventsAcked = 0;
    uint64_t eventsUnacked = 0;
    uint64_t serialCommands = 0;
};

/// Builds the answer line of one serial command (without the prompt); nullopt
/// leaves the command to the built-in command set.
using SerialHandler = std::function<std::optional<std::string>(std::string_view command)>;

/// One emulated camera. Thread-safe: every call may come from any thread; the
/// emulator runs its own threads (control, stream, message channel) between
/// start() and stop(), and the destructor stops them.
///
/// In a test run by the test network, the camera lives in the peer namespace
/// while the code under test stays in the host namespace:
///
///     gevemu::Options o;
///     o.interfaceName = getenv("QUILLON_TESTNET_PEER_IF");
///     o.networkNamespace = getenv("QUILLON_TESTNET_PEER_NS");
///     o.serial = "CAM1";
///     gevemu::Emulator camera(o);
///     ASSERT_TRUE(camera.start());          // answers at QUILLON_TESTNET_PEER_IP
///     camera.setStreamDropRate(0.05);       // then drive it from the host side
///
/// A second camera on the same interface needs an address of its own there
/// (ip -n <peer ns> addr add ...), given in Options::address.
class Emulator {
public:
    explicit Emulator(Options options);
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    /// Opens the sockets (in the configured namespace) and starts serving.
    shared::Status start();
    void stop();
    bool running() const;

    // Identity, as DISCOVERY and the bootstrap registers report it.
    void setMac(const std::array<uint8_t, 6> &mac);
    void setSerial(std::string_view serial);
    void setUserName(std::string_view name);
    /// Replaces the first URL register's text (a new description file's location); a device reset
    /// restores the built-in one.
    void setFirstUrl(std::string_view url);
    /// Advertised address, mask and gateway (host order, first octet in the top byte).
    void setAdvertisedIp(uint32_t ip, uint32_t mask, uint32_t gateway);
    uint32_t advertisedIp() const;

    // Direct register and memory access, as a GVCP client would see it (no privilege check).
    shared::Result<uint32_t> readRegister(uint32_t address);
    shared::Status writeRegister(uint32_t address, uint32_t value);
    shared::Result<std::vector<uint8_t>> readMemory(uint32_t address, size_t size);
    shared::Status writeMemory(uint32_t address, std::span<const uint8_t> data);
    std::string descriptionXml() const;

    // Faults.
    void setStreamDropRate(double share);  ///< share (0..1) of first transmissions not sent
    void setAckDropRate(double share);     ///< share (0..1) of acknowledges not sent
    void dropNextAcks(unsigned count);     ///< the next `count` acknowledges are not sent
    void setAckDelay(std::chrono::milliseconds delay);
    void setWrongAckIds(unsigned count);  ///< the next `count` acknowledges carry a wrong id
    /// Every register/memory command is first answered by PENDING_ACK and its
    /// real acknowledge follows after `delay`; zero turns this off.
    void setPendingAck(std::chrono::milliseconds delay);
    void setTestPacketMaxSize(uint32_t bytes);
    /// The next `count` test packets pass whatever their size (up to the link's MTU).
    void passNextTestPackets(unsigned count);
    /// Stops answering anything and stops sending (as if unplugged); replug() resumes.
    void unplug();
    void replug();

    /// The value the ResultAll feature reads (bit 31 set and a clear bit among
    /// 0 to 3 reports a failed result).
    void setResultAll(uint32_t value);

    // Stream.
    void setFrameRate(double framesPerSecond);
    /// True while the camera acquires (started and not stopped or done).
    bool acquiring() const;
    /// Block id of the next frame (1..65535; the id after 65535 is 1).
    void setNextBlockId(uint16_t blockId);

    // Message channel: queued and sent to MCDA:MCP, retried per MCTT/MCRC until acknowledged.
    shared::Status sendEvent(uint16_t eventId, uint16_t streamChannel = 0, uint16_t blockId = 0,
                             std::span<const uint8_t> data = {});

    // Serial channel and device files.
    void setSerialHandler(SerialHandler handler);
    /// The next serial answer is delivered in two pieces (first line, then the rest).
    void splitNextSerialAnswer();
    /// Serial answers are sent without their prompt while set.
    void setSerialPromptSuppressed(bool suppressed);
    /// Fails with InvalidArgument for a name that FileSelector does not offer.
    shared::Status setFile(std::string_view name, std::vector<uint8_t> content);
    std::optional<std::vector<uint8_t>> file(std::string_view name) const;

    /// Control privilege holder as "a.b.c.d:port", empty when none.
    std::string controller() const;
    Counters counters() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// Frames cycle through this many test patterns, frame n showing pattern n % kTestPatterns.
constexpr uint64_t kTestPatterns = 4;

/// The image the camera sends as its frame `frameNumber` (0 for the first
/// frame sent since start(), which carries block id 1 unless setNextBlockId
/// moved it): width x height pixels of pixelFormat, multi-byte samples
/// little-endian, no padding. With k = frameNumber % kTestPatterns:
/// - Mono16: (x + y) x 64 + k x 4096, modulo 65536;
/// - RGB8: red x + 32 k, green y, blue 64 k, each modulo 256;
/// - BayerRG8: colourBar's scene seen through an RG mosaic (R G / G B);
/// - Mono8 and any other format: x + y + 16 k modulo 256, one byte a pixel.
std::vector<uint8_t> testPattern(uint32_t pixelFormat, uint32_t width, uint32_t height, uint64_t frameNumber);

/// The scene behind the BayerRG8 pattern at column x, as {blue, green, red}:
/// eight vertical bars at 75 % (191), each width / 8 columns wide, left to
/// right white, yellow, cyan, green, magenta, red, blue, black, the order
/// turned k bars to the left in frame k (bar (8 x / width + k) % 8).
std::array<uint8_t, 3> colourBar(uint32_t width, uint32_t x, uint64_t frameNumber);

/// Parses "aa:bb:cc:dd:ee:ff".
std::optional<std::array<uint8_t, 6>> parseMac(std::string_view text);
/// Parses dotted IPv4 into host order.
std::optional<uint32_t> parseIpv4(std::string_view text);
std::string formatIpv4(uint32_t ip);

}  // namespace gevemu
