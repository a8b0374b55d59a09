// KtGigE: opening interface objects and force IP through every interface.
#include <cstring>
#include <mutex>

#include "guard.h"
#include "korto/korto.h"
#include "kt_gige_impl.h"
#include "ktgige/kt_gige.h"
#include "ktgige/kt_interface.h"
#include "sdk_runtime.h"
#include "text_util.h"

namespace KTSDK {

// Calls Open only without a transport, and Discovery only when it is requested and not done yet.
// Discovery's result is returned as it is and nothing is logged here.
RESULT KtGigE::Impl::prepare(KtGigE &self, bool withDiscovery) {
    if (!transport) {
        RESULT r = self.Open();
        if (r != RESULT_SUCCESS) return r;
    }
    if (withDiscovery && !discovered) return self.Discovery();
    return RESULT_SUCCESS;
}

// A null map entry counts as absent and is replaced under the same key. New objects take the
// filter type, queue-manager setting and privilege from this Impl, and the map owns them.
KtInterface *KtGigE::Impl::interfaceFor(const std::string &name, bool &created) {
    auto it = interfaces.find(name);
    if (it != interfaces.end() && it->second) {
        created = false;
        return it->second;
    }
    created = true;
    auto *object = new KtInterface(transport, filterType);
    object->UseQueueManager(useQueueManager);
    object->SetCCPPrivilege(privilege);
    interfaces[name] = object;
    return object;
}

RESULT KtGigE::OpenInterface(unsigned index, KtInterface **out) {
    return detail::guardedResult("KTSDK::KtGigE::OpenInterface", __LINE__, [&]() -> RESULT {
        constexpr const char *kFn = "KTSDK::KtGigE::OpenInterface";
        if (!out) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) {
            RESULT r = Open();
            if (r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "RESULT_ERROR_INITIALIZATION : Open is failed Ret[%s (%d)]", GetResultText(r),
                        int(r));
                return RESULT_ERROR_KTGIGE_INITIALIZATION;
            }
        }
        const size_t count = impl_->records.size();
        // The `count > 0` guard lets an empty list reach RESULT_ERROR_DISCOVERY. With count 0,
        // index 5 gives DISCOVERY; with count 2, index 2 gives INVALID_PARAMETER.
        if (count > 0 && index >= count) {
            SDK_LOG(1, kFn, "RESULT_ERROR_INITIALIZATION : nIndex(%d) > numInterfaces(%d) - 1", int(index),
                    int(count));
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        SDK_LOG(2, kFn, "GetNumInterfaces : %d", int(count));
        if (count == 0) {
            SDK_LOG(1, kFn, "RESULT_ERROR_DISCOVERY");
            return RESULT_ERROR_DISCOVERY;
        }
        const std::string name = impl_->records[index]->name;
        auto it = impl_->interfaces.find(name);
        // Only an object that already holds an interface handle is refused. A kept object without
        // a handle is reused.
        if (it != impl_->interfaces.end() && it->second && it->second->GetInterfaceHandle())
            return RESULT_ERROR_OPENED_ALREADY;

        // The buffer is zeroed so it stays terminated. TLGetInterfaceID's result is ignored, and
        // `index` is used as the transport's interface position, matching `records` order.
        char id[260] = {};
        size_t size = sizeof id;
        (void)TLGetInterfaceID(impl_->transport, index, id, &size);
        bool created = false;
        KtInterface *object = impl_->interfaceFor(name, created);
        // A reused object gets the current queue-manager and privilege settings again; a new one
        // got them in interfaceFor. The filter type is not reapplied here.
        if (!created) {
            object->UseQueueManager(impl_->useQueueManager);
            object->SetCCPPrivilege(impl_->privilege);
        }
        RESULT r;
        {
            std::lock_guard lock(detail::interfaceOpenLock());
            r = object->OpenInterface(id, this);
        }
        // On failure the object is deleted and its entry erased, whether it was created just now
        // or reused.
        if (r != RESULT_SUCCESS) {
            SDK_LOG(1, kFn, "pKtInterface->OpenInterface : %s - Ret[%s (%d)]", id, GetResultText(r), int(r));
            delete object;
            impl_->interfaces.erase(name);
            *out = nullptr;
            return r;
        }
        *out = object;
        return RESULT_SUCCESS;
    });
}

// `name` is both the map key and the interface ID passed to OpenInterface. No discovery is run and
// the name is not looked up in `records`.
RESULT KtGigE::OpenInterface(const char *name, KtInterface **out) {
    return detail::guardedResult("KTSDK::KtGigE::OpenInterface", __LINE__, [&]() -> RESULT {
        constexpr const char *kFn = "KTSDK::KtGigE::OpenInterface";
        if (!out) return RESULT_ERROR_INVALID_PARAMETER;
        if (!name) {
            SDK_LOG(1, kFn, "RESULT_ERROR_INVALID_PARAMETER : name is invalid pointer");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        if (!impl_->transport) {
            RESULT r = Open();
            if (r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "RESULT_ERROR_INITIALIZATION : Open returned not success (%d)", int(r));
                return RESULT_ERROR_KTGIGE_INITIALIZATION;
            }
        }
        auto it = impl_->interfaces.find(name);
        if (it != impl_->interfaces.end() && it->second && it->second->GetInterfaceHandle())
            return RESULT_ERROR_OPENED_ALREADY;
        bool created = false;
        KtInterface *object = impl_->interfaceFor(name, created);
        if (!created) {
            object->UseQueueManager(impl_->useQueueManager);
            object->SetCCPPrivilege(impl_->privilege);
        }
        RESULT r;
        {
            std::lock_guard lock(detail::interfaceOpenLock());
            r = object->OpenInterface(name, this);
        }
        if (r != RESULT_SUCCESS) {
            delete object;
            impl_->interfaces.erase(name);
            *out = nullptr;
            return r;
        }
        *out = object;
        return RESULT_SUCCESS;
    });
}

// `gateway` may be zero. With no records the loop does nothing and success is returned.
RESULT KtGigE::SetForceIP(const unsigned char *mac, unsigned long ip, unsigned long subnet,
                          unsigned long gateway) {
    return detail::guardedResult("KTSDK::KtGigE::SetForceIP", __LINE__, [&]() -> RESULT {
        if (!mac || ip == 0 || subnet == 0) {
            SDK_LOG(1, "KTSDK::KtGigE::SetForceIP",
                    "RESULT_ERROR_INVALID_PARAMETER : pMac(0x%lX) nIP(0x%lX) nSubnet(0x%lX)",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mac)), ip, subnet);
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        // Each record gets a temporary interface opened under the process-wide lock. Records whose
        // interface fails to open are skipped.
        for (const KTINTERFACE_INFO *record : impl_->records) {
            const std::string id = detail::interfaceIdOfRecordName(record->name);
            // A stack object that is never entered into the map. It is destroyed at the end of
            // each pass.
            KtInterface temporary(impl_->transport, impl_->filterType);
            RESULT opened;
            {
                std::lock_guard lock(detail::interfaceOpenLock());
                opened = temporary.OpenInterface(id.c_str(), this);
            }
            if (opened != RESULT_SUCCESS) continue;
            // The arguments are narrowed to 32 bits, and 1000 is passed as the timeout argument.
            GC_ERROR err = IFSetForceIP(temporary.GetInterfaceHandle(), mac, uint32_t(ip), uint32_t(subnet),
                                        uint32_t(gateway), 1000);
            (void)temporary.CloseInterface();
            if (err != GC_ERR_SUCCESS) return ConvertGCErrorToResult(err);
        }
        return RESULT_SUCCESS;
    });
}

}  // namespace KTSDK
