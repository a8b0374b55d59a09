// CKtGigESystemHolder: the process's one camera-SDK system object, its registered users, camera closes on
// their behalf and the cached list of discovered units with their unit codes.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "shared/export.h"

namespace KTSDK {
class KtGigE;
class KtCamera;
}  // namespace KTSDK

/// One discovered camera as DiscoverHandTypes lists it.
struct HolderUnitRecord {
    std::string strIPAddress;   ///< the camera's current IP address
    std::string strDeviceName;  ///< the SDK's device ID
    uint32_t nIndex = 0;        ///< index in the SDK's discovery list
    /// Position of the camera's user-defined name among the unit codes "R8_D", "R8_R", "R8_L", "YA_R",
    /// "YA_L"; kNoUnitCode for any other name.
    int nUnitCodeIndex = 0;
};

/// Owns the process's single KtGigE, which it opens when it is created; created on first use and never
/// destroyed, so the system object stays open until the process ends. Up to 32 users (unit objects, or
/// any pointer a user registers under). Thread-safe: one process-wide lock (recursive) guards the table,
/// the flags and every KtGigE call made through the holder; users that lock a unit of their own take
/// this lock inside it, never the other way round.
class QS_EXPORT CKtGigESystemHolder {
public:
    static constexpr int kMaxUsers = 32;
    static constexpr int kNoUnitCode = 5;

    /// The holder, created on the first call.
    static CKtGigESystemHolder &Instance();

    /// Adds a user into the lowest free slot. 2 when it is registered already, 1 when the table is full or
    /// the user is null. While the system object is not open (the first registration, or every one after a
    /// failed open) KtGigE::Open and KtGigE::Discovery run and their result (a camera-SDK RESULT) is
    /// returned: 0 once the system is open. A user whose registration failed stays registered.
    int Register(void *user);
    /// Clears the user's slots; 0, or 1 for a null user. The system object stays open.
    int Unregister(void *user);
    /// Closes a camera of the system object: 1 for a null camera, 0 while the system is not open, else the
    /// SDK's result (0 on success).
    int CloseCamera(KTSDK::KtCamera *camera);
    /// The discovered cameras with their unit-code indices. The first call runs a discovery, appends one
    /// record per camera to `out`, keeps `out` as the cache and returns the SDK's result (0 on success);
    /// every later call replaces `out` by the cache and returns 0 without asking the SDK.
    int DiscoverHandTypes(std::list<HolderUnitRecord> &out);

    bool IsOpened() const;
    int RegisteredUsers() const;

    /// The system object for calls the holder does not wrap: make them while holding Lock().
    KTSDK::KtGigE &System();
    std::recursive_mutex &Lock();

private:
    CKtGigESystemHolder();
    ~CKtGigESystemHolder();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
