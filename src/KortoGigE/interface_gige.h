// CInterfaceGigE: one network adapter as a transport interface — device list, discovery, force IP, interface port.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery.h"
#include "interface_record.h"
#include "korto/korto_interfaces.h"
#include "settings.h"

class CKortoGigE;

/// Created by CKortoGigE::OpenInterface and owned by it. The device list is
/// guarded by its own lock, so information queries from other threads during
/// a discovery see either the old or the new list.
class CInterfaceGigE final : public IInterface {
public:
    CInterfaceGigE(CKortoGigE *parent, platform::EventSourceHandle eventLog);
    ~CInterfaceGigE() override;

    /// Takes a fresh copy of the adapter record and the settings block. 0, also on a null argument
    /// (which changes nothing and is logged).
    int Initialize(const gige::InterfaceRecord *record, gige::Settings *settings);

    GC_ERROR Close() override;
    GC_ERROR GetDeviceId(uint32_t index, std::string *id) override;
    GC_ERROR GetDeviceNum(uint32_t *count) override;
    GC_ERROR UpdateDeviceList(bool *changed, uint64_t timeoutMs) override;
    GC_ERROR GetDeviceInfo(const char *deviceId, DEVICE_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                           size_t *size) override;
    GC_ERROR OpenDevice(std::string deviceId, void **deviceHandle, uint16_t privilege) override;
    GC_ERROR GetInfo(INTERFACE_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR SetForceIP(const unsigned char *mac, uint32_t ip, uint32_t subnetMask, uint32_t gateway,
                        uint32_t timeoutMs) override;
    GC_ERROR GetPortURL(char *url, size_t *size) override;
    GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) override;
    GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) override;
    GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                            size_t *size) override;
    GC_ERROR SetIgnoreSubnetDiscover(bool ignore) override;
    GC_ERROR GetIgnoreSubnetDiscover(bool *ignore) override;
    GC_ERROR GetParent(IKorto **parent) override;

    /// Called by a device's Close: frees its slot and deletes it.
    GC_ERROR CloseDevice(IDevice *device);
    /// The discovery record of a listed device; -1009 for an unknown ID.
    GC_ERROR GetDeviceInfo(const std::string &deviceId, gige::DiscoveryRecord *out);
    /// The adapter's IPv4 address in network order; 0 without a record.
    uint32_t GetIpAddress();
    /// A copy of the adapter record (devices read address, MTU and stream options from it).
    gige::InterfaceRecord record() const;
    std::string interfaceId() const;

private:
    GC_ERROR runDiscovery(bool *changed, uint64_t timeoutMs);
    const gige::DiscoveryRecord *findRecord(const std::string &id) const;  // deviceListLock_ held

    CKortoGigE *parent_;
    platform::EventSourceHandle eventLog_;
    gige::Settings *settings_ = nullptr;

    mutable std::mutex recordLock_;  // guards record_, hasRecord_
    gige::InterfaceRecord record_;
    bool hasRecord_ = false;

    std::atomic<bool> ignoreSubnet_{false};
    std::atomic<uint16_t> requestId_{0};  // shared by discovery and force IP

    mutable std::recursive_mutex deviceListLock_;  // guards discovered_, deviceListUpdated_, openDevices_, slots_
    std::map<std::string, std::unique_ptr<gige::DiscoveryRecord>> discovered_;
    bool deviceListUpdated_ = false;
    std::map<std::string, IDevice *> openDevices_;
    std::vector<IDevice *> slots_;  // a device's slot fixes its local control port (3957 + slot)

    uint16_t nextRequestId();
};
