// Emulated units for the SDK's network tests: one identity per unit on the peer's interface.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gev_emulator/unit_personality.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "kiv_fixture.h"

namespace kivtest {

struct UnitSpec {
    const char *address;
    const char *serial;
    const char *model;
    const char *userName;
    std::optional<std::string> leftHanded;  ///< nullopt: the unit has no LeftHanded feature
};

/// Starts the units before any test (the camera SDK discovers once per process). The first takes the
/// peer's own address, whatever address its unit record names.
class AttachedUnits : public ::testing::Environment {
public:
    explicit AttachedUnits(std::vector<UnitSpec> specs) : specs_(std::move(specs)) {}
    void SetUp() override {
        if (!inTestNet()) return;
        for (size_t i = 0; i < specs_.size(); ++i) {
            const UnitSpec &u = specs_[i];
            const std::string address = i == 0 ? env("QUILLON_TESTNET_PEER_IP") : u.address;
            addresses_.push_back(address);
            if (i > 0) {
                ASSERT_TRUE(addPeerAddress(address));
            }
            gevemu::Options o;
            o.interfaceName = env("QUILLON_TESTNET_PEER_IF");
            o.networkNamespace = env("QUILLON_TESTNET_PEER_NS");
            o.address = address;
            o.netmask = "255.255.0.0";
            o.serial = u.serial;
            o.userName = u.userName;
            o.model = u.model;
            o.mac[5] = uint8_t(0x60 + i);
            gevemu::UnitOptions unit;
            unit.leftHanded = u.leftHanded;
            units_.push_back(std::make_unique<gevemu::UnitPersonality>(o, unit));
            ASSERT_TRUE(units_.back()->emulator().start().has_value()) << address;
        }
    }
    void TearDown() override { units_.clear(); }
    static gevemu::UnitPersonality &unit(size_t i) { return *units_.at(i); }
    static size_t count() { return units_.size(); }
    static const std::string &address(size_t i) { return addresses_.at(i); }

private:
    std::vector<UnitSpec> specs_;
    static inline std::vector<std::unique_ptr<gevemu::UnitPersonality>> units_;
    static inline std::vector<std::string> addresses_;
};

/// Discovery's own view of the attached units, once it lists `count` of them (empty when it never does).
inline std::list<KTR8CAM_INFO> listedUnits(size_t count) {
    TR8CAM_INIT_PARAM param;
    CKtR8CamHDKt lister(&param, nullptr);
    std::list<KTR8CAM_INFO> listed;
    if (!eventually([&] { return lister.Discovery(listed) == 1 && listed.size() == count; })) listed.clear();
    return listed;
}

}  // namespace kivtest
