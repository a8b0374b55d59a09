// The two receive paths the stream tests run on, and what is attached to an adapter's XDP hook.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "ktfilter/ktfilter.h"

#if KTFILTER_TEST_XDP
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <net/if.h>
#include <unistd.h>

#include <cstring>
#endif

namespace ktfilter::test {

enum class ReceivePath { Socket, KernelBypass };

inline std::string pathName(const ::testing::TestParamInfo<ReceivePath> &info) {
    return info.param == ReceivePath::Socket ? "Socket" : "KernelBypass";
}

/// What a stream says about the path it receives on.
struct PathReport {
    unsigned path = ~0u;
    std::string reason;
};
inline PathReport pathOf(CFltStream *stream) {
    PathReport r;
    char reason[256] = {};
    if (KtFltGetReceivePath(stream, &r.path, reason, sizeof reason)) r.reason = reason;
    return r;
}

/// Puts the stream on `path`. Empty when it runs there, else why not.
inline std::string usePath(CFltStream *stream, ReceivePath path) {
    if (path == ReceivePath::Socket) return {};
    if (!KtFltSetReceiveMode(stream, KTFLT_RECEIVE_KERNEL_BYPASS)) return "the receive-mode request failed";
    PathReport r = pathOf(stream);
    if (r.path == KTFLT_PATH_XDP_NATIVE || r.path == KTFLT_PATH_XDP_GENERIC) return {};
    return r.reason.empty() ? "no path reported" : r.reason;
}

/// A machine that cannot run the kernel-bypass path at all skips its tests;
/// anything else that keeps it from running is a failure.
inline bool cannotRunHere(const std::string &reason) {
    return reason.find("built without") != std::string::npos ||
           reason.find("no permission") != std::string::npos;
}

/// Skips or fails the calling test when the stream could not take `path`.
#define USE_PATH_OR_SKIP(stream, path)                                                                       \
    do {                                                                                                     \
        const std::string why_ = ::ktfilter::test::usePath((stream), (path));                                \
        if (!why_.empty()) {                                                                                 \
            if (::ktfilter::test::cannotRunHere(why_)) GTEST_SKIP() << why_;                                 \
            FAIL() << "the kernel-bypass path does not run: " << why_;                                       \
        }                                                                                                    \
    } while (0)

/// The name of the XDP program attached to an adapter (any mode), empty for none.
inline std::string xdpProgramOn(const std::string &adapter) {
#if KTFILTER_TEST_XDP
    bpf_xdp_query_opts query;
    std::memset(&query, 0, sizeof query);
    query.sz = sizeof query;
    if (bpf_xdp_query(int(if_nametoindex(adapter.c_str())), 0, &query) != 0) return {};
    for (uint32_t id : {query.drv_prog_id, query.skb_prog_id, query.hw_prog_id}) {
        if (!id) continue;
        int fd = bpf_prog_get_fd_by_id(id);
        if (fd < 0) return "?";
        bpf_prog_info info{};
        uint32_t length = sizeof info;
        std::string name = bpf_obj_get_info_by_fd(fd, &info, &length) == 0 ? info.name : "?";
        close(fd);
        return name;
    }
#else
    (void)adapter;
#endif
    return {};
}

}  // namespace ktfilter::test
