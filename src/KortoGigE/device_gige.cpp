// The device object's life: open with a privilege, heartbeat and loss detection, close, and the small
// setters.
#include "device_gige.h"

#include <arpa/inet.h>

#include <cstring>

#include "error_event.h"
#include "event_records.h"
#include "gc_codes.h"
#include "interface_gige.h"
#include "message_channel.h"
#include "network_monitor.h"
#include "platform/log.h"
#include "shared/gentl_error.h"

LOG_CATEGORY(GigE)

using namespace gige;
using namespace std::chrono_literals;

namespace {

// Source name that every GIGE_RECORD in this file writes into the event log.
constexpr const char *kSourceFile = "DeviceGigE";
// Number of tries for each register read made while opening, and for every heartbeat-timeout read.
constexpr int kOpenRetries = 3;
// How long stopHeartbeat waits for the thread to report its exit before it logs a warning; it
// joins the thread whether or not the wait ran out.
constexpr auto kThreadStopWait = 3000ms;
// Address of AliveCheckCountReg (0x06) in the system port's description. The heartbeat-count
// getter and setter read and write it on the parent system port, not on the camera.
constexpr uint32_t kSystemPortAliveCheckCount = 6;

}  // namespace

// Only sets up members. No control socket is connected and the monitor is not registered until
// Initialize reaches registerWithMonitor, so an open that fails never receives NetworkDisconnected
// calls.
CDeviceGigE::CDeviceGigE(platform::EventSourceHandle eventLog)
    : eventLog_(eventLog), channel_(eventLog), monitor_(std::make_unique<NetworkMonitor>()) {
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::CDeviceGigE", "Open Device");
}

CDeviceGigE::~CDeviceGigE() {
    // The monitor's thread calls NetworkDisconnected: it goes first, so no
    // thread is left that could reach this object while it is taken apart.
    monitor_.reset();
    channel_.disconnect();
    // Joins the heartbeat thread if Close did not already do so. After Close the thread is no
    // longer joinable, and this returns at once.
    stopHeartbeat();
    {
        std::lock_guard lock(streamsLock_);
        // Cleared under streamsLock_, the same lock OpenDataStream and setStreamPacketSize hold
        // while they touch streams_.
        streams_.clear();
    }
    messageChannel_.reset();
    {
        std::lock_guard lock(eventLock_);
        // Reset under eventLock_, which declareLost also takes, so a late declareLost sees no
        // event and reports nothing.
        errorEvent_.reset();
    }
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::~CDeviceGigE", "Close Device");
}

std::string CDeviceGigE::deviceIpText() const {
    // record_ is empty until Initialize gets past its parameter check, so log lines from an
    // unopened device show 0.0.0.0.
    return record_ ? dottedText(recordCurrentIp(*record_)) : std::string("0.0.0.0");
}

// Opening runs in a fixed order: read CCP through a temporary socket, check the privilege asked
// for, bind the slot's port, and read Device Mode. Read-only and no-privilege opens stop there. A
// controlling open goes on to start the heartbeat, write CCP, open the message channel, read the
// camera's heartbeat timeout and register with the monitor. The three pointers must be non-null;
// the function keeps iface and settings but copies *adapter.
GC_ERROR CDeviceGigE::Initialize(CInterfaceGigE *iface, const std::string &deviceId,
                                 const DiscoveryRecord &record, const InterfaceRecord *adapter,
                                 uint16_t localPort, uint16_t access, Settings *settings) {
    if (!iface || !settings || !adapter) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Initialize",
                    "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    iface_ = iface;
    settings_ = settings;
    localPort_ = localPort;
    access_ = access;
    deviceId_ = deviceId;
    record_ = std::make_unique<DiscoveryRecord>(record);
    adapter_ = *adapter;
    channel_.setSettings(settings_);
    channel_.setDevice({recordCurrentIp(*record_), gev::kGvcpPort});
    // Taken once, so every read during the open uses the same GVCPTimeout, even if the setting
    // changes meanwhile.
    const auto timeout = channel_.transactionTimeout();

    // Who controls the camera now, asked from a passing port.
    if (auto s = channel_.connect({adapter_.address, 0}); !s) return s.error().code;
    uint32_t ccp = 0;
    {
        std::lock_guard lock(channel_.transactionLock());
        const uint32_t reg[] = {gev::reg::kCcp};
        auto r = channel_.readRegisters(reg, timeout, kOpenRetries);
        // The temporary socket is closed before the read's result is checked, so a failed read
        // leaves no socket behind.
        channel_.disconnect();
        if (!r) return r.error().code;
        ccp = (*r)[0];
    }
    // Only the low 16 bits of CCP are compared. For example, a CCP of 0x00010000 gives
    // privilegeSeen_ 0, and a control request then passes.
    privilegeSeen_ = uint16_t(ccp & 0xFFFF);
    const bool wantsControl = access == KORTO_PRIVILEGE_EXCLUSIVE || access == KORTO_PRIVILEGE_CONTROL;
    // Control or exclusive is refused while any privilege bit is set. Read-only passes only when
    // the seen bits equal gev::kCcpControl or KORTO_PRIVILEGE_READONLY. Any other value of access
    // except NONE is refused outright.
    if ((wantsControl && privilegeSeen_ != 0) ||
        (access == KORTO_PRIVILEGE_READONLY && privilegeSeen_ != gev::kCcpControl &&
         privilegeSeen_ != KORTO_PRIVILEGE_READONLY) ||
        (access != KORTO_PRIVILEGE_NONE && !wantsControl && access != KORTO_PRIVILEGE_READONLY)) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Initialize", "GC_ERR_ACCESS_DENIED");
        return GC_ERR_ACCESS_DENIED;
    }

    // The slot's port alone: a second socket on it (another application's
    // device in the same slot) would take some of this device's answers.
    // When the port is taken, any free port serves as well.
    if (!channel_.connect({adapter_.address, localPort_}, false) &&
        !channel_.connect({adapter_.address, 0}, false)) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Initialize", "GC_ERR_SOCKET");
        return code(GcError::Socket);
    }
    // Device Mode only tells which endianness the port reports; the wire is
    // big-endian whatever it says.
    {
        std::lock_guard lock(channel_.transactionLock());
        const uint32_t reg[] = {gev::reg::kDeviceMode};
        auto mode = channel_.readRegisters(reg, timeout, kOpenRetries);
        // A failed read leaves the device marked little-endian.
        bigEndianDevice_ = mode && ((*mode)[0] & gev::kDeviceModeBigEndian) != 0;
    }

    // Watchers write no CCP, start no heartbeat and open no message channel; the device only
    // listens for a lost network.
    if (access == KORTO_PRIVILEGE_READONLY) {
        privilegeSeen_ = KORTO_PRIVILEGE_READONLY;
        registerWithMonitor();
        return GC_ERR_SUCCESS;
    }
    if (access == KORTO_PRIVILEGE_NONE) {
        registerWithMonitor();
        return GC_ERR_SUCCESS;
    }

    // Started before CCP is written, so the thread already exists when the privilege is taken. It
    // makes no reads until setPeriodFromTimeout arms it.
    startHeartbeat();
    // The requested KortoPrivilege value is written to CCP unchanged.
    if (auto w = channel_.writeRegister(gev::reg::kCcp, access); !w) {
        if (w.error().code == GC_ERR_ACCESS_DENIED) {
            stopHeartbeat();
            return GC_ERR_ACCESS_DENIED;
        }
        // Any other failed write still counts as a successful open, but with no message channel
        // and no monitor registration. The heartbeat is armed only if the timeout can be read.
        auto now = readCcp(timeout, kOpenRetries);
        GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::Initialize",
                    "CCP : Failed to write CONTROL Mode. - CCP Code : %d", now ? int(*now) : 0);
        if (auto t = ReadCameraBootstrapRegisterHeartbeatTimeout()) setPeriodFromTimeout(*t);
        return GC_ERR_SUCCESS;
    }
    // A failed bind is only logged; the open goes on, and SetEventControl later answers
    // GC_ERR_NOT_INITIALIZED.
    OpenMessageChannel();
    auto t = ReadCameraBootstrapRegisterHeartbeatTimeout();
    if (!t) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Initialize", "GC_ERR_ACCESS_DENIED");
        // The camera is ours by now: give it back before the open is refused.
        stopHeartbeat();
        (void)channel_.writeRegister(gev::reg::kCcp, 0);
        return GC_ERR_ACCESS_DENIED;
    }
    setPeriodFromTimeout(*t);
    registerWithMonitor();
    return GC_ERR_SUCCESS;
}

// The period is half the camera's heartbeat timeout, with 1000 ms when the camera reports 0; for
// example, 3000 ms gives keep-alives every 1500 ms. Setting heartbeatArmed_ is what lets the
// thread start reading.
void CDeviceGigE::setPeriodFromTimeout(uint32_t timeoutMs) {
    periodMs_.store(timeoutMs != 0 ? timeoutMs / 2 : 1000);
    heartbeatArmed_.store(true);
}

void CDeviceGigE::registerWithMonitor() {
    // The callback captures this; the destructor resets monitor_ before anything else so that the
    // callback cannot outlive the object.
    const int ok = monitor_->Register([this](const std::string &adapter) { NetworkDisconnected(adapter); },
                                      adapter_.adapterName);
    if (ok)
        GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::Initialize",
                    "Success to register guid on NetworkMonitor %s", adapter_.adapterName.c_str());
    else
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Initialize",
                    "Fail to register guid on NetworkMonitor");
}

void CDeviceGigE::OpenMessageChannel() {
    auto channel = std::make_unique<CMessageChannel>(eventLog_);
    // Binds on the adapter's address and returns the local port that the camera is told to send
    // its messages to.
    auto port = channel->Bind(adapter_.address);
    if (!port) {
        LOG(GigE, Warning) << "device " << deviceId_ << ": no message channel: " << port.error().text;
        return;
    }
    std::lock_guard lock(channel_.transactionLock());
    // Each write on its own; a refused one does not keep the others back.
    const std::pair<uint32_t, uint32_t> writes[] = {{gev::reg::kMcrc, 20},
                                                    {gev::reg::kMctt, 70},
                                                    {gev::reg::kMcda, ntohl(adapter_.address)},
                                                    {gev::reg::kMcp, *port}};
    for (auto [address, value] : writes)
        if (auto w = channel_.writeRegister(address, value); !w)
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "WriteMessageDestIpAndUdpPort",
                        "WriteRegister Ret[%s]", FormatGenTLError(w.error().code));
    const uint32_t reg[] = {gev::reg::kMctt};
    auto mctt = channel_.readRegisters(reg, channel_.transactionTimeout(), kOpenRetries);
    // Acknowledges are asked for only when the camera kept a nonzero transmission timeout after
    // the writes above.
    const bool acknowledge = mctt && (*mctt)[0] > 0;
    (void)channel->Connect(channel_.device().address, acknowledge);
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "OpenMessageChannel",
                "WriteMessageDestIpAndUdpPort IP(%d), MessagePort(%d)", int(ntohl(adapter_.address)),
                int(*port));
    // Stored last, so messagePort() reports 0 and SetEventControl refuses until the channel is
    // fully set up.
    messageChannel_ = std::move(channel);
}

uint16_t CDeviceGigE::messagePort() const {
    return messageChannel_ ? messageChannel_->port() : 0;
}

// ---- Heartbeat and loss ----

void CDeviceGigE::startHeartbeat() {
    {
        std::lock_guard lock(heartbeatLock_);
        // A thread that is still joinable is running or has not yet been joined, so a second start
        // is ignored. Only after stopHeartbeat has joined the thread can it be restarted with
        // fresh flags.
        if (heartbeat_.joinable()) return;
        heartbeatStop_ = false;
        heartbeatExited_ = false;
    }
    // Started outside the lock, because ThreadHeardbeat takes heartbeatLock_ itself.
    heartbeat_ = std::thread([this] { ThreadHeardbeat(); });
}

void CDeviceGigE::stopHeartbeat() {
    // Calling this twice is harmless: the second call finds the thread not joinable and returns
    // after setting the flag again.
    std::unique_lock lock(heartbeatLock_);
    heartbeatStop_ = true;
    heartbeatWake_.notify_all();
    if (!heartbeat_.joinable()) return;
    // A keep-alive in flight ends within GVCPTimeout times its tries; a longer
    // wait is worth a record, but the thread is joined all the same.
    if (!heartbeatWake_.wait_for(lock, kThreadStopWait, [&] { return heartbeatExited_; })) {
        LOG(GigE, Warning) << "heartbeat of " << deviceIpText() << " still running after "
                           << kThreadStopWait.count() << " ms; waiting on";
    }
    // Unlocked before join, because the exiting thread may still need the lock.
    lock.unlock();
    heartbeat_.join();
}

shared::Result<uint32_t> CDeviceGigE::readCcp(std::chrono::milliseconds timeout, int retries) {
    // Holding the transaction lock keeps a keep-alive from interleaving with other register
    // traffic on the same socket.
    std::lock_guard lock(channel_.transactionLock());
    const uint32_t reg[] = {gev::reg::kCcp};
    auto r = channel_.readRegisters(reg, timeout, retries);
    if (!r) return r.error();
    return (*r)[0];
}

shared::Result<uint32_t> CDeviceGigE::ReadCameraBootstrapRegisterHeartbeatTimeout() {
    std::lock_guard lock(channel_.transactionLock());
    const uint32_t reg[] = {gev::reg::kHeartbeatTimeout};
    auto r = channel_.readRegisters(reg, channel_.transactionTimeout(), kOpenRetries);
    if (!r) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile,
                    "CDeviceGigE::ReadCameraBootstrapRegisterHeartbeatTimeout",
                    "ReadRegister addr(%d), data(%d)", int(gev::reg::kHeartbeatTimeout), 0);
        return r.error();
    }
    return (*r)[0];
}

void CDeviceGigE::ThreadHeardbeat() {
    // The timeout is read once, as a starting value. SetHeartBeatTimeout can replace it later, and
    // the period follows after the next successful keep-alive.
    if (auto t = ReadCameraBootstrapRegisterHeartbeatTimeout()) heartbeatTimeoutMs_.store(*t);
    std::unique_lock lock(heartbeatLock_);
    for (;;) {
        // Read again on every pass, so a new period takes effect from the next wait.
        const auto period = std::chrono::milliseconds(periodMs_.load());
        if (heartbeatWake_.wait_for(lock, period, [&] { return heartbeatStop_; })) {
            GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::ThreadHeardbeat",
                        "ThreadHeardbeat - WaitForMultipleObjects WAIT_OBJECT_0 + 1");
            break;
        }
        // A disabled or unarmed heartbeat still wakes every period, so that it can see a stop.
        if (!heartbeatUse_.load() || !heartbeatArmed_.load()) continue;
        // heartbeatLock_ is released during the read, so stopHeartbeat and NetworkDisconnected are
        // not blocked for up to GVCPTimeout times the number of tries.
        lock.unlock();
        // AliveCheckCount sets the number of tries, with one when there are no settings. For
        // example, a count of 3 and a GVCPTimeout of 500 ms let one keep-alive take up to about
        // 1.5 s.
        const int retries = int(settings_ ? settings_->aliveCheckCount.load() : 1);
        auto ccp = readCcp(channel_.transactionTimeout(), retries);
        lock.lock();
        // A stop asked for during the read (a close, a lost network) is not a loss.
        if (heartbeatStop_) break;
        // A CCP of 0 means this application no longer holds the privilege, and is treated the same
        // as a failed read.
        if (!ccp || *ccp == 0) {
            GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::ThreadHeardbeat",
                        "CDevice::ThreadHeardbeat() Timeout Device ID = [%s], Ret = [%s]", deviceId_.c_str(),
                        FormatGenTLError(ccp ? GC_ERR_SUCCESS : ccp.error().code));
            // Neither heartbeatLock_ nor eventLock_ is ever held while the other is taken, so the
            // thread and NetworkDisconnected cannot deadlock.
            lock.unlock();
            declareLost();
            lock.lock();
            GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::ThreadHeardbeat",
                        "The device connection has been lost. (Device IP = %s)", deviceIpText().c_str());
            LOG(GigE, Warning) << "device " << deviceIpText()
                               << " lost: " << (ccp ? std::string("privilege gone") : ccp.error().text);
            break;
        }
        // For example, SetHeartBeatTimeout(4000) makes the next wait 2000 ms.
        if (const uint32_t t = heartbeatTimeoutMs_.load(); t != 0) periodMs_.store(t / 2);
    }
    if (eventLog_)
        GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::ThreadHeardbeat",
                    "SetEvent(pDevice->eventHeartBeat[2]) (Device IP = %s) ", deviceIpText().c_str());
    // Set with the lock held on every exit path, so stopHeartbeat's predicate sees it.
    heartbeatExited_ = true;
    heartbeatWake_.notify_all();
}

bool CDeviceGigE::declareLost() {
    std::lock_guard lock(eventLock_);
    // With no error event registered, nothing is reported and lost_ stays false, so a later call
    // can still report the loss.
    if (!errorEvent_) return false;
    // Heartbeat and network monitor may both find the loss; one reports it.
    if (lost_.exchange(true)) return false;
    channel_.disconnect();
    errorEvent_->PushError(0);
    errorEvent_->Signal();
    return true;
}

// Runs on the monitor's thread. It only stops and wakes the heartbeat; the join happens later in
// stopHeartbeat.
void CDeviceGigE::NetworkDisconnected(const std::string &adapterId) {
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::NetworkDisconnected",
                "CDevice::NetworkDisconnected() GUID:%s", adapterId.c_str());
    {
        std::lock_guard lock(heartbeatLock_);
        heartbeatStop_ = true;
    }
    heartbeatWake_.notify_all();
    declareLost();
}

// ---- Close and the small setters ----

GC_ERROR CDeviceGigE::Close() {
    // iface_ is null only when Initialize never got past its parameter check.
    if (!iface_) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Close", "pInterface is NULL");
        return GC_ERR_ERROR;
    }
    // The heartbeat ends first: a keep-alive that read the released privilege
    // would report the camera lost.
    stopHeartbeat();
    // Only a controller gives the privilege back: from a watcher the write
    // would take the camera away from the application that controls it.
    if (access_ != KORTO_PRIVILEGE_READONLY && access_ != KORTO_PRIVILEGE_NONE && channel_.isConnected())
        (void)channel_.writeRegister(gev::reg::kCcp, 0);
    // Must stay the last statement, since no member may be touched once CloseDevice returns.
    return iface_->CloseDevice(this);  // deletes this object
}

GC_ERROR CDeviceGigE::ReadCCP(uint32_t *value) {
    if (!value) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_ReadCCP", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // Uses AliveCheckCount as the number of tries, like the heartbeat does.
    auto r = readCcp(channel_.transactionTimeout(), int(settings_ ? settings_->aliveCheckCount.load() : 1));
    if (!r) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_ReadCCP", "%s",
                    FormatGenTLError(r.error().code));
        return r.error().code;
    }
    *value = *r;
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::WriteCCP(uint32_t value) {
    auto w = channel_.writeRegister(gev::reg::kCcp, value);
    if (!w) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_WriteCCP", "WriteRegister Ret[%s]",
                    FormatGenTLError(w.error().code));
        return w.error().code;
    }
    return GC_ERR_SUCCESS;
}

int CDeviceGigE::SetHeartBeatTimeoutCheckCount(uint32_t count) {
    if (count == 0) return GC_ERR_INVALID_PARAMETER;
    IKorto *system = nullptr;
    if (!iface_ || iface_->GetParent(&system) != GC_ERR_SUCCESS || !system) return GC_ERR_NOT_INITIALIZED;
    size_t size = sizeof count;
    // Sends 4 bytes to address 6 of the system port, so the count applies to every device under
    // that system, not only this one.
    return system->WritePort(kSystemPortAliveCheckCount, &count, &size);
}

int CDeviceGigE::GetHeartBeatTimeoutCheckCount(uint32_t *count) {
    IKorto *system = nullptr;
    // The parent is checked before count, so a device without a parent answers
    // GC_ERR_NOT_INITIALIZED even when count is null.
    if (!iface_ || iface_->GetParent(&system) != GC_ERR_SUCCESS || !system) return GC_ERR_NOT_INITIALIZED;
    if (!count) return GC_ERR_INVALID_PARAMETER;
    size_t size = sizeof *count;
    return system->ReadPort(kSystemPortAliveCheckCount, count, &size);
}

GC_ERROR CDeviceGigE::RegisterEvent(EVENT_TYPE type, void **handle) {
    if (!handle) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::RegisterEvent",
                    "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    if (type == EVENT_ERROR) {
        std::lock_guard lock(eventLock_);
        if (errorEvent_) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::RegisterEvent",
                        "GC_ERR_RESOURCE_IN_USE");
            return GC_ERR_RESOURCE_IN_USE;
        }
        // Only one error event per device. Until it exists, neither the heartbeat nor the monitor
        // can report a loss.
        errorEvent_ = std::make_unique<GCErrorEvent>(this);
        *handle = korto::toHandle(errorEvent_.get());
        return GC_ERR_SUCCESS;
    }
    // The types from EVENT_NEW_BUFFER to EVENT_REMOTE_DEVICE are known but not supported; any
    // value outside that range is invalid.
    if (type >= EVENT_NEW_BUFFER && type <= EVENT_REMOTE_DEVICE) return GC_ERR_NOT_IMPLEMENTED;
    return GC_ERR_INVALID_PARAMETER;
}

GC_ERROR CDeviceGigE::UnregisterEvent(EVENT_TYPE type) {
    // The error event lives as long as the device.
    return type == EVENT_ERROR ? GC_ERR_SUCCESS : GC_ERR_NOT_IMPLEMENTED;
}

GC_ERROR CDeviceGigE::SetEventControl(uint32_t eventId, const char *eventName, size_t nameLength,
                                      EVENT_CONTROL_CALLBACK callback, void *user) {
    if (!messageChannel_) return GC_ERR_NOT_INITIALIZED;
    // A length equal to the size of the name field is refused.
    if (nameLength >= sizeof(EVENT_ID{}.name)) return GC_ERR_INVALID_PARAMETER;
    EVENT_ID registration;
    registration.device = korto::toHandle(this);
    registration.eventId = eventId;
    if (eventName) {
        // The name is read no further than the length given or its terminator.
        const size_t n = strnlen(eventName, nameLength);
        std::memcpy(registration.name, eventName, n);
    }
    registration.callback = callback;
    registration.user = user;
    messageChannel_->RegisterEventId(registration);
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::GetPort(void **portHandle) {
    if (!portHandle) return GC_ERR_INVALID_PARAMETER;
    *portHandle = korto::toHandle(this);
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::SetHeartBeatTimeout(uint32_t timeoutMs) {
    // Only stored; the heartbeat thread halves it into its period after its next successful
    // keep-alive.
    heartbeatTimeoutMs_.store(timeoutMs);
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::GetHeartBeatTimeout(uint32_t *timeoutMs) {
    if (!timeoutMs) return GC_ERR_INVALID_PARAMETER;
    *timeoutMs = heartbeatTimeoutMs_.load();
    return GC_ERR_SUCCESS;
}

int CDeviceGigE::SetHeartBeatUse(bool use) {
    heartbeatUse_.store(use);
    return 0;
}

GC_ERROR CDeviceGigE::UseQueueManager(bool use) {
    // Read only by OpenDataStream, so the change reaches streams opened afterwards, not those
    // already open.
    queueManager_.store(use);
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::SetMultiCastMode(bool on) {
    multicast_.store(on);
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::GetMultiCastMode(bool *on) {
    if (!on) return GC_ERR_INVALID_PARAMETER;
    *on = multicast_.load();
    return GC_ERR_SUCCESS;
}

GC_ERROR CDeviceGigE::SetMultiCastAddress(uint32_t address) {
    if (address == 0) return 0;
    if (!channel_.isConnected()) return 1;
    // The address arrives in host order and is converted with htonl; the group is joined on the
    // adapter's address.
    return channel_.joinMulticast(htonl(address), adapter_.address) ? 1 : 0;
}

GC_ERROR CDeviceGigE::OpenDataStream(const char *streamId, void **streamHandle) {
    std::lock_guard lock(streamsLock_);
    // Each stream takes the device's flags as they are when it is opened.
    streamDevice_.channel = &channel_;
    streamDevice_.record = record_.get();
    // Null when the device was never initialized.
    streamDevice_.adapter = iface_ ? &adapter_ : nullptr;
    streamDevice_.settings = settings_;
    streamDevice_.eventLog = eventLog_;
    streamDevice_.queueManager = queueManager_.load();
    streamDevice_.multicast = multicast_.load();
    streamDevice_.readOnly = access_ == KORTO_PRIVILEGE_READONLY;
    // streamDevice_ is one shared struct that is overwritten on each open under streamsLock_;
    // openDataStream receives a pointer to it.
    return openDataStream(&streamDevice_, streamId, streams_, streamHandle);
}

void CDeviceGigE::setStreamPacketSize(uint32_t bytes) {
    std::lock_guard lock(streamsLock_);
    // Applies to every open stream, under streamsLock_.
    for (auto &[id, stream] : streams_)
        stream->setPacketSize(bytes);
}
