// XdpPath: loading and attaching the XDP program, AF_XDP sockets and their UMEM per receive queue, stale
// programs, datagrams from the receive rings.
#include "xdp_path.h"

#include "platform/log.h"

LOG_CATEGORY(KtFilter)

#if QUILLON_HAVE_XDP

#include <arpa/inet.h>
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_link.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xdp/xsk.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "bpf_options.h"
#include "xdp_owner.h"

namespace quillon_embedded {
extern const unsigned char gvsp_redirect_bpf[];
extern const size_t gvsp_redirect_bpf_size;
}  // namespace quillon_embedded

// Newer than the kernel headers Debian 12 builds against; the running kernel decides.
#ifndef XDP_USE_SG
#define XDP_USE_SG (1 << 4)
#endif
#ifndef XDP_PKT_CONTD
#define XDP_PKT_CONTD (1 << 0)
#endif

namespace ktfilter {

namespace {

constexpr uint32_t kFrameSize = XSK_UMEM__DEFAULT_FRAME_SIZE;
// The kernel keeps this much of each frame free in front of the packet.
constexpr uint32_t kFrameHeadroom = 256;
constexpr uint32_t kPeekMax = 256;
constexpr int kBusyRounds = 100;  // of 10 ms
constexpr size_t kEthernetHeader = 14;
constexpr size_t kUdpHeader = 8;

// Gives the dotted text of a network-order IPv4 address for messages; if inet_ntop fails, the text
// stays "?".
std::string ipText(in_addr_t address) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Reads a big-endian 16-bit field from packet bytes, e.g. bytes 0x08 0x00 give 0x0800.
uint16_t load16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// An index of 0 means no adapter was found, because if_nametoindex returns 0 on failure.
struct Adapter {
    std::string name;
    unsigned index = 0;
};

// Takes the first interface holding the address; a name whose index lookup fails still ends in the
// error below.
shared::Result<Adapter> adapterWithAddress(in_addr_t address) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return shared::Error{1, std::string("getifaddrs: ") + strerror(errno)};
    Adapter found;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr != address) continue;
        found.name = a->ifa_name;
        found.index = if_nametoindex(a->ifa_name);
        break;
    }
    freeifaddrs(list);
    if (found.index == 0) return shared::Error{1, "no adapter holds the address " + ipText(address)};
    return found;
}

// Receive queues of an adapter: its channels as the driver reports them, or its queue folders.
unsigned receiveQueues(const std::string &name) {
    unsigned count = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ethtool_channels channels{};
        channels.cmd = ETHTOOL_GCHANNELS;
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
        request.ifr_data = reinterpret_cast<char *>(&channels);
        // Drivers report either dedicated receive channels or combined ones, so the larger of the
        // two counts is taken.
        if (ioctl(fd, SIOCETHTOOL, &request) == 0)
            count = std::max(channels.rx_count, channels.combined_count);
        close(fd);
    }
    // When the ioctl gives nothing, the "rx-" folders in sysfs are counted; the error code keeps a
    // missing folder from throwing, and the count then stays 0.
    if (count == 0) {
        std::error_code ec;
        for (const auto &entry :
             std::filesystem::directory_iterator("/sys/class/net/" + name + "/queues", ec))
            if (entry.path().filename().string().rfind("rx-", 0) == 0) ++count;
    }
    // At least one queue, and no more than the socket map holds, so every queue index is a valid
    // map key.
    return std::clamp(count, 1u, unsigned(QUILLON_XDP_MAX_QUEUES));
}

// A process's start time in clock ticks after boot; 0 when it does not run.
uint64_t processStartTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return 0;
    // Fields after the command name, which may hold blanks and parentheses.
    size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    const char *p = text.c_str() + at + 1;
    unsigned long long ticks = 0;
    // State is field 3; the start time is field 22.
    if (std::sscanf(p, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &ticks) != 1)
        return 0;
    // A missing process gives no line and so 0, which clearStale reads as "not running".
    return ticks;
}

// Drops libbpf debug output and routes the rest to the debug log without trailing newlines; longer
// messages are cut to the 511 characters the buffer holds.
int libbpfPrint(enum libbpf_print_level level, const char *format, va_list args) {
    if (level == LIBBPF_DEBUG) return 0;
    char text[512];
    int n = std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    LOG(KtFilter, Debug) << "libbpf: " << line;
    return n;
}

// The owner record of an attached program of ours, read through its maps.
bool readOwner(const bpf_prog_info &info, const uint32_t *mapIds, quillon_xdp_owner &owner) {
    // Looks through the program's maps for the one named as the owner map and reads its single
    // entry at key 0; on false, `owner` keeps what the caller put in it.
    for (uint32_t i = 0; i < info.nr_map_ids; ++i) {
        int fd = bpf_map_get_fd_by_id(mapIds[i]);
        if (fd < 0) continue;
        bpf_map_info map{};
        uint32_t length = sizeof map;
        bool ok = bpf_obj_get_info_by_fd(fd, &map, &length) == 0 &&
                  std::strcmp(map.name, QUILLON_XDP_OWNER_MAP) == 0;
        uint32_t key = 0;
        ok = ok && bpf_map_lookup_elem(fd, &key, &owner) == 0;
        close(fd);
        if (ok) return true;
    }
    return false;
}

// Makes way for our program: a stale one of ours is detached (its note is
// returned); anything else attached is a reason not to use the path.
shared::Result<std::string> clearStale(const Adapter &adapter) {
    // If the query itself fails, the adapter is treated as having nothing attached and an empty
    // note is returned.
    BpfOptions<bpf_xdp_query_opts> query;
    if (bpf_xdp_query(int(adapter.index), 0, query.get()) != 0) return std::string();
    // Each of the three attach modes can carry its own program; an id of 0 means none in that
    // mode.
    const struct {
        uint32_t id;
        uint32_t mode;
    } attached[] = {{query->drv_prog_id, XDP_FLAGS_DRV_MODE},
                    {query->skb_prog_id, XDP_FLAGS_SKB_MODE},
                    {query->hw_prog_id, XDP_FLAGS_HW_MODE}};
    std::string note;
    for (const auto &a : attached) {
        if (a.id == 0) continue;
        const std::string where = " is attached to " + adapter.name;
        int fd = bpf_prog_get_fd_by_id(a.id);
        // A program that cannot be opened cannot be inspected, so it is treated as foreign.
        if (fd < 0) return shared::Error{2, "an XDP program (id " + std::to_string(a.id) + ")" + where};
        uint32_t mapIds[16] = {};
        bpf_prog_info info{};
        info.nr_map_ids = 16;
        info.map_ids = reinterpret_cast<uint64_t>(mapIds);
        uint32_t length = sizeof info;
        if (bpf_obj_get_info_by_fd(fd, &info, &length) != 0 ||
            std::strcmp(info.name, QUILLON_XDP_PROGRAM_NAME) != 0) {
            close(fd);
            return shared::Error{2, std::string("another XDP program ('") + info.name + "', id " +
                                        std::to_string(a.id) + ")" + where};
        }
        // The kernel reports the program's full map count, which may be larger than the 16 ids
        // written into mapIds.
        info.nr_map_ids = std::min<uint32_t>(info.nr_map_ids, 16);
        quillon_xdp_owner owner{};
        readOwner(info, mapIds, owner);
        // An owner counts as alive only if its process exists with the recorded start time; e.g.
        // pid 1234 recorded at 5000 ticks but now started at 7000 is a reused id, so the program
        // is stale.
        const uint64_t ticks = owner.pid ? processStartTicks(pid_t(owner.pid)) : 0;
        if (ticks != 0 && ticks == owner.startTicks) {
            close(fd);
            // Our own live program means a second stream of this process wants the same adapter.
            if (pid_t(owner.pid) == getpid())
                return shared::Error{2, "another stream of this process receives on " + adapter.name +
                                            " through AF_XDP"};
            return shared::Error{2, adapter.name + " is in use by the kernel-bypass path of process " +
                                        std::to_string(owner.pid)};
        }
        // Its owner is gone: a crash, or a program left by hand.
        BpfOptions<bpf_xdp_attach_opts> detach;
        // With XDP_FLAGS_REPLACE and the old fd, the kernel detaches only if this very program is
        // still the one attached.
        detach->old_prog_fd = fd;
        const int rc = bpf_xdp_detach(int(adapter.index), a.mode | XDP_FLAGS_REPLACE, detach.get());
        // errno is saved before close() can overwrite it.
        const int error = errno;
        close(fd);
        if (rc != 0)
            return shared::Error{2, "the stale XDP program (id " + std::to_string(a.id) + ") on " +
                                        adapter.name + " cannot be detached: " + strerror(error)};
        // Only the note of the last program replaced is kept.
        note = "replaced the stale program (id " + std::to_string(a.id) + ") of " +
               (owner.pid ? "process " + std::to_string(owner.pid) : std::string("no running process"));
        LOG(KtFilter, Info) << adapter.name << ": " << note;
    }
    return note;
}

}  // namespace

// Owns the loaded object, the attach link and one UMEM and socket per receive queue; the
// destructor releases whatever an aborted open() had already set up.
struct XdpPath::Impl {
    struct Queue {
        void *area = MAP_FAILED;
        size_t areaBytes = 0;
        xsk_umem *umem = nullptr;
        xsk_socket *socket = nullptr;
        xsk_ring_prod fill{};
        xsk_ring_cons completion{};
        xsk_ring_cons rx{};
        uint32_t frames = 0;
    };

    bpf_object *object = nullptr;
    int programFd = -1;
    int linkFd = -1;
    Mode mode = Mode::Generic;
    bool zeroCopy = false;
    std::string description;
    std::vector<Queue> queues;
    // Sized to kPeekMax in open(), so receive() never holds more entries than that and never
    // allocates.
    std::vector<uint64_t> giveBack;  // frames to return to the fill ring, sized once

    ~Impl() {
        // The program goes first: from then on the kernel gets every datagram.
        if (linkFd >= 0) close(linkFd);
        for (Queue &q : queues) {
            // Each socket is deleted before its UMEM, which cannot be deleted while a socket still
            // uses it.
            if (q.socket) xsk_socket__delete(q.socket);
            if (q.umem) xsk_umem__delete(q.umem);
            if (q.area != MAP_FAILED) munmap(q.area, q.areaBytes);
        }
        if (object) bpf_object__close(object);
    }

    // One socket on queue `index`, zero-copy where the driver has it, in
    // pieces for datagrams larger than a frame.
    shared::Result<void> openQueue(const Adapter &adapter, uint32_t index, uint32_t frames,
                                   bool fitsOneFrame) {
        Queue &q = queues[index];
        q.frames = frames;
        // One private anonymous area per queue, e.g. 8192 frames of 4096 bytes is 32 MiB.
        q.areaBytes = size_t(frames) * kFrameSize;
        q.area = mmap(nullptr, q.areaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q.area == MAP_FAILED)
            return shared::Error{3, std::string("no memory for the UMEM: ") + strerror(errno)};
        // The fill and completion rings hold every frame; the frame headroom and the flags are 0.
        xsk_umem_config umemConfig{frames, frames, kFrameSize, 0, 0};
        if (int rc = xsk_umem__create(&q.umem, q.area, q.areaBytes, &q.fill, &q.completion, &umemConfig);
            rc != 0) {
            // Cleared so the destructor does not delete a UMEM that was never created.
            q.umem = nullptr;
            return shared::Error{3, "UMEM on " + adapter.name + ": " + strerror(-rc)};
        }
        // Multi-buffer modes come first, zero-copy before copy; single-buffer modes are tried only
        // when every datagram fits one frame, since without them larger frames cannot arrive.
        std::vector<uint16_t> attempts = {XDP_ZEROCOPY | XDP_USE_SG, XDP_COPY | XDP_USE_SG};
        if (fitsOneFrame) attempts.insert(attempts.end(), {XDP_ZEROCOPY, XDP_COPY});
        int rc = 0;
        for (int round = 0; round < kBusyRounds; ++round) {
            bool busy = false;
            for (uint16_t flags : attempts) {
                xsk_socket_config config{};
                config.rx_size = frames;
                config.tx_size = 0;
                // libxdp must not load its own program: ours is attached later and redirects
                // through the socket map.
                config.libxdp_flags = XSK_LIBXDP_FLAGS__INHIBIT_PROG_LOAD;
                config.bind_flags = flags;
                rc = xsk_socket__create(&q.socket, adapter.name.c_str(), index, q.umem, &q.rx, nullptr,
                                        &config);
                if (rc == 0) {
                    // The description reports the copy mode of queue 0 only.
                    if (index == 0) zeroCopy = flags & XDP_ZEROCOPY;
                    break;
                }
                q.socket = nullptr;
                // Only EBUSY is worth waiting for; any other failure ends the retries after one
                // round.
                busy = busy || rc == -EBUSY;
            }
            // A socket closed a moment ago (an earlier stream, a process that
            // ended) holds the queue until the kernel's deferred release runs.
            if (rc == 0 || !busy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (rc != 0)
            return shared::Error{3, "AF_XDP socket on " + adapter.name + " queue " + std::to_string(index) +
                                        ": " + strerror(-rc)};
        uint32_t at = 0;
        // The fill ring is as large as the UMEM, so it must take every frame at once; frame i
        // starts at i × kFrameSize.
        if (xsk_ring_prod__reserve(&q.fill, frames, &at) != frames)
            return shared::Error{3, "the fill ring of " + adapter.name + " takes fewer frames than it has"};
        for (uint32_t i = 0; i < frames; ++i)
            *xsk_ring_prod__fill_addr(&q.fill, at + i) = uint64_t(i) * kFrameSize;
        xsk_ring_prod__submit(&q.fill, frames);
        return {};
    }
};

XdpPath::XdpPath(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XdpPath::~XdpPath() = default;

shared::Result<std::unique_ptr<XdpPath>> XdpPath::open(in_addr_t address, uint16_t port, size_t maxDatagram,
                                                       bool genericOnly) {
    // The libbpf print hook is process-wide, so it is set once.
    static std::once_flag quiet;
    std::call_once(quiet, [] { libbpf_set_print(libbpfPrint); });

    auto adapter = adapterWithAddress(address);
    // From here on, every early return destroys impl, which undoes whatever was set up so far.
    if (!adapter) return adapter.error();
    auto impl = std::make_unique<Impl>();

    BpfOptions<bpf_object_open_opts> openOptions;
    openOptions->object_name = QUILLON_XDP_PROGRAM_NAME;
    impl->object = bpf_object__open_mem(quillon_embedded::gvsp_redirect_bpf,
                                        quillon_embedded::gvsp_redirect_bpf_size, openOptions.get());
    if (!impl->object)
        return shared::Error{4, std::string("the XDP program does not open: ") + strerror(errno)};
    if (bpf_object__load(impl->object) != 0) {
        const int error = errno;
        // Missing capabilities get their own error code (5), apart from other load failures (4).
        if (error == EPERM || error == EACCES)
            return shared::Error{5,
                                 "no permission to load XDP programs (CAP_BPF and CAP_NET_ADMIN are needed)"};
        return shared::Error{4, std::string("the XDP program does not load: ") + strerror(error)};
    }
    bpf_program *program = bpf_object__find_program_by_name(impl->object, QUILLON_XDP_PROGRAM_NAME);
    const int socketMap = bpf_object__find_map_fd_by_name(impl->object, QUILLON_XDP_SOCKET_MAP);
    const int ownerMap = bpf_object__find_map_fd_by_name(impl->object, QUILLON_XDP_OWNER_MAP);
    if (!program || socketMap < 0 || ownerMap < 0) return shared::Error{4, "the XDP program lacks its maps"};
    impl->programFd = bpf_program__fd(program);

    // The adapter must be free before any socket or map is set up; a foreign or live program ends
    // open() here.
    auto stale = clearStale(*adapter);
    if (!stale) return stale.error();

    const unsigned queueCount = receiveQueues(adapter->name);
    // Every queue gets a socket: which one a stream lands on is up to the
    // adapter's flow hashing. Most of the memory goes where few queues share it.
    uint32_t frames = queueCount <= 2 ? 8192 : std::max(1024u, 16384u / queueCount);
    // Ring sizes must be powers of two: 2 queues get 8192 frames each, 4 get 4096, 12 get 16384/12
    // = 1365, floored to 1024, and 64 get 1024 from the lower bound.
    frames = std::bit_floor(frames);
    // 60 is the largest IPv4 header; with 4096-byte frames and 256 bytes of headroom, a datagram
    // of up to 4096 - 256 - 82 = 3758 bytes fits one frame.
    const bool fitsOneFrame = kEthernetHeader + 60 + kUdpHeader + maxDatagram <= kFrameSize - kFrameHeadroom;
    impl->queues.resize(queueCount);
    for (uint32_t q = 0; q < queueCount; ++q) {
        auto opened = impl->openQueue(*adapter, q, frames, fitsOneFrame);
        if (!opened) return opened.error();
        const int fd = xsk_socket__fd(impl->queues[q].socket);
        // Socket map key q holds the socket of queue q, so the program redirects each queue's
        // packets to its own socket.
        if (bpf_map_update_elem(socketMap, &q, &fd, 0) != 0)
            return shared::Error{3, std::string("the socket map takes no socket: ") + strerror(errno)};
    }
    impl->giveBack.resize(kPeekMax);

    // The program reads this record, and so do later clearStale() calls, which use the pid and
    // start time to tell a live owner from a stale one.
    quillon_xdp_owner owner{};
    owner.address = address;
    owner.port = htons(port);
    owner.pid = uint32_t(getpid());
    owner.startTicks = processStartTicks(getpid());
    const uint32_t key = 0;
    if (bpf_map_update_elem(ownerMap, &key, &owner, 0) != 0)
        return shared::Error{3, std::string("the owner map takes no record: ") + strerror(errno)};

    // Attached last: until now every datagram went to the kernel as before.
    std::string nativeRefused;
    // Native mode is assumed until the native attach fails or only generic mode was asked for.
    impl->mode = Mode::Native;
    if (!genericOnly) {
        BpfOptions<bpf_link_create_opts> native;
        native->flags = XDP_FLAGS_DRV_MODE;
        impl->linkFd = bpf_link_create(impl->programFd, int(adapter->index), BPF_XDP, native.get());
        // The native failure is kept for the error text and the description.
        if (impl->linkFd < 0) nativeRefused = strerror(errno);
    }
    // Reached when native mode was refused or skipped; a generic failure ends open(), and impl's
    // destructor undoes the sockets and maps.
    if (impl->linkFd < 0) {
        BpfOptions<bpf_link_create_opts> generic;
        generic->flags = XDP_FLAGS_SKB_MODE;
        impl->linkFd = bpf_link_create(impl->programFd, int(adapter->index), BPF_XDP, generic.get());
        impl->mode = Mode::Generic;
        if (impl->linkFd < 0)
            return shared::Error{
                6, "attaching the XDP program to " + adapter->name +
                       " failed: " + (genericOnly ? std::string() : "native mode: " + nativeRefused + ", ") +
                       "generic mode: " + strerror(errno)};
    }
    // The text receivePath() callers see: adapter, queue count, copy mode, attach mode and any
    // stale program replaced.
    std::string &d = impl->description;
    d = "AF_XDP on " + adapter->name + " (" + std::to_string(queueCount) +
        (queueCount == 1 ? " queue" : " queues") + ", " + (impl->zeroCopy ? "zero-copy" : "copy") +
        " sockets), program in " + (impl->mode == Mode::Native ? "native" : "generic") + " mode";
    if (genericOnly) d += " (as asked)";
    if (!nativeRefused.empty()) d += " (native mode refused: " + nativeRefused + ")";
    if (!stale->empty()) d += "; " + *stale;
    return std::unique_ptr<XdpPath>(new XdpPath(std::move(impl)));
}

XdpPath::Mode XdpPath::mode() const {
    return impl_->mode;
}
const std::string &XdpPath::description() const {
    return impl_->description;
}
int XdpPath::socketCount() const {
    return int(impl_->queues.size());
}
int XdpPath::socketFd(int index) const {
    return xsk_socket__fd(impl_->queues[size_t(index)].socket);
}

// Peeks at most kPeekMax descriptors, hands at most `max` UDP payloads to `handler` and adds
// unusable frames to `foreign`; returns the number handed over.
uint32_t XdpPath::receive(int index, uint32_t max, Handler handler, void *context, uint32_t &foreign) {
    Impl::Queue &q = impl_->queues[size_t(index)];
    uint32_t first = 0;
    const uint32_t available = xsk_ring_cons__peek(&q.rx, kPeekMax, &first);
    if (available == 0) return 0;
    uint8_t *const area = static_cast<uint8_t *>(q.area);
    uint64_t *const giveBack = impl_->giveBack.data();
    uint32_t used = 0, handed = 0, returned = 0;
    while (used < available && handed < max) {
        // One frame: its pieces up to the one without the continuation flag.
        const uint32_t start = used;
        Datagram frame;
        bool whole = false, tooManyParts = false;
        while (used < available) {
            const xdp_desc *desc = xsk_ring_cons__rx_desc(&q.rx, first + used++);
            // Every piece goes back to the fill ring, whether its frame is used or counted
            // foreign.
            giveBack[returned++] = desc->addr;
            // Pieces beyond kMaxParts are still consumed from the ring, but the frame is then
            // counted foreign.
            if (frame.parts < Datagram::kMaxParts) {
                frame.part[frame.parts] = area + desc->addr;
                frame.partLength[frame.parts++] = desc->len;
                frame.length += desc->len;
            } else {
                tooManyParts = true;
            }
            if (!(desc->options & XDP_PKT_CONTD)) {
                whole = true;
                break;
            }
        }
        // used and returned are rolled back so this frame's pieces stay in the ring; the cancel
        // below un-peeks them.
        if (!whole) {
            // Its last pieces are not published yet: next time.
            returned -= used - start;
            used = start;
            break;
        }
        // Ethernet, IPv4 and UDP headers, all in the first piece.
        const uint8_t *p = frame.part[0];
        const size_t n0 = frame.partLength[0];
        // The IPv4 header length is the low nibble times 4, e.g. 0x45 gives 20 bytes; 0 when there
        // is no byte to read.
        size_t ipHeader = n0 > kEthernetHeader ? size_t(p[kEthernetHeader] & 0x0F) * 4 : 0;
        const size_t headers = kEthernetHeader + ipHeader + kUdpHeader;
        // The first piece must hold the full Ethernet, IPv4 and UDP headers, with EtherType IPv4
        // (0x0800) and protocol UDP.
        if (tooManyParts || n0 < kEthernetHeader + 20 + kUdpHeader || load16(p + 12) != 0x0800 ||
            ipHeader < 20 || n0 < headers || p[kEthernetHeader + 9] != IPPROTO_UDP) {
            ++foreign;
            continue;
        }
        // The UDP length field includes its own 8-byte header.
        const size_t udpLength = load16(p + kEthernetHeader + ipHeader + 4);
        // E.g. with 20-byte IP headers and a UDP length of 1008, the frame must hold at least 14 +
        // 20 + 1008 = 1042 bytes.
        if (udpLength < kUdpHeader || headers - kUdpHeader + udpLength > frame.length) {
            ++foreign;
            continue;
        }
        // The UDP payload: the frame without its headers and without the
        // padding that short Ethernet frames carry.
        Datagram d;
        // `skip` walks past the headers, across pieces if needed; `want` stops at the payload's
        // end, so a 10-byte payload in a 60-byte padded frame leaves out 8 padding bytes.
        size_t skip = headers, want = udpLength - kUdpHeader;
        for (int i = 0; i < frame.parts && want > 0; ++i) {
            size_t len = frame.partLength[i];
            const uint8_t *at = frame.part[i];
            if (skip >= len) {
                skip -= len;
                continue;
            }
            at += skip;
            len -= skip;
            skip = 0;
            len = std::min(len, want);
            d.part[d.parts] = at;
            d.partLength[d.parts++] = len;
            d.length += len;
            want -= len;
        }
        in_addr_t from;
        // The IPv4 source address sits at offset 12 and is copied as it is, in network order.
        std::memcpy(&from, p + kEthernetHeader + 12, 4);
        // The payload pointers refer to UMEM frames that return to the kernel when this call ends,
        // so the handler must use them before it returns.
        handler(context, d, from);
        ++handed;
    }
    // Descriptors not consumed, from an incomplete frame or past `max`, stay in the ring for the
    // next call.
    if (used < available) xsk_ring_cons__cancel(&q.rx, available - used);
    // The frames were read: back to the kernel, before their ring entries are released.
    uint32_t at = 0;
    if (returned && xsk_ring_prod__reserve(&q.fill, returned, &at) == returned) {
        for (uint32_t i = 0; i < returned; ++i)
            *xsk_ring_prod__fill_addr(&q.fill, at + i) = giveBack[i] & ~uint64_t(kFrameSize - 1);
        xsk_ring_prod__submit(&q.fill, returned);
    }
    if (used) xsk_ring_cons__release(&q.rx, used);
    return handed;
}

}  // namespace ktfilter

#else  // built without libbpf and libxdp

namespace ktfilter {

// Without AF_XDP support, open() always fails with code 7 and the other members report no sockets
// and receive nothing.
struct XdpPath::Impl {};

XdpPath::XdpPath(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XdpPath::~XdpPath() = default;

shared::Result<std::unique_ptr<XdpPath>> XdpPath::open(in_addr_t, uint16_t, size_t, bool) {
    return shared::Error{7, "built without AF_XDP support (libxdp, libbpf and clang)"};
}
XdpPath::Mode XdpPath::mode() const {
    return Mode::Generic;
}
const std::string &XdpPath::description() const {
    static const std::string none;
    return none;
}
int XdpPath::socketCount() const {
    return 0;
}
int XdpPath::socketFd(int) const {
    return -1;
}
uint32_t XdpPath::receive(int, uint32_t, Handler, void *, uint32_t &) {
    return 0;
}

}  // namespace ktfilter

#endif
