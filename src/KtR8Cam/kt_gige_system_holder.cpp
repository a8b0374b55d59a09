// CKtGigESystemHolder: the process's one camera-SDK system object behind one lock.
#include "ktr8cam/kt_gige_system_holder.h"

#include "holder_table.h"
#include "ktgige/kt_gige.h"
#include "log_category.h"

// All state behind the singleton: the SDK system, the table of registered users, and the discovery
// cache that DiscoverHandTypes fills.
struct CKtGigESystemHolder::Impl {
    KTSDK::KtGigE system;
    mutable std::recursive_mutex lock;  // guards everything below and every call into `system`
    ktr8cam::HolderTable table;
    bool cacheValid = false;
    std::list<HolderUnitRecord> cache;
};

CKtGigESystemHolder &CKtGigESystemHolder::Instance() {
    // Never destroyed: the system object stays open until the process ends.
    static CKtGigESystemHolder *holder = new CKtGigESystemHolder();
    return *holder;
}

CKtGigESystemHolder::CKtGigESystemHolder() : impl_(std::make_unique<Impl>()) {
    // The first registration opens the system for good (and tries again after a failure).
    (void)impl_->system.Open();
}

CKtGigESystemHolder::~CKtGigESystemHolder() = default;

// Adds user to the table under the lock; the lambda given to the table opens the system, runs a
// discovery and empties the cache, then returns the SDK result as an int. An exception yields 1.
int CKtGigESystemHolder::Register(void *user) {
    try {
        std::lock_guard lock(impl_->lock);
        return impl_->table.add(user, [this] {
            KTSDK::RESULT r = impl_->system.Open();
            if (r == KTSDK::RESULT_SUCCESS) r = impl_->system.Discovery();
            // This makes the next DiscoverHandTypes call ask the SDK again rather than reuse an
            // older list.
            impl_->cacheValid = false;
            impl_->cache.clear();
            if (r != KTSDK::RESULT_SUCCESS) {
                LOG(KtR8Cam, Warning) << "camera SDK did not open (" << KTSDK::GetResultText(r) << ", "
                                      << int(r) << "); tried again at the next registration";
            }
            return int(r);
        });
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << "CKtGigESystemHolder::Register: " << e.what();
        return 1;
    }
}

int CKtGigESystemHolder::Unregister(void *user) {
    std::lock_guard lock(impl_->lock);
    return impl_->table.remove(user);
}

// A null camera gives 1; when the table says the system is not open, 0 is returned without calling
// the SDK.
int CKtGigESystemHolder::CloseCamera(KTSDK::KtCamera *camera) {
    if (!camera) return 1;
    std::lock_guard lock(impl_->lock);
    if (!impl_->table.opened()) return 0;
    return int(impl_->system.CloseCamera(camera));
}

// Serves the cached list when it is valid; otherwise runs a discovery, appends one record per
// camera whose info can be read, and stores out as the cache. The cache becomes valid even when
// Discovery fails, so later calls return 0 with the list as it was stored.
int CKtGigESystemHolder::DiscoverHandTypes(std::list<HolderUnitRecord> &out) {
    try {
        {
            std::lock_guard lock(impl_->lock);
            if (impl_->cacheValid) {
                // The address check lets a caller pass the cache itself without assigning it to
                // itself.
                if (&out != &impl_->cache) out = impl_->cache;
                return 0;
            }
        }
        LOG(KtR8Cam, Debug) << "Discovery_HandType";
        // The lock is released between the cache check and here, so two callers may both run a
        // discovery, and the later one's list becomes the cache.
        std::lock_guard lock(impl_->lock);
        KTSDK::KtGigE &sdk = impl_->system;
        const KTSDK::RESULT r = sdk.Discovery();
        if (r == KTSDK::RESULT_SUCCESS) {
            unsigned count = 0;
            (void)sdk.GetNumCameras(&count);
            for (unsigned i = 0; i < count; ++i) {
                KTSDK::KTCAMERA_INFO info;
                if (sdk.GetCameraInfo(i, &info) != KTSDK::RESULT_SUCCESS) continue;
                HolderUnitRecord record;
                record.strIPAddress = info.currentIp;
                record.strDeviceName = info.deviceId;
                record.nIndex = i;
                // unitCodeIndex turns the camera's user-defined name into the index that the
                // factory's findUnit compares with its unit codes.
                record.nUnitCodeIndex = ktr8cam::unitCodeIndex(info.userDefinedName);
                out.push_back(record);
            }
        }
        if (&out != &impl_->cache) impl_->cache = out;
        impl_->cacheValid = true;
        return int(r);
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << "CKtGigESystemHolder::DiscoverHandTypes: " << e.what();
        return 1;
    }
}

bool CKtGigESystemHolder::IsOpened() const {
    std::lock_guard lock(impl_->lock);
    return impl_->table.opened();
}

int CKtGigESystemHolder::RegisteredUsers() const {
    std::lock_guard lock(impl_->lock);
    return impl_->table.count();
}

// No lock is taken here; callers that use the system hold Lock() around their calls, as GetCamType
// does.
KTSDK::KtGigE &CKtGigESystemHolder::System() {
    return impl_->system;
}

std::recursive_mutex &CKtGigESystemHolder::Lock() {
    return impl_->lock;
}
