// KtGigE: the camera SDK's system object: transport open, discovery records, settings, interface objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ktgige/kt_types.h"
#include "ktgige/result.h"
#include "shared/export.h"

namespace KTSDK {

class KtInterface;
class KtCamera;

/// The root object of the SDK. Construction loads the GigE Vision transport
/// module; Open opens the transport system (one per process, shared by every
/// KtGigE) and runs a discovery. Several objects may live at once: the module,
/// the system and the event-log source stay until the last one is destroyed.
/// One caller at a time; no lock of its own.
class QS_EXPORT KtGigE {
public:
    KtGigE();
    ~KtGigE();
    KtGigE(const KtGigE &) = delete;
    KtGigE &operator=(const KtGigE &) = delete;

    RESULT Open();
    /// Deletes the records and every interface object with its cameras; the
    /// transport stays open, so Open may follow.
    RESULT Close();
    RESULT Discovery();

    RESULT GetNumInterfaces(unsigned *count);
    RESULT GetNumCameras(unsigned *count);
    RESULT GetNumCameras(unsigned interfaceIndex, unsigned *count);
    RESULT GetNumCameras(const char *interfaceName, unsigned *count);
    RESULT GetCameraInfo(unsigned index, KTCAMERA_INFO *out);
    RESULT GetCameraInfo(const char *deviceId, KTCAMERA_INFO *out);
    /// Copies a record into `out` (pass an empty one); out gets its own camera records.
    RESULT GetInterfaceInfo(unsigned index, KTINTERFACE_INFO *out);
    RESULT GetInterfaceInfo(const char *name, KTINTERFACE_INFO *out);
    RESULT GetDiscoveryInfo(DISCOVERY_INFO &out);

    RESULT SetMultiCastAddress(unsigned long address);
    RESULT GetMultiCastAddress(unsigned long &address);
    RESULT SetIgnoreSubnet(bool ignore);
    RESULT GetIgnoreSubnet(bool &ignore);
    RESULT SetDiscoveryTimeout(unsigned timeoutMs);
    RESULT GetDiscoveryTimeout(unsigned &timeoutMs);
    RESULT UseQueueManager(int use);
    RESULT SetCCPPrivilege(CCP_PRIVILEGE privilege);
    RESULT SetFilterType(unsigned filterType);
    RESULT GetFilterType(unsigned *filterType);

    RESULT UseMTUOptimize(int on);
    RESULT SetMTUTimeout(unsigned timeoutMs);
    RESULT GetMTUTimeout(unsigned &timeoutMs);
    RESULT SetGVCPTimeout(unsigned timeoutMs);
    RESULT GetGVCPTimeout(unsigned &timeoutMs);

    /// Writes one level-0 record; the message is written as it is, not as a format.
    RESULT UserLogging(const char *module, const char *sourceFile, const char *function, unsigned line,
                       const char *message);

    /// "192.168.1.100" → 0xC0A80164 (first octet most significant). Malformed
    /// parts count as 0 (the value is never garbage).
    RESULT IPAddressToIPDecimal(const char *text, size_t length, unsigned long *value);
    /// *size below 16 → 3 with *size set to 16.
    RESULT IPDecimalToIPAddress(unsigned long value, char *text, size_t *size);

    RESULT OpenInterface(unsigned index, KtInterface **out);
    RESULT OpenInterface(const char *name, KtInterface **out);
    /// Open a camera by device ID, by its position in the discovery list, or by
    /// an interface record's name and a position on it. user: the caller's
    /// OBJECT_INFO, the first argument of both callbacks. 0 hands out an open
    /// camera, RESULT_ERROR_KTCAMERA_GETXML (31) one without node map.
    RESULT OpenCamera(const char *deviceId, KtCamera **out, unsigned numBuffers, unsigned width,
                      unsigned height, unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                      DisconnectCallbackFn disconnectCallback);
    RESULT OpenCamera(unsigned index, KtCamera **out, unsigned numBuffers, unsigned width, unsigned height,
                      unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                      DisconnectCallbackFn disconnectCallback);
    RESULT OpenCamera(const char *interfaceName, unsigned index, KtCamera **out, unsigned numBuffers,
                      unsigned width, unsigned height, unsigned packetSize, void *user,
                      ImageCallbackFn imageCallback, DisconnectCallbackFn disconnectCallback);
    /// Closes and deletes a camera that one of the kept interface objects holds.
    RESULT CloseCamera(KtCamera *camera);
    /// Force IP through every discovered interface.
    RESULT SetForceIP(const unsigned char *mac, unsigned long ip, unsigned long subnet,
                      unsigned long gateway);

protected:
    int IsValidIP(std::string mask, std::string first, std::string second);

private:
    friend class KtInterface;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KTSDK
