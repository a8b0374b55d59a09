// State of a KtGigE object.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "korto/gentl_types.h"
#include "ktgige/kt_gige.h"

namespace KTSDK {

struct KtGigE::Impl {
    TL_HANDLE transport = nullptr;
    std::vector<KTINTERFACE_INFO *> records;  // owned, in interface order
    int discovered = 0;
    std::map<std::string, KtInterface *> interfaces;  // owned; an entry may hold null
    uint32_t filterType = 1;
    uint32_t multicastAddress = 0;
    bool ignoreSubnet = false;
    uint32_t discoveryTimeoutMs = 100;
    int useQueueManager = 0;
    CCP_PRIVILEGE privilege = CCP_PRIVILEGE_CONTROL;

    void clearRecords();
    /// The camera record at a global position over all records, and its interface record.
    const KTCAMERA_INFO *cameraAt(unsigned index, KTINTERFACE_INFO **owner = nullptr) const;
    RESULT writeSystemRegister(uint64_t address, uint32_t value, const char *function, const char *note);
    RESULT readSystemRegister(uint64_t address, unsigned &value, const char *function);
    /// Open (and the discovery the camera operations need) when not done yet.
    RESULT prepare(KtGigE &self, bool withDiscovery);
    /// The interface object kept under `name`, or a new one entered into the map.
    KtInterface *interfaceFor(const std::string &name, bool &created);

    /// The steps every OpenCamera shares. The number of cameras found, checked
    /// against `index`; the texts differ between the variants.
    RESULT checkCameraIndex(KtGigE &self, const char *function, unsigned index, const char *noCamerasText,
                            const char *indexOverEnd);
    /// The interface object of record `name` with this object's settings, opened
    /// under the process-wide lock; `id` is the interface ID opened.
    RESULT openInterfaceOf(KtGigE &self, const std::string &name, bool withMulticast, KtInterface *&object,
                           bool &created, std::string &id);
    /// After a failed open: the record remembers it, an object made for it goes again.
    void dropFailedInterface(KTINTERFACE_INFO &owner, const std::string &name, KtInterface *object, bool created);
};

}  // namespace KTSDK
