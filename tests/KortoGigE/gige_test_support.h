// Steps the module's network tests share: a key store of their own, the host side's interface, a link taken
// down and up.
#pragma once

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "adapters.h"
#include "discovery.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "scripted_peer.h"

namespace testpeer {

/// An empty key-store folder named after `prefix` and this process, made the one the module uses.
inline std::filesystem::path useFreshKeyStore(const std::string &prefix) {
    auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("QUILLON_KEYSTORE_DIR", dir.c_str(), 1);
    return dir;
}

/// Undoes useFreshKeyStore.
inline void dropKeyStore(const std::filesystem::path &dir) {
    ::unsetenv("QUILLON_KEYSTORE_DIR");
    std::filesystem::remove_all(dir);
}

/// Lists the interfaces of an initialised system object and opens them until the one with the test network's
/// host address is open; that one is `iface`. Call it inside ASSERT_NO_FATAL_FAILURE.
inline void openHostInterface(CKortoGigE &tl, const TestNet &net, CInterfaceGigE *&iface) {
    ASSERT_EQ(tl.UpdateInterfaceList(nullptr, 0), 1);
    uint32_t n = 0;
    ASSERT_EQ(tl.GetInterfacesNum(&n), 1);
    for (uint32_t i = 0; i < n && !iface; ++i) {
        std::string id;
        ASSERT_EQ(tl.GetInterfaceID(i, &id), 0);
        void *handle = nullptr;
        ASSERT_EQ(tl.OpenInterface(id, &handle), 0);
        auto *candidate = korto::fromHandle<CInterfaceGigE>(handle);
        if (candidate && candidate->record().address == ipv4(net.hostIp)) iface = candidate;
    }
    ASSERT_NE(iface, nullptr);
}

/// The test network's host adapter as discovery takes it; address 0 when it is not listed.
inline gige::AdapterLink hostAdapterLink(const TestNet &net) {
    gige::AdapterLink link;
    if (auto rows = gige::listAdapters())
        for (const auto &r : *rows)
            if (r.name == net.hostIf) link = {r.address, r.index};
    return link;
}

/// Sets or clears IFF_UP of an interface of this namespace.
inline bool setLinkUp(const std::string &name, bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags = short(up ? (req.ifr_flags | IFF_UP) : (req.ifr_flags & ~IFF_UP));
        ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace testpeer
